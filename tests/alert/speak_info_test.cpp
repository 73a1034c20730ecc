// What the speech says, clip by clip, in virtual time.

#include "alert/clip_names.h"
#include "alert/place_intensity.h"
#include "alert/speak_info.h"
#include "alert/virtual_player.h"
#include "virtual_time.h"

#include <QDir>
#include <climits>
#include <gtest/gtest.h>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

class TFakeMeasured : public IMeasuredIntensity {
public:
    std::optional<int> scale;
    std::optional<int> NearestScale(TDateTime) const override { return scale; }
};

class SpeakInfoTest : public ::testing::Test {
protected:
    void Make(int type, TVoiceSettings settings = {})
    {
        settings.Volume = -1000;
        m_engine = std::make_unique<TSpeakInfoEngine>(m_player, m_list, m_cdList, type, settings, &m_measured,
                                                      [this](const QStringList& clips, TDateTime) { m_announced << clips; });
        m_engine->Start(m_now);
    }
    // A report: origin 12:34:00, S wave at the place secondsLeft after m_now.
    TSpeakInfoRec Report(int ho, double secondsLeft, bool last = false, const QString& result = QStringLiteral("正常"))
    {
        TSpeakInfoRec r;
        r.Ho = ho;
        r.Last = last;
        r.OccurTime = m_origin;
        r.SWaveTime = SecondsUntil(m_now, m_origin) + secondsLeft;
        r.Magnitude = 6.6;
        r.Depth = 40;
        r.Shindo = Currency::FromDouble(4.8);
        r.Result = result;
        return r;
    }
    void Send(const TSpeakInfoRec& r) { m_list.Push(std::make_unique<TSpeakInfoRec>(r)); }
    // Drives the engine by its due times for ms milliseconds of virtual time.
    void Run(int64_t ms)
    {
        const TDateTime until = PlusMs(m_now, ms);
        for (int guard = 0; guard < 100000; ++guard) {
            m_engine->Tick(m_now);
            const TDateTime due = m_engine->NextDue(m_now);
            if (due == 0 || DateTimeToMSecs(due) > DateTimeToMSecs(until))
                break;
            m_now = DateTimeToMSecs(due) > DateTimeToMSecs(m_now) ? due : PlusMs(m_now, 1);
        }
        m_now = until;
        m_engine->Tick(m_now);
    }
    // The clips started so far, as names ("DetailedInfos/Intro"), and forgets them.
    QStringList Played()
    {
        QStringList out;
        const QString folder = SoundsFolder() + u'/';
        for (size_t i = m_seen; i < m_player.Started().size(); ++i) {
            QString p = m_player.Started()[i].path.mid(folder.size());
            p.chop(4);
            out << p;
        }
        m_seen = m_player.Started().size();
        return out;
    }
    std::vector<int> CountDownRequests()
    {
        std::vector<int> kinds;
        for (auto& r : m_cdList.TakeAll())
            kinds.push_back(r->Kind);
        return kinds;
    }

    TVirtualClipPlayer m_player;
    TSpeakInfoList m_list;
    TCountDownList m_cdList;
    TFakeMeasured m_measured;
    TDateTime m_origin = TestTime(12, 34, 0);
    TDateTime m_now = PlusMs(TestTime(12, 34, 0), 10000);
    std::unique_ptr<TSpeakInfoEngine> m_engine;
    QStringList m_announced;
    size_t m_seen = 0;
};

const QStringList kFirstInfo{"General/Beep2", "Hours/12", "Minutes/34", "AreaNames/288", "Depth2/40",
                             "DetailedInfos/Intro_1", "DetailedInfos/Magnitude", "Numbers/66"};

TEST_F(SpeakInfoTest, TypeAFirstReport)
{
    Make(TSpeakInfoEngine::TypeA);
    m_engine->EpiCenterCode = 288;
    Send(Report(1, 37));
    Run(30000);
    QStringList expected{"DetailedInfos/Intro", "Shindo/Shindo", "Numbers/48", "Seconds/40-"};
    expected << kFirstInfo << "Shindo/Shindo" << "Numbers/48";
    const QStringList played = Played();
    ASSERT_EQ(played.mid(0, expected.size()), expected);
    // The seconds left are those of the moment they are spoken.
    ASSERT_EQ(played.size(), expected.size() + 1);
    EXPECT_TRUE(played.last().startsWith(QStringLiteral("Seconds/")));
    EXPECT_NE(played.last(), QStringLiteral("Seconds/40-"));
    // The countdown is lowered once for the announcement and restored at its end.
    EXPECT_EQ(CountDownRequests(), (std::vector<int>{TCountDownRec::cdLower, TCountDownRec::cdRestore}));
    // The announcement was planned as played (apart from the last seconds).
    ASSERT_EQ(m_announced.size(), expected.size() + 1);
    EXPECT_EQ(m_announced.first(), QStringLiteral("DetailedInfos/Intro.ogg"));
}

TEST_F(SpeakInfoTest, TypeAFirstReportOutOfRange)
{
    Make(TSpeakInfoEngine::TypeA);
    m_engine->EpiCenterCode = 288;
    Send(Report(1, 37, false, QStringLiteral("震央距離異常")));
    Run(30000);
    QStringList expected{"DetailedInfos/Intro", "DetailedInfos/crDistanceNG"};
    expected << kFirstInfo << "DetailedInfos/crDistanceNG";
    EXPECT_EQ(Played(), expected);
}

TEST_F(SpeakInfoTest, TypeALaterReportsAndTheFinalOne)
{
    Make(TSpeakInfoEngine::TypeA);
    m_engine->EpiCenterCode = 350;
    auto r = Report(1, 100);
    Send(r);
    Run(30000);
    Played();
    r = Report(2, 60);
    r.Magnitude = 4.0;
    r.Depth = 0; // no depth clip of the first set
    Send(r);
    Run(15000);
    EXPECT_EQ(Played(), (QStringList{"General/Beep2", "DetailedInfos/EpiCenter", "AreaNames/350", "DetailedInfos/Magnitude",
                                     "Numbers/40", "Shindo/Shindo", "Numbers/48", "Seconds/60-"}));
    // Report 21 is not announced; the final report is, with its depth.
    Send(Report(21, 40));
    Run(5000);
    EXPECT_TRUE(Played().isEmpty());
    EXPECT_FALSE(m_engine->LastHoSpoken);
    Send(Report(22, 30, true));
    Run(15000);
    EXPECT_EQ(Played().mid(0, 4), (QStringList{"General/Beep2", "DetailedInfos/EpiCenter", "AreaNames/350", "Depth/40"}));
    EXPECT_TRUE(m_engine->LastHoSpoken);
}

TEST_F(SpeakInfoTest, TypeBSaysTheReportNumber)
{
    Make(TSpeakInfoEngine::TypeB);
    Send(Report(1, 100));
    Run(30000);
    // The introduction and the forecast, then report 1 again in full with its number.
    const QStringList first = Played();
    ASSERT_GE(first.size(), 6);
    EXPECT_EQ(first.mid(0, 5), (QStringList{"DetailedInfos/Intro", "Shindo/Shindo", "Numbers/48", "Seconds/100-", "General/Beep2"}));
    EXPECT_EQ(first[5], QStringLiteral("Hos/1"));
    Send(Report(20, 60));
    Run(15000);
    EXPECT_EQ(Played().mid(0, 2), (QStringList{"General/Beep2", "Hos/20"}));
    // Report 21 is announced after 20; after that nothing until the final report.
    Send(Report(21, 40));
    Run(15000);
    EXPECT_EQ(Played().mid(0, 2), (QStringList{"General/Beep2", "Hos/21"}));
    Send(Report(22, 30));
    Run(15000);
    EXPECT_TRUE(Played().isEmpty());
    Send(Report(23, 20, true));
    Run(15000);
    EXPECT_EQ(Played().mid(0, 2), (QStringList{"General/Beep2", "Hos/Last"}));
    EXPECT_TRUE(m_engine->LastHoSpoken);
}

TEST_F(SpeakInfoTest, WarningEndsTheSequenceAtTheNextClipAndIsAnnounced)
{
    TVoiceSettings s;
    s.AreaCode = QStringLiteral("350");
    Make(TSpeakInfoEngine::TypeA, s);
    Send(Report(1, 100));
    Run(1000); // inside the introduction
    m_engine->SetAlarmed();
    Run(30000);
    const QStringList played = Played();
    ASSERT_GE(played.size(), 4);
    EXPECT_EQ(played[0], QStringLiteral("DetailedInfos/Intro"));
    EXPECT_EQ(played.mid(1, 4), (QStringList{"AreaNames/350", "DetailedInfos/Alarm", "DetailedInfos/Magnitude", "Numbers/66"}));
    EXPECT_EQ(played.mid(5, 2), (QStringList{"Shindo/Shindo", "Numbers/48"}));
    EXPECT_TRUE(played.value(7).startsWith(QStringLiteral("Seconds/")));
    // Lowered for the first sequence, restored when it broke off; lowered and restored for the warning.
    EXPECT_EQ(CountDownRequests(), (std::vector<int>{1, 2, 1, 2}));
}

TEST_F(SpeakInfoTest, AnAreaCodeThatIsNotThreeDigitsNamesNoClip)
{
    TVoiceSettings s;
    s.AreaCode = QStringLiteral("35");
    Make(TSpeakInfoEngine::Silent, s);
    Send(Report(1, 100));
    m_engine->SetAlarmed();
    Run(20000);
    EXPECT_EQ(Played().mid(0, 2), (QStringList{"DetailedInfos/Alarm", "DetailedInfos/Magnitude"}));
}

TEST_F(SpeakInfoTest, SilentStyleSpeaksOnlyWarningsAndTheCancellation)
{
    Make(TSpeakInfoEngine::Silent);
    Send(Report(1, 100));
    Run(10000);
    Send(Report(2, 90, true));
    Run(10000);
    EXPECT_TRUE(Played().isEmpty());
    m_engine->SetCanceled();
    Run(10000);
    EXPECT_EQ(Played(), QStringList{"DetailedInfos/Canceled"});
    EXPECT_TRUE(m_engine->Ended());
    EXPECT_EQ(m_engine->NextDue(m_now), 0);
}

TEST_F(SpeakInfoTest, TerminateEndsAtOnce)
{
    Make(TSpeakInfoEngine::TypeA);
    Send(Report(1, 100));
    Run(500);
    EXPECT_TRUE(m_player.Playing(m_now));
    m_engine->Terminate();
    m_engine->SetCanceled();
    EXPECT_FALSE(m_engine->Tick(m_now));
    EXPECT_FALSE(m_player.Playing(m_now));
    Run(5000);
    EXPECT_EQ(Played(), QStringList{"DetailedInfos/Intro"});
}

TEST_F(SpeakInfoTest, ShindoKaikyuSpeaksTheClass)
{
    TVoiceSettings s;
    s.ShindoKaikyu = true;
    Make(TSpeakInfoEngine::TypeA, s);
    Send(Report(1, 100));
    Run(8000);
    EXPECT_EQ(Played().mid(0, 3), (QStringList{"DetailedInfos/Intro", "Shindo/Shindo_5-", "Seconds/100-"}));
}

TEST_F(SpeakInfoTest, MeasuredIntensityRemindersAfterTheArrival)
{
    Make(TSpeakInfoEngine::TypeA);
    Send(Report(1, 40));
    Run(20000);
    Send(Report(2, 20, true));
    Run(20000);
    EXPECT_TRUE(m_engine->LastHoSpoken);
    Played();
    // The S wave arrived; no reading (unknown, stale or 255 gives none): nothing is said.
    Run(15000);
    EXPECT_TRUE(Played().isEmpty());
    m_measured.scale = 62; // intensity 3.2
    Run(30000);
    EXPECT_EQ(Played(), (QStringList{"Shindo/CPShindo_3", "Shindo/CPShindo_3", "Shindo/CPShindo_3"}));
    // One per 10-second period, 3 to 4.5 seconds into it (after the 300-ms pause).
    const TDateTime arrival = AddSec(40 + 10, m_origin); // report 2: 20 s left, 20 s after the first
    const auto& started = m_player.Started();
    for (size_t i = started.size() - 3; i < started.size(); ++i) {
        const double since = -SecondsUntil(arrival, started[i].at);
        const double into = since - 10.0 * std::floor(since / 10.0);
        EXPECT_GE(into, 2.8) << since;
        EXPECT_LE(into, 4.8) << since;
    }
    // Each announcement lowers and restores the countdown.
    const auto requests = CountDownRequests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(std::vector<int>(requests.end() - 2, requests.end()), (std::vector<int>{1, 2}));
}

TEST_F(SpeakInfoTest, AMissingClipIsSkippedAndTheSequenceGoesOn)
{
    Make(TSpeakInfoEngine::TypeA);
    m_engine->EpiCenterCode = 5; // no clip for region 005
    auto r = Report(1, 100);
    r.Magnitude = 12.0; // no number clip for 120
    Send(r);
    Run(30000);
    const QStringList played = Played();
    EXPECT_FALSE(played.contains(QStringLiteral("AreaNames/005")));
    EXPECT_TRUE(played.contains(QStringLiteral("DetailedInfos/Intro_1")));
    EXPECT_EQ(played.mid(played.indexOf(QStringLiteral("DetailedInfos/Magnitude")), 2),
              (QStringList{"DetailedInfos/Magnitude", "Shindo/Shindo"}));
}

} // namespace

// The reading the reminders speak: slot 0 of the real-time intensity thread's place reading,
// only while fresh and only a real reading.
TEST(PlaceIntensity, SpeaksOnlyAFreshRealReading)
{
    TDateTime now = 0;
    ASSERT_TRUE(TryEncodeDateTime(DateTimeParts{2024, 1, 1, 16, 10, 30, 0}, now));
    struct Case {
        const char* what;
        uint8_t scale;
        int ageMs;   // INT_MIN: never read
        std::optional<int> expected;
    } cases[] = {
        {"just read", 62, 400, 62},
        {"three seconds old", 45, TPlaceIntensity::kFreshMs, 45},
        {"stale", 62, TPlaceIntensity::kFreshMs + 1, std::nullopt},
        {"no reading in the slot", NoScale, 400, std::nullopt},
        {"never read", 62, INT_MIN, std::nullopt},
        {"read after now (clock stepped back)", 62, -(TPlaceIntensity::kFreshMs + 500), std::nullopt},
    };
    for (const Case& c : cases) {
        TCPKyoshinInfo info;
        info[0].Scale = c.scale;
        info[0].ReadAt = c.ageMs == INT_MIN ? 0 : MSecsToDateTime(DateTimeToMSecs(now) - c.ageMs);
        info[1].Scale = 80; // the second-nearest station is never the one spoken
        info[1].ReadAt = now;
        const TPlaceIntensity place([info] { return info; });
        EXPECT_EQ(place.NearestScale(now), c.expected) << c.what;
    }
}
