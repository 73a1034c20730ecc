// Which clip the rules pick, and that the shipped voice has every clip they can pick.

#include "alert/clip_names.h"
#include "core/globals.h"

#include <QFile>
#include <QTextStream>
#include <gtest/gtest.h>

namespace {

TEST(ClipNames, SecondsLeftWords)
{
    // Seconds round up to the next multiple of 10 with a "-" form up to 120. Above 120 everything
    // is "120+", and 0 or less is "0-". For example, 40.001 gives "50-".
    const struct { double s; const char* clip; } cases[] = {
        {37, "Seconds/40-"},  {40, "Seconds/40-"},  {40.001, "Seconds/50-"}, {0.4, "Seconds/10-"},
        {120, "Seconds/120-"}, {120.5, "Seconds/120+"}, {125, "Seconds/120+"}, {0, "Seconds/0-"},
        {-0.5, "Seconds/0-"}, {-30, "Seconds/0-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clips::Seconds(c.s), QLatin1String(c.clip)) << c.s;
}

TEST(ClipNames, NumbersDepthsAndTimes)
{
    // Numbers are two digits with a leading zero. Anything outside 0..99 gives no clip.
    EXPECT_EQ(clips::Number(66), QStringLiteral("Numbers/66"));
    EXPECT_EQ(clips::Number(5), QStringLiteral("Numbers/05"));
    EXPECT_EQ(clips::Number(40), QStringLiteral("Numbers/40"));
    EXPECT_TRUE(clips::Number(-1).isEmpty());
    EXPECT_TRUE(clips::Number(100).isEmpty());

    // For 0 km or less, Depth gives no clip but Depth2 gives "0". At exactly 150, Depth already
    // says "150+" while Depth2 still names 150. Deeper values fall into 200+, 300+ and 500+ bands.
    const struct { int km; const char* first; const char* second; } depths[] = {
        {-10, "", "Depth2/0"}, {0, "", "Depth2/0"}, {1, "Depth/1", "Depth2/1"}, {149, "Depth/149", "Depth2/149"},
        {150, "Depth/150+", "Depth2/150"}, {151, "Depth/150+", "Depth2/150+"}, {199, "Depth/150+", "Depth2/150+"},
        {200, "Depth/200+", "Depth2/200+"}, {399, "Depth/300+", "Depth2/300+"}, {700, "Depth/500+", "Depth2/500+"},
    };
    for (const auto& d : depths) {
        EXPECT_EQ(clips::Depth(d.km), QLatin1String(d.first)) << d.km;
        EXPECT_EQ(clips::Depth2(d.km), QLatin1String(d.second)) << d.km;
    }
    EXPECT_EQ(clips::Hour(9), QStringLiteral("Hours/9"));
    EXPECT_EQ(clips::Minute(5), QStringLiteral("Minutes/5"));
    EXPECT_EQ(clips::Ho(21), QStringLiteral("Hos/21"));
    // Countdown marks are zero-padded only at 0. Negative marks keep their sign.
    EXPECT_EQ(clips::CountDownMark(0), QStringLiteral("CountDown/00"));
    EXPECT_EQ(clips::CountDownMark(-10), QStringLiteral("CountDown/-10"));
    EXPECT_EQ(clips::CountDownMark(120), QStringLiteral("CountDown/120"));
}

TEST(ClipNames, IntensityClassesForecastAboveMeasuredAtLeast)
{
    // The forecast classes include their upper bound. 0.5 is still class 0 and 4.5 is still 4,
    // while 0.5001 and 4.5001 move up.
    const struct { double shindo; const char* clip; } forecast[] = {
        {0, "Shindo_0"}, {0.5, "Shindo_0"}, {0.5001, "Shindo_1"}, {2.5, "Shindo_2"}, {3.6, "Shindo_4"},
        {4.5, "Shindo_4"}, {4.5001, "Shindo_5-"}, {5.5, "Shindo_5+"}, {6.0, "Shindo_6-"}, {6.5, "Shindo_6+"},
        {6.6, "Shindo_7"},
    };
    for (const auto& c : forecast)
        EXPECT_EQ(clips::ShindoClass(Currency::FromDouble(c.shindo)), QStringLiteral("Shindo/") + QLatin1String(c.clip))
            << c.shindo;
    // The measured classes include their lower bound instead: 1.0 is already 1 and 5.0 is already
    // 5-. Values below 0 have their own "0-" clip.
    const struct { double m; const char* clip; } measured[] = {
        {-0.1, "CPShindo_0-"}, {0, "CPShindo_0"}, {0.9, "CPShindo_0"}, {1.0, "CPShindo_1"}, {4.9, "CPShindo_4"},
        {5.0, "CPShindo_5-"}, {5.5, "CPShindo_5+"}, {6.0, "CPShindo_6-"}, {6.5, "CPShindo_6+"}, {7.0, "CPShindo_7"},
    };
    for (const auto& c : measured)
        EXPECT_EQ(clips::CPShindoClass(c.m), QStringLiteral("Shindo/") + QLatin1String(c.clip)) << c.m;
}

TEST(ClipNames, AreaNamesOnlyFromThreeDigitCodes)
{
    // Codes are padded to three digits, and 35 names the same file form as "035".
    EXPECT_EQ(clips::AreaName(35), QStringLiteral("AreaNames/035"));
    EXPECT_EQ(clips::AreaName(350), QStringLiteral("AreaNames/350"));
    EXPECT_TRUE(clips::AreaName(0).isEmpty());
    EXPECT_TRUE(clips::AreaName(1000).isEmpty());
    // Text is trimmed, then it must be exactly three decimal digits. A path part, a sign, a letter
    // or a wrong length gives no clip.
    EXPECT_EQ(clips::AreaNameFromText(QStringLiteral(" 350 ")), QStringLiteral("AreaNames/350"));
    for (const char* bad : {"", "35", "3500", "../1", "3a0", "-35"})
        EXPECT_TRUE(clips::AreaNameFromText(QString::fromLatin1(bad)).isEmpty()) << bad;
}

TEST(ClipNames, SoundFileFindsThePlayableExtensionOnly)
{
    // A known clip resolves to its .ogg file under Sounds. An unknown or empty name gives an empty
    // path.
    EXPECT_TRUE(SoundFile(clips::Intro()).endsWith(QStringLiteral("Sounds/DetailedInfos/Intro.ogg")));
    EXPECT_TRUE(SoundFile(QStringLiteral("DetailedInfos/NoSuchClip")).isEmpty());
    EXPECT_TRUE(SoundFile(QString()).isEmpty());
}

// Every clip the speech and countdown rules can ask for is shipped.
TEST(ShippedVoice, HasEveryClipTheRulesName)
{
    // Builds every name each rule can return over its input range, then checks that each resolves
    // to a shipped file.
    QStringList names{clips::Intro(), clips::Intro2(), clips::Chime(), clips::Alarm(), clips::Canceled(),
                      clips::EpiCenter(), clips::Magnitude(), clips::ResultNG(1), clips::ResultNG(2),
                      clips::ShindoWord(), clips::Silence(), clips::HoLast()};
    for (int h = 0; h < 24; ++h)
        names << clips::Hour(h);
    for (int m = 0; m < 60; ++m)
        names << clips::Minute(m);
    for (int n = 0; n < 100; ++n)
        names << clips::Number(n);
    for (int km = 0; km <= 700; ++km) {
        if (km > 0)
            names << clips::Depth(km);
        names << clips::Depth2(km);
    }
    // Steps through raw values 0 to 80000 by 500, so every forecast class the mapping reaches is
    // included.
    for (int raw = 0; raw <= 80000; raw += 500)
        names << clips::ShindoClass(Currency::FromRaw(raw));
    for (double m = -1; m <= 8; m += 0.1)
        names << clips::CPShindoClass(m);
    for (int n = 1; n < 100; ++n)
        names << clips::Ho(n);
    for (double s = -10; s <= 200; s += 0.5)
        names << clips::Seconds(s);
    for (int mark = 120; mark >= -120; mark -= 10)
        names << clips::CountDownMark(mark);
    // The code is the first field in EpiCenter2.dat and the second in AreaCode.txt. Only
    // three-character codes can name an area clip.
    for (const char* table : {"EpiCenter2.dat", "AreaCode.txt"}) {
        QFile f(ShippedDataPath(QString::fromLatin1(table)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << table;
        QTextStream in(&f);
        while (!in.atEnd()) {
            const QStringList fields = in.readLine().split(u',');
            const QString code = table[0] == 'E' ? fields.value(0) : fields.value(1);
            if (code.size() == 3)
                names << clips::AreaNameFromText(code);
        }
    }
    // Duplicates are dropped so that each missing clip fails only once.
    names.removeDuplicates();
    for (const QString& name : names)
        EXPECT_FALSE(SoundFile(name).isEmpty()) << name.toStdString();
}

} // namespace
