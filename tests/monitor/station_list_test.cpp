// Kansokuten.dat loading, the pool of station lists and the prefecture tables.

#include "monitor/picture_reader.h"
#include "monitor/pref_tables.h"
#include "monitor/station_list.h"

#include "core/globals.h"
#include "test_support.h"

#include <QFile>
#include <QStringEncoder>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// The map size given to the parser for every Kansokuten parse in these tests.
const TPos kMapSize{800, 880};

QString RulesText() { return QString::fromUtf8(ReadFile(FixturePath("monitor/kansokuten-rules.txt"))); }

// The user's place for one test; the previous one comes back afterwards.
class ScopedUserPlace {
public:
    // Keeps the whole previous place and replaces only its position, so other fields of the user
    // place are unchanged during the test.
    explicit ScopedUserPlace(TPosReal pos) : m_old(UserPlace())
    {
        TUserPlace p = m_old;
        p.Pos = pos;
        SetUserPlace(p);
    }
    // Restores the saved place even when the test fails partway.
    ~ScopedUserPlace() { SetUserPlace(m_old); }

private:
    TUserPlace m_old;
};

// Builds a station line with code S<i>, name st<i> and prefecture P (stored as "P/st<i>").
// Longitude and latitude have four decimals, pixel fields are 10+i and 20+i, and the last field is
// i.
QString StationLine(int i, double lon, double lat)
{
    return QStringLiteral("S%1,1,k,st%1,P,100,10,%2,%3,%4,%5,0,0,%1").arg(i).arg(lon, 0, 'f', 4).arg(lat, 0, 'f', 4).arg(10 + i).arg(20 + i);
}

// Writes the text as UTF-8 into the scoped folder and returns the path. A failed open is recorded
// but still returns the path.
QString WriteList(const ScopedDataFolder& dir, const QString& text)
{
    const QString path = dir.File("Kansokuten.dat");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
    return path;
}

} // namespace

class KansokutenEncodings : public ::testing::TestWithParam<const char*> {};

// The same rules fixture is encoded five ways: plain UTF-8, UTF-8 with a BOM, UTF-16 in either
// byte order with a BOM, and Shift_JIS. Every encoding must parse to the same stations, codes and
// problems.
TEST_P(KansokutenEncodings, RulesHoldInEveryEncoding)
{
    const QString text = RulesText();
    const QString enc = GetParam();
    QByteArray bytes;
    if (enc == "utf-8")
        bytes = text.toUtf8();
    else if (enc == "utf-8-bom")
        bytes = "\xEF\xBB\xBF" + text.toUtf8();
    else if (enc == "utf-16le-bom")
        bytes = QByteArray("\xFF\xFE", 2) + QStringEncoder(QStringEncoder::Utf16LE)(text);
    else if (enc == "utf-16be-bom")
        bytes = QByteArray("\xFE\xFF", 2) + QStringEncoder(QStringEncoder::Utf16BE)(text);
    else {
        QStringEncoder sjis("Shift_JIS");
        ASSERT_TRUE(sjis.isValid());
        bytes = sjis(text);
        ASSERT_FALSE(sjis.hasError());
    }

    const TKansokutenParse p = ParseKansokuten(bytes, kMapSize);
    ASSERT_TRUE(p.HeaderOk);
    ASSERT_EQ(p.Stations.size(), 3u);
    const TKyoshinRec& a = p.Stations[0];
    EXPECT_EQ(a.Index, 0);
    EXPECT_EQ(a.Name, QStringLiteral("山形県/鳥海"));
    EXPECT_EQ(a.AreaCode, 212);
    EXPECT_EQ(a.PrefCode, 24);
    // Coordinates are stored with four fixed decimals, so 140.0482 becomes raw 1400482. The
    // unreadable longitude "abc" becomes 0 instead of rejecting the station.
    EXPECT_EQ(a.LonLat.Lng.Raw(), 1400482);
    EXPECT_EQ(a.LonLat.Lat.Raw(), 390987);
    EXPECT_EQ(a.OrgSpot, (TPos{98, 51}));
    EXPECT_EQ(a.Trace64Index, 10);
    EXPECT_EQ(a.Scale, 0);
    EXPECT_EQ(a.Distance, 0);

    const TKyoshinRec& d = p.Stations[1];
    EXPECT_EQ(d.Index, 1);
    EXPECT_EQ(d.Name, QStringLiteral("P2/名前"));
    EXPECT_EQ(d.LonLat.Lng.Raw(), 0); // "abc"
    EXPECT_EQ(d.LonLat.Lat.Raw(), 355000);

    EXPECT_EQ(p.Stations[2].Name, QStringLiteral("沖縄県/南の島"));
    EXPECT_EQ(p.Stations[2].Index, 2);
    EXPECT_EQ(KyoshinShortName(p.Stations[2].Name), QStringLiteral("南の島"));
    EXPECT_EQ(p.Codes, QStringList({"A", "D", "G"})); // field 1 of each station kept

    // Bad lines are reported by line number and the field that failed, and parsing goes on with
    // the next line.
    ASSERT_EQ(p.Problems.size(), 2);
    EXPECT_TRUE(p.Problems[0].startsWith("line 7: field 6")) << qPrintable(p.Problems[0]);
    EXPECT_TRUE(p.Problems[1].startsWith("line 8: field 10")) << qPrintable(p.Problems[1]);
}

INSTANTIATE_TEST_SUITE_P(All, KansokutenEncodings,
                         ::testing::Values("utf-8", "utf-8-bom", "utf-16le-bom", "utf-16be-bom", "shift_jis"));

// The first line must begin with v5 in either case. Leading spaces and trailing text are allowed.
// Any other first line, including a station line, loads no stations.
TEST(Kansokuten, HeaderDecidesWhetherAnythingLoads)
{
    const QByteArray station = "\nA,1,x,n,p,1,1,139,35,1,1,0,0,0\n";
    struct Case { QByteArray header; size_t stations; } cases[] = {
        {"v5", 1}, {"V5 list", 1}, {"  v5", 1}, {"v4", 0}, {"5v", 0}, {"", 0}, {"A,1,x,n,p,1,1,139,35,1,1,0,0,0", 0}};
    for (const auto& c : cases) {
        const TKansokutenParse p = ParseKansokuten(c.header + station, kMapSize);
        EXPECT_EQ(p.Stations.size(), c.stations) << c.header.constData();
    }
    // Empty input has no header at all.
    EXPECT_FALSE(ParseKansokuten(QByteArray(), kMapSize).HeaderOk);
}

TEST(Kansokuten, PixelSumsThatOverflowAreBadLines)
{
    // A pixel field of 2147483647 overflows int when summed, so the line is rejected with one
    // problem rather than wrapping around.
    const TKansokutenParse p = ParseKansokuten("v5\nA,1,x,n,p,1,1,139,35,2147483647,1,1,0,0\n", kMapSize);
    EXPECT_TRUE(p.Stations.empty());
    ASSERT_EQ(p.Problems.size(), 1);
}

// With a zero user place, the nearest eight are simply the first eight in file order. The pool
// holds nine lists. Changing one station in the first list leaves the other eight as loaded, so
// each list is a separate copy.
TEST(KyoshinPool, NineIndependentListsAndNearestInFileOrderWithoutAPlace)
{
    ScopedDataFolder dir;
    ScopedUserPlace place(TPosReal{});
    QString text = "v5\n";
    for (int i = 0; i < 10; ++i)
        text += StationLine(i, 139.0 + i, 35.0) + "\n";
    TKyoshinListQueue pool;
    const TKyoshinListSet set = PrepareKyoshinQueue(WriteList(dir, text), kMapSize, pool);
    ASSERT_TRUE(set.Loaded);
    EXPECT_EQ(set.StationCount, 10);
    EXPECT_EQ(set.NearestSpotIndex, (std::array<int, 8>{0, 1, 2, 3, 4, 5, 6, 7}));
    ASSERT_EQ(pool.Count(), 9u);
    auto lists = pool.TakeAll();
    lists[0]->at(3).Name = "changed";
    for (std::size_t k = 1; k < lists.size(); ++k) {
        ASSERT_EQ(lists[k]->size(), 10u);
        EXPECT_EQ(lists[k]->at(3).Name, QStringLiteral("P/st3"));
        EXPECT_EQ(lists[k]->at(3).Index, 3);
    }
}

// Stations lie every 0.1° from 139.0, and station 5 sits exactly on the place. Going outward, the
// k-th nearest alternates east and west of it, so it lies within (k + 1) / 2 + 1 positions of
// station 5.
TEST(KyoshinPool, SortedByDistanceFromThePlace)
{
    ScopedDataFolder dir;
    ScopedUserPlace place(TPosReal{Currency::Parse("139.5").value(), Currency::Parse("35.0").value()});
    // Stations spread east and west of the place: 139.0 .. 140.1.
    QString text = "v5\n";
    for (int i = 0; i < 12; ++i)
        text += StationLine(i, 139.0 + 0.1 * i, 35.0) + "\n";
    TKyoshinListQueue pool;
    const TKyoshinListSet set = PrepareKyoshinQueue(WriteList(dir, text), kMapSize, pool);
    EXPECT_EQ(set.NearestSpotIndex[0], 5);
    for (int k = 1; k < 8; ++k) {
        const int idx = set.NearestSpotIndex[std::size_t(k)];
        EXPECT_LE(std::abs(idx - 5), (k + 1) / 2 + 1) << k;
    }
    // A list taken from the pool is sorted by rising distance, with the place's own station first
    // at distance 0.
    auto list = pool.Pop();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->front().Index, 5);
    EXPECT_EQ(list->front().Distance, 0);
    for (std::size_t i = 1; i < list->size(); ++i)
        EXPECT_LE(list->at(i - 1).Distance, list->at(i).Distance);
}

// With only two stations, the six remaining nearest slots hold −1, and the pool still gets all
// nine lists.
TEST(KyoshinPool, FewerThanEightStationsLeaveTheRestOfTheNearestEmpty)
{
    ScopedDataFolder dir;
    ScopedUserPlace place(TPosReal{});
    TKyoshinListQueue pool;
    const TKyoshinListSet set = PrepareKyoshinQueue(WriteList(dir, "v5\n" + StationLine(0, 139, 35) + "\n" + StationLine(1, 140, 35)), kMapSize, pool);
    EXPECT_TRUE(set.Loaded);
    EXPECT_EQ(set.NearestSpotIndex, (std::array<int, 8>{0, 1, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(pool.Count(), 9u);
}

// Neither a missing file nor a v4 header adds anything to the pool.
TEST(KyoshinPool, MissingFileOrBadHeaderFillsNothing)
{
    ScopedDataFolder dir;
    TKyoshinListQueue pool;
    EXPECT_FALSE(PrepareKyoshinQueue(dir.File("none.dat"), kMapSize, pool).Loaded);
    EXPECT_FALSE(PrepareKyoshinQueue(WriteList(dir, "v4\n" + StationLine(0, 139, 35)), kMapSize, pool).Loaded);
    EXPECT_EQ(pool.Count(), 0u);
}

// Every shipped station, placed with the version 3 spot, must fall on the 352 x 400 picture. Its
// trace index must be 0–99 and its area code 10–91. Exactly 17 stations are shifted down as
// southern ones.
TEST(ShippedStations, LoadCleanlyAndLieOnThePicture)
{
    const QByteArray bytes = ReadFile(SourceDir() + "/data/Kansokuten.dat");
    const TKansokutenParse p = ParseKansokuten(bytes, kMapSize);
    ASSERT_TRUE(p.HeaderOk);
    EXPECT_TRUE(p.Problems.isEmpty()) << qPrintable(p.Problems.join('\n'));
    EXPECT_GT(p.Stations.size(), 1500u);
    int south = 0;
    for (const TKyoshinRec& r : p.Stations) {
        const TPos s = MonitorSpot(r, 3);
        EXPECT_TRUE(s.X >= 0 && s.X < 352 && s.Y >= 0 && s.Y < 400) << qPrintable(r.Name);
        EXPECT_TRUE(r.Trace64Index >= 0 && r.Trace64Index <= 99) << qPrintable(r.Name);
        EXPECT_TRUE(r.PrefCode >= 10 && r.PrefCode <= 91) << qPrintable(r.Name);
        if (s.Y != r.OrgSpot.Y)
            ++south;
        // Naha's station sits at (105, 142) on today's pictures.
        if (r.Name == QStringLiteral("沖縄県/那覇")) {
            EXPECT_EQ(s, (TPos{105, 142}));
        }
    }
    EXPECT_EQ(south, 17);
}

// The position and centre tables must list the same 51 areas in the same order, with equal codes,
// names and pixel positions, from code 10 to code 91.
TEST(PrefTables, BothTablesHoldTheFiftyOneAreas)
{
    const auto pos = MakePrefList(PrefPosText(), TPosReal{});
    const auto centres = MakePrefCenterList(PrefCenterText());
    ASSERT_EQ(pos.size(), 51u);
    ASSERT_EQ(centres.size(), 51u);
    EXPECT_EQ(pos.front().Code, 10);
    EXPECT_EQ(pos.front().Name, QStringLiteral("北海道中部"));
    EXPECT_EQ(pos.front().LonLat.Lat.Raw(), 430620);
    EXPECT_EQ(pos.front().LonLat.Lng.Raw(), 1413543);
    EXPECT_EQ(pos.front().PosXY, (TPos{319, 39}));
    EXPECT_EQ(pos.front().Distance, 0);
    EXPECT_EQ(pos.back().Code, 91);
    for (std::size_t i = 0; i < pos.size(); ++i) {
        EXPECT_EQ(centres[i].Code, pos[i].Code);
        EXPECT_EQ(centres[i].Name, pos[i].Name);
        EXPECT_EQ(centres[i].Pos, pos[i].PosXY);
    }
}

// Measured from the place given here, area 35 has distance 0 and area 80 is about 1550 (within
// 30).
TEST(PrefTables, DistanceFromThePlaceAndBadLines)
{
    const TPosReal tokyo{Currency::Parse("139.6916").value(), Currency::Parse("35.6895").value()};
    const auto list = MakePrefList(PrefPosText(), tokyo);
    for (const TPrefPosRec& r : list) {
        if (r.Code == 35) {
            EXPECT_EQ(r.Distance, 0);
        } else if (r.Code == 80) {
            EXPECT_NEAR(r.Distance, 1550, 30);
        }
    }
    // Lines that do not parse, such as a free-text line or a non-numeric latitude, are dropped
    // along with empty lines, so two areas remain. The centre table likewise drops the three-field
    // line and the empty one.
    const auto some = MakePrefList("10,a,43.0,141.3,1,2\nbad line\n11,b,x,141,1,2\n\n12,c,44,142,3,4\n", TPosReal{});
    ASSERT_EQ(some.size(), 2u);
    EXPECT_EQ(some[1].Code, 12);
    EXPECT_EQ(MakePrefCenterList("10,a,1,2\n10,a,1\n\n11,b,3,4").size(), 2u);
}
