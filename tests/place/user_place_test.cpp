// Which place is the user's (the client's, the user's own, the default) and the settings
// keys that hold it.

#include "core/area_list.h"
#include "core/globals.h"
#include "settings/user_place.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

TUserPlace Client()
{
    TUserPlace p;
    p.Pos = TPosReal{Currency::Parse(QStringLiteral("135.5")).value(), Currency::Parse(QStringLiteral("34.69")).value()};
    p.AreaCode = QStringLiteral("520");
    return p;
}

TPlaceSettings Own(bool own)
{
    TPlaceSettings s;
    s.Own = own;
    s.Longitude = QStringLiteral("141.35");
    s.Latitude = QStringLiteral("43.06");
    s.AreaCode = QStringLiteral("101");
    s.Amplification = 1.6;
    return s;
}

class UserPlaceTest : public ::testing::Test {
protected:
    // SetUp installs the global area-code list from the shipped AreaCode.txt before any place is
    // applied, and TearDown removes it again so no later test inherits it.
    void SetUp() override
    {
        SetProgramFolder(testsupport::BinDir());
        ::SetAreaCodeList(std::make_shared<const TAreaCodeList>(LoadAreaCodeList(ShippedDataPath(QStringLiteral("AreaCode.txt")))));
    }
    void TearDown() override
    {
        // ApplyUserPlace also stores its result as the global user place (checked with SamePlace
        // below), so it is reset here or the next test would start with this test's place.
        SetUserPlace(TUserPlace{});
        ::SetAreaCodeList(nullptr);
    }
};

} // namespace

TEST_F(UserPlaceTest, TheSourceThatWins)
{
    // Each case gives the settings, whether a client place exists and the expected area code: the
    // settings place beats the client's only when Own is true, without a client any settings place
    // is used, and with neither the default area "350" is chosen.
    struct TCase {
        const char* What;
        TPlaceSettings Settings;
        bool WithClient;
        const char* Area;
    } cases[] = {
        {"client, no own place", TPlaceSettings{}, true, "520"},
        {"client, a place not marked as own", Own(false), true, "520"},
        {"client, the user's own place", Own(true), true, "101"},
        {"no client, a place in the settings", Own(false), false, "101"},
        {"no client, nothing set: Tokyo", TPlaceSettings{}, false, "350"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // The conditional takes the type std::optional<TUserPlace> from its first branch, and the
        // nullopt branch converts to it.
        const TUserPlace p = ApplyUserPlace(c.Settings, c.WithClient ? std::optional(Client()) : std::nullopt);
        EXPECT_EQ(p.AreaCode, QString::fromUtf8(c.Area));
        EXPECT_TRUE(SamePlace(p, UserPlace()));
        // The amplification comes from the settings whichever source wins, so the client cases
        // also carry the settings value.
        EXPECT_EQ(p.Amplification, c.Settings.Amplification);
        EXPECT_FALSE(p.AreaName.isEmpty());
        EXPECT_FALSE(p.Prefecture.isEmpty());
        EXPECT_EQ(p.PrefCode, GetPrefCode(p.AreaCode));
    }
}

TEST_F(UserPlaceTest, BadOrFarAwayPlacesBecomeTheDefault)
{
    // Own is set, so these settings would win if they were usable: a non-numeric longitude, 0/0, a
    // position far from the default and empty strings all end at area "350".
    for (auto [lon, lat] : {std::pair{"east", "35"}, {"0", "0"}, {"-74.0", "40.7"}, {"", ""}}) {
        TPlaceSettings s;
        s.Own = true;
        s.Longitude = QString::fromLatin1(lon);
        s.Latitude = QString::fromLatin1(lat);
        const TUserPlace p = ApplyUserPlace(s, std::nullopt);
        EXPECT_EQ(p.AreaCode, QStringLiteral("350")) << lon << "," << lat;
        // The fallback position is compared as text, with four decimals.
        EXPECT_EQ(p.Pos.Lng.ToString(), QStringLiteral("139.6917"));
    }
}

TEST_F(UserPlaceTest, AChosenPlaceIsStoredAsTheUsersOwnAndReadBack)
{
    TPlaceInfo info;
    info.Lon = 141.35;
    info.Lat = 43.06;
    info.AreaCode = QStringLiteral("101");
    info.AreaName = QStringLiteral("石狩地方中部");
    info.Prefecture = QStringLiteral("北海道");
    TSeismoraSettings s;
    // StorePlace copies the chosen place into the settings and marks it as the user's own, which
    // is why Own reads back true below.
    StorePlace(s.Place, info);
    s.Place.Amplification = 1.37;
    TMemIniFile ini;
    // Save writes the place under the "Place" section, where the plain ReadString/ReadBool calls
    // find it.
    s.Save(ini);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Place"), QStringLiteral("Longitude"), QString()), QStringLiteral("141.35"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Place"), QStringLiteral("AreaName"), QString()), QStringLiteral("石狩地方中部"));
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("Place"), QStringLiteral("Own"), false));
    TSeismoraSettings back;
    back.Load(ini);
    EXPECT_TRUE(back.Place.Own);
    EXPECT_EQ(back.Place.Prefecture, QStringLiteral("北海道"));
    EXPECT_DOUBLE_EQ(back.Place.Amplification, 1.37);
    // Loading the saved file also leaves Notification.Enabled true.
    EXPECT_TRUE(back.Notification.Enabled);

    // Amplification out of range reads as average ground.
    for (const char* bad : {"0", "-1", "7.5", "x"}) {
        // Each bad value overwrites the saved 1.37 before reloading the same TSeismoraSettings:
        // zero, a negative value, a value above the accepted range and text all read back as 1.0.
        ini.WriteString(QStringLiteral("Place"), QStringLiteral("Amplification"), QString::fromLatin1(bad));
        back.Load(ini);
        EXPECT_DOUBLE_EQ(back.Place.Amplification, 1.0) << bad;
    }
}
