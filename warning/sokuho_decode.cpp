/*
 * Turns the client's report lines into TSokuhoRec fields and provides the helpers the display uses
 * around them. EqDecodeBasic reads the fixed-column data-received line, placing every column
 * relative to the first "ND" mark. EqDecodeAdv reads the comma-separated key=value information
 * line. Both return false on bad input: RequireInt and the date step throw std::invalid_argument,
 * and each decoder catches the throw, logs it and returns false. The date parsers return 0 for
 * text that does not fit, and the weekday-strip switch is one process-wide atomic flag that
 * EqDecodeAdv reads.
 */
#include "warning/sokuho_decode.h"

#include "core/area_list.h"
#include "core/log.h"
#include "core/text.h"

#include <QGuiApplication>
#include <QPalette>
#include <QStringList>
#include <stdexcept>

namespace {
// Atomic, so setting and reading the flag from different threads needs no lock.
std::atomic<bool> g_yobiCnv{false};

const QString kMarkND = QStringLiteral("ND");

// Parses fixed-width digits; none when any character is not a digit.
std::optional<int> Digits(const QString& s, qsizetype from, qsizetype len)
{
    // The range check comes first, so a short string gives none instead of reading past its end.
    if (from < 0 || from + len > s.size())
        return std::nullopt;
    int v = 0;
    for (qsizetype i = from; i < from + len; ++i) {
        if (s[i] < u'0' || s[i] > u'9')
            return std::nullopt;
        // Builds the value one digit at a time; for example, Digits("20240315", 0, 4) gives 2024.
        v = v * 10 + (s[i].unicode() - u'0');
    }
    return v;
}

TDateTime Encode(int y, int mo, int d, int h, int mi, int sec)
{
    TDateTime t = 0;
    // An impossible date such as month 13 gives 0, the same "no date" value the parsers return.
    if (!TryEncodeDateTime(DateTimeParts{y, mo, d, h, mi, sec, 0}, t))
        return 0;
    return t;
}

// An integer field that must be decimal: anything else ends the decoding.
int RequireInt(const QString& text)
{
    const auto v = StrToIntStrict(text);
    if (!v)
        throw std::invalid_argument("'" + text.toStdString() + "' is not a valid integer value");
    return *v;
}

// A fixed-point tenth: the number in the text divided by 10; 0 when it is not a number.
Currency Tenths(const QString& text)
{
    // For example, "356" gives 35.6, while text that is not a number gives 0.
    return Currency::ParseOrZero(text).DivInt(10);
}

// A whole number of tenths that may be unknown ("//" gives 0); any other non-number ends
// the decoding.
Currency TenthsOrUnknown(const QString& text)
{
    // Only text made wholly of slashes counts as unknown; for example, "65" gives 6.5, but "6/"
    // reaches RequireInt and throws.
    if (!text.isEmpty() && text.count(u'/') == text.size())
        return Currency();
    return Currency::FromInt(RequireInt(text)).DivInt(10);
}

double FloatOrZero(const QString& text)
{
    return StrToFloatStrict(text).value_or(0.0);
}

QString StripYobi(QString v)
{
    if (!g_yobiCnv.load())
        return v;
    // Removes only the first mark found, in YobiMarks order, and only once.
    for (const QString& mark : YobiMarks) {
        const qsizetype i = v.indexOf(mark);
        if (i >= 0) {
            v.remove(i, mark.size());
            break;
        }
    }
    return v;
}
} // namespace

void SetYobiCnv(bool on) { g_yobiCnv.store(on); }
bool YobiCnv() { return g_yobiCnv.load(); }

TDateTime S2D0(const QString& s)
{
    // Needs exactly 14 characters, and every field must be all digits; for example,
    // "20240315123045" becomes 2024-03-15 12:30:45.
    if (s.size() != 14)
        return 0;
    const auto y = Digits(s, 0, 4), mo = Digits(s, 4, 2), d = Digits(s, 6, 2), h = Digits(s, 8, 2),
               mi = Digits(s, 10, 2), sec = Digits(s, 12, 2);
    if (!y || !mo || !d || !h || !mi || !sec)
        return 0;
    return Encode(*y, *mo, *d, *h, *mi, *sec);
}

TDateTime S2D(const QString& s)
{
    if (s.size() != 12)
        return 0;
    // Prefixing "20" turns the 12-character form into S2D0's form, so "240315123045" becomes year
    // 2024.
    return S2D0(QStringLiteral("20") + s);
}

TDateTime S2D2(const QString& s)
{
    std::optional<int> y, mo, d, h, mi, sec;
    if (s.size() == 19) {
        // The separators at 4, 7, 10, 13 and 16 are skipped, not checked.
        y = Digits(s, 0, 4), mo = Digits(s, 5, 2), d = Digits(s, 8, 2);
        h = Digits(s, 11, 2), mi = Digits(s, 14, 2), sec = Digits(s, 17, 2);
    } else if (s.size() == 18) {
        y = Digits(s, 0, 4), mo = Digits(s, 5, 2), d = Digits(s, 8, 2);
        // With a one-digit hour everything after it moves left by one, so "2024/03/15 9:30:45"
        // reads the minute at 13 and the second at 16.
        h = Digits(s, 11, 1), mi = Digits(s, 13, 2), sec = Digits(s, 16, 2);
    } else {
        return 0;
    }
    if (!y || !mo || !d || !h || !mi || !sec)
        return 0;
    return Encode(*y, *mo, *d, *h, *mi, *sec);
}

std::optional<TDateTime> StrToDateTimeJa(const QString& text)
{
    const QString s = text.trimmed();
    const QStringList parts = s.split(u' ', Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.size() > 2)
        return std::nullopt;
    const QStringList ymd = parts[0].split(u'/');
    if (ymd.size() != 3)
        return std::nullopt;
    DateTimeParts p;
    const auto y = StrToIntStrict(ymd[0]), mo = StrToIntStrict(ymd[1]), d = StrToIntStrict(ymd[2]);
    // A sign in the year part is refused explicitly, in addition to the integer checks.
    if (!y || !mo || !d || ymd[0].contains(u'-') || ymd[0].contains(u'+'))
        return std::nullopt;
    // A two-digit year such as 24 becomes 2024.
    p.year = *y < 100 ? 2000 + *y : *y;
    p.month = *mo;
    p.day = *d;
    if (parts.size() == 2) {
        QString tp = parts[1];
        const qsizetype dot = tp.indexOf(u'.');
        if (dot >= 0) {
            // The fraction is cut to three digits and padded on the right, so ".5" gives 500 ms
            // and ".12345" gives 123 ms.
            const auto ms = StrToIntStrict(tp.mid(dot + 1).left(3).leftJustified(3, u'0'));
            if (!ms)
                return std::nullopt;
            p.msec = *ms;
            tp = tp.left(dot);
        }
        const QStringList hms = tp.split(u':');
        if (hms.size() < 2 || hms.size() > 3)
            return std::nullopt;
        const auto h = StrToIntStrict(hms[0]), mi = StrToIntStrict(hms[1]);
        // Seconds are optional and default to 0; hour and minute are required.
        const auto sec = hms.size() == 3 ? StrToIntStrict(hms[2]) : std::optional<int>(0);
        if (!h || !mi || !sec)
            return std::nullopt;
        p.hour = *h, p.minute = *mi, p.second = *sec;
    }
    TDateTime t = 0;
    if (!TryEncodeDateTime(p, t))
        return std::nullopt;
    return t;
}

bool EqDecodeBasic(const QString& line, PSokuhoRec rec)
{
    if (!rec || line.isEmpty())
        return false;
    try {
        // mid(3) drops the "EQ" prefix and one more character.
        const QString s = line.startsWith(QStringLiteral("EQ")) ? line.mid(3) : line;
        const qsizetype p0 = s.indexOf(kMarkND);
        if (p0 < 0)
            return false;
        const qsizetype p = p0 + 1; // 1-based position of "N"

        rec->ReceivedTime = S2D2(Copy(s, 1, 19));
        // The two times sit right before the mark. If "ND" is found at index 50, then p is 51, the
        // send time is characters 27-38 and the occurrence time is 39-50; the ID is 53-66, the
        // last flag is 67 and the report number is 68-69.
        rec->SendTime = S2D(Copy(s, p - 24, 12));
        rec->OccurTime = S2D(Copy(s, p - 12, 12));

        rec->ID = Copy(s, p + 2, 14);
        rec->Last = Copy(s, p + 16, 1) == QStringLiteral("9");
        rec->Ho = RequireInt(Copy(s, p + 17, 2));

        // The codes are tried in this order and the first one found sets the kind; a line with
        // none of them is refused.
        if (s.contains(QStringLiteral(" 0135")))
            rec->State = ksShindoOnly;
        else if (s.contains(QStringLiteral(" 0136")))
            rec->State = ksNormal2;
        else if (s.contains(QStringLiteral(" 0137")))
            rec->State = ksNormal;
        else if (s.contains(QStringLiteral(" 0139")))
            rec->State = ksCanceled;
        else
            return false;
        // A cancellation carries "////" right after the report number instead of the
        // epicentre. Slashes anywhere else mean an unknown value (depth "///", magnitude
        // "//" on a first report) and leave the kind alone.
        if (Copy(s, p + 19, 4) == QStringLiteral("////"))
            rec->State = ksCanceled;

        switch (rec->State) {
        case ksNormal:
        case ksNormal2:
        case ksAlarm:
            // Columns after the report number: latitude 3 characters, longitude 4, depth 3,
            // magnitude 2 and accuracy 5, all relative to p.
            rec->Ido = Tenths(Copy(s, p + 20, 3));
            rec->Keido = Tenths(Copy(s, p + 24, 4));
            rec->Depth = Currency::ParseOrZero(Copy(s, p + 28, 3));
            rec->Magnitude = TenthsOrUnknown(Copy(s, p + 31, 2));
            rec->DataAccuracy = Copy(s, p + 33, 5);
            // A line of 98 characters or more counts as an alarm; its area codes run from
            // character 98 to the end of the line, because the length is size minus 97.
            if (s.size() >= 98) {
                rec->State = ksAlarm;
                rec->AlarmedAreas = Copy(s, 98, s.size() - 97);
            } else {
                rec->AlarmedAreas.clear();
            }
            break;
        case ksShindoOnly:
            rec->Ido = Tenths(Copy(s, p + 20, 3));
            rec->Keido = Tenths(Copy(s, p + 24, 4));
            rec->Depth = Currency::ParseOrZero(Copy(s, p + 28, 3));
            rec->Magnitude = Currency();
            rec->DataAccuracy = Copy(s, p + 33, 5);
            break;
        case ksCanceled:
            rec->Ido = rec->Keido = rec->Depth = rec->Magnitude = Currency();
            rec->DataAccuracy.clear();
            rec->AlarmedAreas.clear();
            break;
        }

        // Clears the values that only information lines fill, so a record that held an earlier
        // report keeps none of them.
        rec->Shindo = Currency();
        rec->PWave = 0;
        rec->SWave = 0;
        rec->ShinnoCode = 0;
        rec->ShinnoName.clear();
        rec->CalcResult.clear();
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("EqDecodeBasic"), QString::fromStdString(e.what()));
        return false;
    }
}

bool EqDecodeAdv(const QString& line, PSokuhoRec rec)
{
    if (!rec)
        return false;
    try {
        QStringList items = line.split(u',');
        // A trailing comma would leave an empty last item, so it is dropped.
        if (!items.isEmpty() && items.last().isEmpty())
            items.removeLast();
        const QString first = items.isEmpty() ? QString() : items.first();
        // The received stamp starts at character 4 after an "EQ" prefix and at character 1
        // otherwise.
        rec->ReceivedTime = first.startsWith(QStringLiteral("EQ")) ? S2D2(Copy(first, 4, 19)) : S2D2(Copy(first, 1, 19));

        // Matches items by substring, and the last matching item wins; an item without "=" gives
        // empty text.
        auto value = [&items](const QString& key) {
            QString v;
            for (const QString& item : items) {
                if (!item.contains(key))
                    continue;
                const qsizetype eq = item.indexOf(u'=');
                v = eq < 0 ? QString() : item.mid(eq + 1);
            }
            return v;
        };
        auto dateValue = [](const QString& v, TDateTime& field) {
            // An empty value leaves the field as it was, but a value that cannot be read rejects
            // the line.
            if (v.isEmpty())
                return;
            const auto t = StrToDateTimeJa(StripYobi(v));
            if (!t)
                throw std::invalid_argument("'" + v.toStdString() + "' is not a valid date and time");
            field = *t;
        };

        dateValue(value(QStringLiteral("発表時刻")), rec->SendTime);
        dateValue(value(QStringLiteral("発生時刻")), rec->OccurTime);

        const QString id = value(QStringLiteral("ID"));
        rec->ID = Copy(id, 3, 14);
        // The report number is up to two characters from character 18; for example, "7)" is cut to
        // "7" and gives 7, and an empty number gives 0.
        QString ho = Copy(id, 18, 2);
        if (ho.size() == 2 && ho[1] == u')')
            ho = ho.left(1);
        rec->Ho = ho.isEmpty() ? 0 : RequireInt(ho);

        const QString pos = value(QStringLiteral("震源地緯度/経度"));
        const qsizetype slash = pos.indexOf(u'/');
        // Splits at the first slash; without one, both coordinates are cleared.
        if (slash >= 0) {
            rec->Ido = Currency::ParseOrZero(pos.left(slash));
            rec->Keido = Currency::ParseOrZero(pos.mid(slash + 1));
        } else {
            rec->Ido = rec->Keido = Currency();
        }

        // Unlike the report number, these values fall back to 0 when they are not numbers instead
        // of rejecting the line.
        rec->Magnitude = Currency::ParseOrZero(value(QStringLiteral("マグニチュード=")));
        rec->Depth = Currency::ParseOrZero(value(QStringLiteral("深さ=")));
        rec->Shindo = Currency::ParseOrZero(value(QStringLiteral("震度")));
        rec->PWave = FloatOrZero(value(QStringLiteral("P波")));
        rec->SWave = FloatOrZero(value(QStringLiteral("S波")));
        rec->CalcResult = value(QStringLiteral("計算結果"));

        rec->ShinnoCode = 0;
        rec->ShinnoName.clear();
        rec->DataAccuracy.clear();
        rec->AlarmedAreas.clear();
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("EqDecodeAdv"), QString::fromStdString(e.what()) + u':' + line);
        return false;
    }
}

QString GetAlarmedAreas(const QString& codes)
{
    // Accepts only whole three-character groups; for example, "101102" gives two lookups, while a
    // length of 7 gives empty text.
    if (codes.isEmpty() || codes.size() % 3 != 0)
        return QString();
    QStringList names;
    for (qsizetype i = 0; i < codes.size(); i += 3)
        names.append(FindAreaCode(codes.mid(i, 3)));
    // Trimming stops blank names at either end from leaving spaces.
    return names.join(u' ').trimmed();
}

void CopySokuhoRec(const TSokuhoRec* src, TSokuhoRec* dest)
{
    if (!src || !dest)
        return;
    *dest = *src;
}

QString ShindoToStr(Currency value)
{
    // The value is compared with descending raw thresholds, and the first one exceeded picks the
    // label, so any value of 5000 or less gives "0".
    const int64_t v = value.Raw();
    if (v > 65000) return QStringLiteral("7");
    if (v > 60000) return QStringLiteral("6強");
    if (v > 55000) return QStringLiteral("6弱");
    if (v > 50000) return QStringLiteral("5強");
    if (v > 45000) return QStringLiteral("5弱");
    if (v > 35000) return QStringLiteral("4");
    if (v > 25000) return QStringLiteral("3");
    if (v > 15000) return QStringLiteral("2");
    if (v > 5000) return QStringLiteral("1");
    return QStringLiteral("0");
}

void ShindoToColor(Currency value, QColor& back, QColor& fore)
{
    // Falls back to a default palette when no GUI application exists, so the function also works
    // without one.
    const QPalette pal = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::palette() : QPalette();
    const QColor windowText = pal.color(QPalette::WindowText);
    const int64_t v = value.Raw();
    fore = windowText;
    // Only the three highest bands switch the text to white; every other band keeps the window
    // text color.
    if (v > 65000) {
        back = QColor(255, 0, 255), fore = Qt::white;
    } else if (v > 60000) {
        back = QColor(255, 0, 0), fore = Qt::white;
    } else if (v > 55000) {
        back = QColor(255, 100, 0), fore = Qt::white;
    } else if (v > 50000) {
        back = QColor(255, 150, 0);
    } else if (v > 45000) {
        back = QColor(255, 198, 0);
    } else if (v > 35000) {
        back = QColor(255, 255, 0);
    } else if (v > 25000) {
        back = QColor(185, 255, 73);
    } else {
        back = pal.color(QPalette::Button);
    }
}

int CheckCalcResult(const QString& text)
{
    // The distance check is made first, so text containing both phrases gives 1.
    if (text.contains(QStringLiteral("震央距離異常")))
        return 1;
    if (text.contains(QStringLiteral("計算範囲外")))
        return 2;
    return 0;
}
