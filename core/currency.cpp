/*
 * Four-place fixed-point arithmetic on a signed 64-bit count of ten-thousandths. Parse reads
 * decimal text digit by digit into that count without passing through a double, and Format and
 * ToString print it back from integers alone. DivRoundAway is the one rounding rule, used by
 * DivInt and when Format drops decimals.
 */
#include "core/currency.h"

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {
// Quotient rounded half away from zero, computed on magnitudes: -7 / 2 gives 3 remainder 1, 1 x 2
// >= 2 raises it to 4, and the sign makes it -4.
int64_t DivRoundAway(int64_t n, int64_t d)
{
    const bool neg = (n < 0) != (d < 0);
    // Writing the magnitude as -(n + 1) + 1 keeps the most negative int64 from being negated
    // directly.
    const uint64_t an = n < 0 ? uint64_t(-(n + 1)) + 1 : uint64_t(n);
    const uint64_t ad = d < 0 ? uint64_t(-(d + 1)) + 1 : uint64_t(d);
    uint64_t q = an / ad;
    if ((an % ad) * 2 >= ad)
        ++q;
    return neg ? -int64_t(q) : int64_t(q);
}
} // namespace

Currency Currency::FromDouble(double v)
{
    return FromRaw(int64_t(std::llround(v * kScale)));
}

std::optional<Currency> Currency::Parse(const QString& text)
{
    const QString t = text.trimmed();
    int i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) {
        neg = t[i] == u'-';
        ++i;
    }
    uint64_t whole = 0;
    int wholeDigits = 0;
    for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i) {
        // Checked before each digit so that whole * 10 + digit cannot wrap the uint64. The exact
        // limit is checked at the end.
        if (whole > 900000000000000ULL)
            return std::nullopt; // beyond the range of the type
        whole = whole * 10 + uint64_t(t[i].unicode() - u'0');
        ++wholeDigits;
    }
    uint64_t frac = 0; // in units of 1e-4
    int fracDigits = 0;
    bool roundUp = false;
    if (i < t.size() && t[i] == u'.') {
        ++i;
        for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i) {
            const int d = t[i].unicode() - u'0';
            // Only four decimals are kept, and only the fifth decides the rounding. "0.00005"
            // gives frac 0 with roundUp set, so raw 1.
            if (fracDigits < 4)
                frac = frac * 10 + uint64_t(d);
            else if (fracDigits == 4)
                roundUp = d >= 5;
            ++fracDigits;
        }
    }
    // Trailing text, a lone sign or a lone '.' is rejected. "5." and ".5" are accepted.
    if (i != t.size() || (wholeDigits == 0 && fracDigits == 0))
        return std::nullopt;
    // Pads the kept decimals to four places: "38.15" has frac 15 from two digits, which becomes
    // 1500, so raw is 381500.
    for (int k = std::min(fracDigits, 4); k < 4; ++k)
        frac *= 10;
    // Beyond the range of the type is not a number, never a wrapped value.
    const uint64_t low = frac + (roundUp ? 1 : 0);
    constexpr uint64_t kMax = uint64_t(std::numeric_limits<int64_t>::max());
    // Keeps whole x 10000 + low within the int64 maximum, so the negated value fits too.
    if (whole > (kMax - low) / uint64_t(kScale))
        return std::nullopt;
    const int64_t raw = int64_t(whole * uint64_t(kScale) + low);
    return FromRaw(neg ? -raw : raw);
}

Currency Currency::DivInt(int64_t d) const
{
    return FromRaw(DivRoundAway(m_raw, d));
}

QString Currency::Format(int decimals, int width) const
{
    decimals = std::clamp(decimals, 0, 4);
    int64_t unit = 1;
    for (int k = decimals; k < 4; ++k)
        unit *= 10;
    // Raw 381000 at one decimal uses unit 1000 and gives scaled 381, printed as "38" + ".1". A
    // value that rounds to zero, such as raw -1 at two decimals, prints "0.00" with no sign.
    const int64_t scaled = DivRoundAway(m_raw, unit); // value x 10^decimals
    const bool neg = scaled < 0;
    const uint64_t a = neg ? uint64_t(-(scaled + 1)) + 1 : uint64_t(scaled);
    uint64_t p = 1;
    for (int k = 0; k < decimals; ++k)
        p *= 10;
    QString s = QString::number(a / p);
    if (decimals > 0)
        s += u'.' + QString::number(a % p).rightJustified(decimals, u'0');
    if (neg)
        s.prepend(u'-');
    return s.rightJustified(width, u' ');
}

QString Currency::ToString() const
{
    QString s = Format(4);
    if (s.contains(u'.')) {
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
    }
    if (s == u"-0")
        s = QStringLiteral("0");
    return s;
}
