/*
 * Converts between day-count TDateTime values, whole milliseconds, calendar parts and Unix
 * seconds, always through the millisecond count. CorrectedNow reads the system clock shifted to
 * UTC+9, or a pinned test value, and subtracts the stored offset. The offset and the pinned value
 * are process-wide atomics, each read on its own. The countdown helpers build on CorrectedNow.
 * AddSec reports its errors to an optional function-pointer sink instead of throwing.
 */
#include "core/datetime.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>

namespace {
using namespace std::chrono;

// Marks that no test time is pinned. A real pinned value can never equal it, because it is the
// smallest int64.
constexpr int64_t kNoFixedNow = std::numeric_limits<int64_t>::min();
std::atomic<int64_t> g_offsetMs{0};
std::atomic<int64_t> g_fixedNowMs{kNoFixedNow};

const sys_days kEpoch = sys_days(year{1899} / December / 30);

// Minutes, seconds and milliseconds of a duration in days, as the time-of-day parts.
void SplitDuration(TDateTime d, int64_t& minutes, int64_t& seconds, int64_t& msecs)
{
    // The C++ division truncates toward zero, so a negative duration would give negative parts.
    // The callers here pass only positive durations.
    const int64_t ms = DateTimeToMSecs(d);
    const int64_t totalSec = ms / 1000;
    msecs = ms % 1000;
    minutes = totalSec / 60;
    seconds = totalSec % 60;
}
} // namespace

int64_t DateTimeToMSecs(TDateTime t)
{
    return int64_t(std::llround(t * double(kMSecsPerDay)));
}

TDateTime MSecsToDateTime(int64_t ms)
{
    return double(ms) / double(kMSecsPerDay);
}

bool TryEncodeDateTime(const DateTimeParts& p, TDateTime& out)
{
    // The month is checked on the next line instead. Converting a negative month to unsigned gives
    // an invalid month that ymd.ok() rejects anyway.
    if (p.year < 1 || p.year > 9999 || p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59
        || p.second < 0 || p.second > 59 || p.msec < 0 || p.msec > 999)
        return false;
    const year_month_day ymd{year{p.year}, month{unsigned(p.month)}, day{unsigned(p.day)}};
    if (p.month < 1 || p.month > 12 || p.day < 1 || !ymd.ok())
        return false;
    // The start of the year 1900 lies 2 days after the epoch, so midnight on that day encodes to
    // 2.0.
    const int64_t days = (sys_days(ymd) - kEpoch).count();
    const int64_t ms = days * kMSecsPerDay + ((int64_t(p.hour) * 60 + p.minute) * 60 + p.second) * 1000 + p.msec;
    out = MSecsToDateTime(ms);
    return true;
}

DateTimeParts DecodeDateTime(TDateTime t)
{
    const int64_t ms = DateTimeToMSecs(t);
    int64_t days = ms / kMSecsPerDay;
    int64_t rest = ms % kMSecsPerDay;
    // Floor division, so a negative time still gets a time of day within 0..23:59:59.999. For t =
    // -0.25, the rest of -21600000 becomes 64800000 and the day becomes -1, which gives 18:00 on
    // the day before the epoch.
    if (rest < 0) {
        rest += kMSecsPerDay;
        --days;
    }
    const year_month_day ymd{kEpoch + std::chrono::days(days)};
    DateTimeParts p;
    p.year = int(ymd.year());
    p.month = int(unsigned(ymd.month()));
    p.day = int(unsigned(ymd.day()));
    p.hour = int(rest / 3600000);
    p.minute = int(rest / 60000 % 60);
    p.second = int(rest / 1000 % 60);
    p.msec = int(rest % 1000);
    return p;
}

QString FormatDateTime(const QString& pattern, TDateTime t)
{
    const DateTimeParts p = DecodeDateTime(t);
    QString out;
    out.reserve(pattern.size() + 8);
    int i = 0;
    const int n = int(pattern.size());
    auto run = [&](QChar c) {
        int k = i;
        // Letters match regardless of case, so "YYYY" and "yyyy" are the same token.
        while (k < n && pattern[k].toLower() == c)
            ++k;
        return k - i;
    };
    while (i < n) {
        const QChar c = pattern[i].toLower();
        if (pattern[i] == u'\'' || pattern[i] == u'"') {
            const QChar q = pattern[i];
            int k = i + 1;
            while (k < n && pattern[k] != q)
                out += pattern[k++];
            // An unterminated quote copies the rest of the pattern and ends the scan.
            i = std::min(k + 1, n);
            continue;
        }
        int len = 0;
        auto num = [&](int v, int width) { out += QString::number(v).rightJustified(width, u'0'); };
        if (c == u'y') {
            len = run(c);
            // Three or more y's are consumed as one token and print four digits. One or two print
            // year % 100 zero-padded, so year 5 gives "05".
            if (len >= 3)
                num(p.year, 4);
            else
                num(p.year % 100, 2);
        } else if (c == u'm' || c == u'd' || c == u'h' || c == u'n' || c == u's') {
            // Runs longer than two are split: "mmm" prints "mm" and then "m". 'm' is always the
            // month and 'n' the minute. A width of 1 means no padding, so hour 7 prints "7" with
            // "h" and "07" with "hh".
            len = std::min(run(c), 2);
            const int v = c == u'm' ? p.month : c == u'd' ? p.day : c == u'h' ? p.hour : c == u'n' ? p.minute : p.second;
            num(v, len);
        } else if (c == u'z') {
            len = run(c);
            // A single 'z' does not truncate: 45 ms prints "45".
            num(p.msec, len >= 3 ? 3 : 1);
        } else {
            out += pattern[i];
            len = 1;
        }
        i += len;
    }
    return out;
}

TDateTime JstNow()
{
    const auto nowMs = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // system_clock counts UTC since 1970. Adding nine hours and then the 1970 day count gives the
    // Japan wall clock as TDateTime.
    return MSecsToDateTime(nowMs + 9LL * 3600 * 1000) + kUnixEpochDays;
}

int64_t DateTimeToUnixWall(TDateTime t)
{
    const int64_t ms = DateTimeToMSecs(t - kUnixEpochDays);
    // Floors in both directions: -1 ms gives -1 second, not 0.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

TDateTime UnixWallToDateTime(int64_t seconds)
{
    return MSecsToDateTime(seconds * 1000) + kUnixEpochDays;
}

TDateTime CorrectedNow()
{
    const int64_t fixed = g_fixedNowMs.load(std::memory_order_relaxed);
    const int64_t nowMs = fixed != kNoFixedNow ? fixed : DateTimeToMSecs(JstNow());
    // The pinned test value replaces only the clock reading. The offset is still subtracted from
    // it.
    return MSecsToDateTime(nowMs - g_offsetMs.load(std::memory_order_relaxed));
}

void SetClockOffset(TDateTime offsetDays) { g_offsetMs.store(DateTimeToMSecs(offsetDays)); }
TDateTime ClockOffset() { return MSecsToDateTime(g_offsetMs.load()); }
void SetFixedNowForTesting(TDateTime jstNow) { g_fixedNowMs.store(DateTimeToMSecs(jstNow)); }
void ClearFixedNowForTesting() { g_fixedNowMs.store(kNoFixedNow); }

namespace {
std::atomic<TDateTimeErrorSink> g_errorSink{nullptr};
}

void SetDateTimeErrorSink(TDateTimeErrorSink sink) { g_errorSink.store(sink); }

TDateTime AddSec(double seconds, TDateTime base)
{
    try {
        // The small epsilon lifts a value stored just under a whole second onto that second. The
        // negated comparison also rejects NaN.
        const double t = seconds + 0.00001;
        if (!(t >= 0) || t >= 3600)
            throw std::range_error("invalid time: " + std::to_string(seconds));
        const int64_t whole = int64_t(std::trunc(t));
        const int64_t minutes = whole / 60;
        const int64_t secs = whole % 60;
        // 75.5 gives minutes 1, secs 15, msecs trunc(500.00001) = 500, so 75500 ms. The clamp
        // keeps a slightly negative remainder at 0.
        const int64_t msecs = int64_t(std::trunc((seconds - 60.0 * double(minutes) - double(secs)) * 1000 + 0.00001));
        return base + MSecsToDateTime((minutes * 60 + secs) * 1000 + std::clamp<int64_t>(msecs, 0, 999));
    } catch (const std::exception& e) {
        if (const TDateTimeErrorSink sink = g_errorSink.load())
            sink(QStringLiteral("AddSec"), QString::fromStdString(e.what()));
        // On error the result is 0, the TDateTime epoch, not base.
        return 0;
    }
}

QString GetYuyoJikan(TDateTime target) { return GetYuyoJikan(target, CorrectedNow()); }

QString GetYuyoJikan(TDateTime target, TDateTime now)
{
    const TDateTime diff = target - now;
    // Checked at millisecond resolution, so a target less than half a millisecond ahead counts as
    // reached.
    if (DateTimeToMSecs(diff) <= 0)
        return QStringLiteral("0");
    int64_t m, s, ms;
    SplitDuration(diff, m, s, ms);
    // The seconds are truncated, so 1.9 s left gives "1". The minutes are not capped, so m * 60 +
    // s restores the full count.
    return QString::number(m * 60 + s);
}

double SecondsLeft(TDateTime target) { return SecondsLeft(target, CorrectedNow()); }

double SecondsLeft(TDateTime target, TDateTime now)
{
    const double v = SecondsTo(target, now);
    return v > 0 ? v : 0.0;
}

double SecondsTo(TDateTime target) { return SecondsTo(target, CorrectedNow()); }

double SecondsTo(TDateTime target, TDateTime now)
{
    const TDateTime diff = target - now;
    const bool neg = diff < 0;
    int64_t m, s, ms;
    // Splits the magnitude so that the result is symmetric around now, with millisecond
    // resolution.
    SplitDuration(neg ? -diff : diff, m, s, ms);
    const double v = double(m * 60 + s) + double(ms) / 1000.0;
    return neg ? -v : v;
}
