/*
 * Builds the names of voice clips and sounds as paths under the Sounds folder without an
 * extension. Fixed words return constant names. Numbers, depths, intensities and seconds are
 * padded or put into ranges so that each value maps to one clip. SoundFile then turns a name into
 * an existing file by trying each playable extension.
 */
#include "alert/clip_names.h"

#include "core/globals.h"
#include "platform/audio/audio_output.h"

#include <QFileInfo>
#include <QStringList>
#include <cmath>

namespace clips {

QString Intro() { return QStringLiteral("DetailedInfos/Intro"); }
QString Intro2() { return QStringLiteral("DetailedInfos/Intro_1"); }
QString Chime() { return QStringLiteral("General/Beep2"); }
QString Alarm() { return QStringLiteral("DetailedInfos/Alarm"); }
QString Canceled() { return QStringLiteral("DetailedInfos/Canceled"); }
QString EpiCenter() { return QStringLiteral("DetailedInfos/EpiCenter"); }
QString Magnitude() { return QStringLiteral("DetailedInfos/Magnitude"); }
QString ResultNG(int result)
{
    // Any result other than 1 gives the depth clip.
    return result == 1 ? QStringLiteral("DetailedInfos/crDistanceNG")
                       : QStringLiteral("DetailedInfos/crDepthNG");
}
QString ShindoWord() { return QStringLiteral("Shindo/Shindo"); }
QString Silence() { return QStringLiteral("Silence2"); }
QString HoLast() { return QStringLiteral("Hos/Last"); }

QString AreaName(int code)
{
    // Codes are padded to three digits: 7 gives "AreaNames/007".
    if (code < 1 || code > 999)
        return {};
    return QStringLiteral("AreaNames/%1").arg(code, 3, 10, QLatin1Char('0'));
}

QString AreaNameFromText(const QString& code)
{
    // " 350 " is trimmed to "350" and gives "AreaNames/350". "35" or "3a0" give nothing. "000"
    // passes the digit check but AreaName rejects 0.
    const QString t = code.trimmed();
    if (t.size() != 3)
        return {};
    for (QChar c : t)
        if (c < u'0' || c > u'9')
            return {};
    return AreaName(t.toInt());
}

QString Hour(int hour) { return QStringLiteral("Hours/%1").arg(hour); }
QString Minute(int minute) { return QStringLiteral("Minutes/%1").arg(minute); }

QString Number(int value)
{
    if (value < 0 || value > 99)
        return {};
    // Two digits: 5 gives "Numbers/05".
    return QStringLiteral("Numbers/%1").arg(value, 2, 10, QLatin1Char('0'));
}

namespace {
// "500+" .. "150+" for depths of at least 150 km.
QString DeepBound(int km)
{
    // Bounds are tried from the highest, so 420 km gives "400+" and 150 km gives "150+".
    for (int bound : {500, 400, 300, 200, 150})
        if (km >= bound)
            return QString::number(bound) + u'+';
    return {};
}
} // namespace

QString Depth(int km)
{
    if (km <= 0)
        return {};
    // 149 km gives "Depth/149"; 150 km already gives "Depth/150+".
    return QStringLiteral("Depth/") + (km < 150 ? QString::number(km) : DeepBound(km));
}

QString Depth2(int km)
{
    // Negative depths do not occur in reports; they read as 0 km.
    km = std::max(km, 0);
    // Here 150 km still has its own clip, "Depth2/150"; 151 to 199 km give "150+" and 200 km gives
    // "200+".
    return QStringLiteral("Depth2/") + (km <= 150 ? QString::number(km) : DeepBound(km));
}

QString ShindoClass(Currency shindo)
{
    static const struct { int64_t above; const char* name; } kClasses[] = {
        {65000, "7"}, {60000, "6+"}, {55000, "6-"}, {50000, "5+"}, {45000, "5-"},
        {35000, "4"}, {25000, "3"}, {15000, "2"}, {5000, "1"},
    };
    const char* name = "0";
    // Bounds are strict and checked from the top. Raw 50001 gives "5+", raw 50000 gives "5-", and
    // raw 5000 or less gives "0".
    for (const auto& c : kClasses)
        if (shindo.Raw() > c.above) {
            name = c.name;
            break;
        }
    return QStringLiteral("Shindo/Shindo_") + QLatin1String(name);
}

QString CPShindoClass(double m)
{
    static const struct { double atLeast; const char* name; } kClasses[] = {
        {7.0, "7"}, {6.5, "6+"}, {6.0, "6-"}, {5.5, "5+"}, {5.0, "5-"},
        {4.0, "4"}, {3.0, "3"}, {2.0, "2"}, {1.0, "1"}, {0.0, "0"},
    };
    const char* name = "0-";
    // The bounds are inclusive: 5.4 gives "5-" and 5.5 gives "5+". Only a value below 0 keeps
    // "0-".
    for (const auto& c : kClasses)
        if (m >= c.atLeast) {
            name = c.name;
            break;
        }
    return QStringLiteral("Shindo/CPShindo_") + QLatin1String(name);
}

QString Ho(int number) { return QStringLiteral("Hos/%1").arg(number); }

QString Seconds(double s)
{
    // Rounds up to a multiple of ten. 33.2 s gives 40 and "40-"; 120 s gives "120-"; 121 s rounds
    // to 130 and gives "120+". Any s of 0 or less gives "0-": for example, -15 rounds to -10,
    // which is below 1.
    const int v = 10 * int(std::ceil(s / 10.0));
    QString text;
    if (v >= 130)
        text = QStringLiteral("120+");
    else if (v >= 1)
        text = QString::number(v) + u'-';
    else
        text = QStringLiteral("0-");
    return QStringLiteral("Seconds/") + text;
}

QString CountDownMark(int mark)
{
    // Mark 0 is written "00"; other marks keep their sign, as in "-10".
    return QStringLiteral("CountDown/") + (mark == 0 ? QStringLiteral("00") : QString::number(mark));
}

} // namespace clips

QString SoundsFolder() { return ShippedDataPath(QStringLiteral("Sounds")); }

QString SoundFile(const QString& name)
{
    // An empty name returns nothing at once, so no file is looked up for the bare folder path.
    if (name.isEmpty())
        return {};
    const QString base = SoundsFolder() + u'/' + name + u'.';
    // Extensions are tried in the order PlayableExtensions gives, and the first existing file
    // wins.
    for (const QString& ext : PlayableExtensions()) {
        const QString path = base + ext;
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}
