// The fetch threads against the monitor stand-in on loopback: every second's picture read and
// handed out shortly after its publication, the faults of a site, the user's place.

#include "fetch/fetch_test_support.h"

#include "core/globals.h"
#include "monitor/kyoshin_fetch.h"
#include "monitor/publication.h"
#include "platform/message.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace fetchtest;

namespace {

// The message number targets post to TCounter; other message events are left to QObject.
constexpr uint32_t kTestMsg = WM_USER + 3;

// Listener callbacks come from fetch threads, so every member is read and written under m_mutex.
// Sorted, SameTime and LastSize describe only the latest list.
class TListRecorder : public IKyoshinListener {
public:
    void KyoshinListReady(const TKyoshinList& list, const TKyoshinCycle& cycle) override
    {
        std::lock_guard lock(m_mutex);
        m_cycles.push_back(cycle);
        m_lastSize = int(list.size());
        // is_sorted uses a strict less-than, so equal indices still count as sorted.
        m_sorted = std::is_sorted(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.Index < b.Index; });
        // Every station entry must carry the cycle's picture time and kind. An empty list passes.
        m_sameTime = std::all_of(list.begin(), list.end(), [&](const auto& r) { return r.Time == cycle.ImageTime && r.Kind == cycle.Kind; });
    }
    void KyoshinDiagnosticLine(const QString& line) override
    {
        std::lock_guard lock(m_mutex);
        m_lines << line;
    }
    // Returns a copy, so tests can inspect it while fetch threads keep appending.
    std::vector<TKyoshinCycle> Cycles()
    {
        std::lock_guard lock(m_mutex);
        return m_cycles;
    }
    QStringList Lines()
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    bool Sorted() { std::lock_guard lock(m_mutex); return m_sorted; }
    bool SameTime() { std::lock_guard lock(m_mutex); return m_sameTime; }
    int LastSize() { std::lock_guard lock(m_mutex); return m_lastSize; }

private:
    std::mutex m_mutex;
    std::vector<TKyoshinCycle> m_cycles;
    QStringList m_lines;
    int m_lastSize = 0;
    bool m_sorted = false, m_sameTime = false;
};

class TCounter : public QObject {
public:
    int Count = 0;
    bool event(QEvent* e) override
    {
        // Only a message event carrying kTestMsg is counted and accepted.
        if (const TMessageEvent* m = TMessageEvent::From(e); m && m->Msg() == kTestMsg) {
            ++Count;
            return true;
        }
        return QObject::event(e);
    }
};

class KyoshinFetchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The place: Sendai, near the scenario's epicentre.
        TUserPlace place;
        place.Pos = TPosReal{Currency::FromDouble(140.87), Currency::FromDouble(38.26)};
        SetUserPlace(place);
        s_server = StartKmoni(-50).release();
        s_set = new TKyoshinListSet(PrepareKyoshinQueue2(TPos{480, 485}, s_pool));
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
        delete s_set;
        // Resets the place so later suites do not inherit it.
        SetUserPlace(TUserPlace{});
    }
    void SetUp() override
    {
        ASSERT_NE(s_server, nullptr);
        ASSERT_TRUE(s_set->Loaded);
        SetKyoshinSites(s_server->SiteRecords());
        // The delays the time control would measure: the configured ones plus the jitter.
        for (int site = 0; site < 3; ++site)
            SetSiteTimeDiffer(site, MSecsToDateTime(int64_t((kDelays[site] + kJitter) * 1000)));
        // A popped list is copied into m_stations and a fresh copy pushed back, so the pool count
        // TearDown checks stays unchanged.
        m_stations = *s_pool.Pop();
        s_pool.Push(std::make_unique<TKyoshinList>(m_stations));
    }
    void TearDown() override
    {
        s_server->SetFault(TKmoniFault::None);
        ResetSiteTimeDiffer();
        // Every list is back: none was lost on any path.
        EXPECT_EQ(int(s_pool.Count()), KyoshinListPoolSize);
    }
    // Returns what a consumer holds to the pool.
    static void Drain(TKyoshinListTarget& target)
    {
        // TakeAll empties the consumer's queue; pushing each list back keeps the pool count check
        // in TearDown.
        for (auto& list : target.Queue().TakeAll())
            s_pool.Push(std::move(list));
    }
    static bool WaitStats(const TKyoshinFetcher& f, const std::function<bool(const TKyoshinFetchStats&)>& cond, int ms)
    {
        return testsupport::WaitFor([&] { return cond(f.Stats()); }, ms);
    }

    static TKmoniServer* s_server;
    // Shared by every fetcher in the suite. Any list left in a queue must be pushed back before
    // TearDown.
    static TKyoshinListQueue s_pool;
    static TKyoshinListSet* s_set;
    TKyoshinList m_stations;
};
TKmoniServer* KyoshinFetchTest::s_server = nullptr;
TKyoshinListQueue KyoshinFetchTest::s_pool;
TKyoshinListSet* KyoshinFetchTest::s_set = nullptr;

// Three fetchers run together: user (jma_s, default settings), old (acmap_s, version 2) and detect
// (TKyoshin2), each checked through its own recorder.
TEST_F(KyoshinFetchTest, EverySecondReadAndHandedOutJustAfterPublication)
{
    TCounter receiver;
    // Judging by the counts asserted below, display (third argument 1) ends up holding two lists
    // and detector (0) one.
    TKyoshinListTarget display(&receiver, kTestMsg, 1);
    TKyoshinListTarget detector(nullptr, 0, 0);
    TKyoshinListTarget unwanted(&receiver, kTestMsg, 1);
    // A target that is not wanted must end with an empty queue.
    unwanted.SetWanted(false);
    TKyoshinListQueue windowQueue; // a queue the window owns, shared by two fetchers
    // Two targets over one queue, each fed by a different fetcher; both kinds, jma_s and
    // acmap_s_C, are expected in it.
    TKyoshinListTarget shared1(windowQueue, nullptr, 0, 3), shared2(windowQueue, nullptr, 0, 3);
    TListRecorder v3, v2, analysis;

    TKyoshin user(jma_s, TKyoshinFetchSettings{}, m_stations, s_pool);
    user.AddTarget(&display);
    user.AddTarget(&unwanted);
    user.AddTarget(&shared1);
    user.AddListener(&v3);
    TKyoshinFetchSettings version2;
    version2.KyoshinVersion = 2;
    TKyoshin old(acmap_s, version2, m_stations, s_pool);
    old.AddListener(&v2);
    TKyoshin2 detect(TKyoshinFetchSettings{}, m_stations, s_pool);
    detect.AddTarget(&detector);
    detect.AddTarget(&shared2);
    detect.AddListener(&analysis);
    for (TKyoshinFetcher* f : {static_cast<TKyoshinFetcher*>(&user), static_cast<TKyoshinFetcher*>(&old), static_cast<TKyoshinFetcher*>(&detect)}) {
        f->SetEnabled(true);
        f->Start();
    }
    // qWaitFor spins the event loop, which is what delivers the posted messages to receiver.
    ASSERT_TRUE(QTest::qWaitFor([&] { return v3.Cycles().size() >= 3 && v2.Cycles().size() >= 2 && analysis.Cycles().size() >= 3; }, 8000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return receiver.Count >= 3; }, 1000));
    // Stopping first keeps the recorded cycles from changing during the checks.
    user.Stop();
    old.Stop();
    detect.Stop();

    for (TListRecorder* r : {&v3, &v2, &analysis}) {
        const auto cycles = r->Cycles();
        for (std::size_t i = 0; i < cycles.size(); ++i) {
            const TKyoshinCycle& c = cycles[i];
            SCOPED_TRACE(FormatDateTime(QStringLiteral("hh:nn:ss"), c.ImageTime).toStdString());
            const TDateTime published = s_server->PublicationTime(c.Site, c.ImageTime);
            const int64_t afterMs = DateTimeToMSecs(c.QueuedAt) - DateTimeToMSecs(published);
            EXPECT_GE(afterMs, 0);
            EXPECT_LT(afterMs, 600) << "scheduled by the measured delay";
            EXPECT_EQ(c.Requests, 1);
            EXPECT_GT(c.Valid, 500);
            EXPECT_EQ(c.Total, int(m_stations.size()));
            if (i > 0) {
                // Consecutive pictures are one second apart, or two for the version-2 fetcher.
                EXPECT_EQ(DateTimeToUnixWall(c.ImageTime) - DateTimeToUnixWall(cycles[i - 1].ImageTime), r == &v2 ? 2 : 1);
            }
        }
        EXPECT_TRUE(r->Sorted());
        EXPECT_TRUE(r->SameTime());
    }
    EXPECT_EQ(v3.Cycles().front().Site, 2);
    EXPECT_EQ(v3.Cycles().front().Kind, jma_s);
    EXPECT_EQ(analysis.Cycles().front().Kind, acmap_s_C);
    EXPECT_EQ(DateTimeToUnixWall(v2.Cycles().front().ImageTime) % 2, 0) << "version 2: even seconds";
    EXPECT_LE(v2.Cycles().front().Site, 1);
    // The user fetcher logs exactly one "<kind>:<valid>/<total>" line; the analysis fetcher logs
    // none.
    EXPECT_EQ(v3.Lines(), QStringList{QStringLiteral("jma_s:%1/%2").arg(v3.Cycles().front().Valid).arg(m_stations.size())});
    EXPECT_TRUE(analysis.Lines().isEmpty());

    // A window queue keeps the newest and at most one older list; the detector's only the newest.
    EXPECT_EQ(display.Queue().Count(), 2u);
    EXPECT_EQ(detector.Queue().Count(), 1u);
    EXPECT_EQ(unwanted.Queue().Count(), 0u);
    std::set<int> kinds;
    for (auto& list : windowQueue.TakeAll()) {
        kinds.insert(list->front().Kind);
        s_pool.Push(std::move(list));
    }
    EXPECT_EQ(kinds, (std::set<int>{jma_s, acmap_s_C}));
    auto held = display.Queue().TakeAll();
    // The newest list the display holds is the picture of the last recorded cycle.
    EXPECT_EQ(held.back()->front().Time, v3.Cycles().back().ImageTime);
    for (auto& list : held)
        s_pool.Push(std::move(list));
    const auto stats = user.Stats();
    EXPECT_EQ(stats.Failures, 0);
    // Every success produced one recorded cycle.
    EXPECT_EQ(stats.Successes, int64_t(v3.Cycles().size()));
    Drain(display);
    Drain(detector);
}

TEST_F(KyoshinFetchTest, APictureAskedForEarlyIsAskedAgainWithinItsSecond)
{
    // The delay in use is 40 ms short of the site's (a measurement taken before a change): the
    // first request of every second finds nothing yet (404), the second or third finds the
    // picture, the second is no failure and the site is asked at most three times.
    SetSiteTimeDiffer(2, MSecsToDateTime(int64_t(kDelays[2] * 1000) - 40));
    TListRecorder recorder;
    TKyoshinFetchSettings settings; // LoopCount 8, LoopWait 100, SafetyDelay 20
    TKyoshin user(acmap_s, settings, m_stations, s_pool);
    user.AddListener(&recorder);
    user.SetEnabled(true);
    user.Start();
    ASSERT_TRUE(testsupport::WaitFor([&] { return recorder.Cycles().size() >= 3; }, 8000));
    user.Stop();
    for (const TKyoshinCycle& c : recorder.Cycles()) {
        SCOPED_TRACE(FormatDateTime(QStringLiteral("hh:nn:ss"), c.ImageTime).toStdString());
        // The first request of each second comes too early, so at least two are needed, capped at
        // kMaxRequestsPerSecond.
        EXPECT_GE(c.Requests, 2);
        EXPECT_LE(c.Requests, kMaxRequestsPerSecond);
        const TDateTime published = s_server->PublicationTime(c.Site, c.ImageTime);
        EXPECT_GE(DateTimeToMSecs(c.FetchedAt), DateTimeToMSecs(published));
        // Fetched after publication, yet less than 1000 ms after the picture's own time.
        EXPECT_LT(DateTimeToMSecs(c.FetchedAt) - DateTimeToMSecs(c.ImageTime), 1000) << "within its second";
    }
    const TKyoshinFetchStats s = user.Stats();
    EXPECT_EQ(s.Failures, 0);
    // Each request that did not succeed is counted as a miss, none as a failure.
    EXPECT_EQ(s.Misses, s.Requests - s.Successes);
}

TEST_F(KyoshinFetchTest, TheKindFollowsTheUsersChoice)
{
    TListRecorder recorder;
    TKyoshin user(acmap_s, TKyoshinFetchSettings{}, m_stations, s_pool);
    user.AddListener(&recorder);
    user.SetEnabled(true);
    user.Start();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !recorder.Cycles().empty(); }, 5000));
    user.SetUserKind(vcmap_s);
    // back() is non-empty because the wait above saw a cycle.
    ASSERT_TRUE(testsupport::WaitFor([&] { return recorder.Cycles().back().Kind == vcmap_s; }, 5000));
    user.Stop();
    EXPECT_EQ(user.Kind(), vcmap_s);
}

// Expected request counts follow QuickSettings: 3 attempts for NotFound and Tiny, 1 for the rest.
// Only WrongSize and ManyGrey are refused, and only Reset recreates.
TEST_F(KyoshinFetchTest, AFailingSiteFailsItsSecondsAndPausesTheOthersGoOn)
{
    struct Case {
        TKmoniFault fault;
        int requestsPerSecond; // 0: not checked
        bool refused;
        bool recreated;
    } cases[] = {
        {TKmoniFault::NotFound, 3, false, false},
        {TKmoniFault::Tiny, 3, false, false},
        {TKmoniFault::ServerError, 1, false, false},
        {TKmoniFault::Slow, 1, false, false},
        {TKmoniFault::WrongSize, 1, true, false},
        {TKmoniFault::ManyGrey, 1, true, false},
        {TKmoniFault::Reset, 1, false, true},
        {TKmoniFault::Down, 1, false, false},
    };
    TListRecorder others;
    TKyoshinFetchSettings version2 = QuickSettings();
    version2.KyoshinVersion = 2;
    // Version 2 was seen using site 0 or 1 in the first test, so faults set on site 2 should not
    // reach this fetcher.
    TKyoshin working(acmap_s, version2, m_stations, s_pool);
    working.AddListener(&others);
    working.SetEnabled(true);
    working.Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(KmoniFaultName(c.fault).toStdString());
        s_server->SetFault(c.fault, 2);
        TKyoshinListTarget display(nullptr, 0, 1);
        // A jma_s fetcher, the kind seen using site 2, is rebuilt for each fault.
        TKyoshin failing(jma_s, QuickSettings(), m_stations, s_pool);
        failing.AddTarget(&display);
        failing.SetEnabled(true);
        failing.Start();
        // Two failed seconds in a row (MaxErrorCount) pause the thread; a reset pauses at once.
        ASSERT_TRUE(WaitStats(failing, [&](const auto& s) { return s.Pauses >= 1 && (c.recreated || s.Failures >= 2); }, 8000));
        failing.Stop();
        const TKyoshinFetchStats s = failing.Stats();
        EXPECT_EQ(s.Successes, 0);
        EXPECT_FALSE(s.LastError.isEmpty());
        if (c.requestsPerSecond) {
            // Failures times the attempts per second, e.g. 2 failures × 3 = 6 requests for
            // NotFound.
            EXPECT_EQ(s.Requests, s.Failures * c.requestsPerSecond) << "LoopCount attempts per picture";
        }
        EXPECT_EQ(s.Refused > 0, c.refused);
        EXPECT_EQ(s.Recreates > 0, c.recreated);
        // Nothing from a failing site reaches the display queue.
        EXPECT_EQ(display.Queue().Count(), 0u);
        s_server->SetFault(TKmoniFault::None, 2);
    }
    working.Stop();
    const TKyoshinFetchStats w = working.Stats();
    // Meanwhile the other fetcher keeps succeeding: at least 4 pictures, no failures.
    EXPECT_GE(w.Successes, 4);
    EXPECT_EQ(w.Failures, 0);
}

TEST_F(KyoshinFetchTest, ADisabledFetcherFetchesNothing)
{
    // Started without SetEnabled: neither fetcher sends any request in 1.5 s, and enabling one
    // makes it succeed.
    TKyoshin display(jma_s, QuickSettings(), m_stations, s_pool);
    TKyoshin2 analysis(QuickSettings(), m_stations, s_pool);
    display.Start();
    analysis.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(display.Stats().Requests, 0);
    EXPECT_EQ(analysis.Stats().Requests, 0);
    analysis.SetEnabled(true);
    ASSERT_TRUE(WaitStats(analysis, [](const auto& s) { return s.Successes >= 1; }, 4000));
}

TEST_F(KyoshinFetchTest, TheUsersPlaceShakesOnOnePictureAndCalmsOnTwoQuietOnes)
{
    // The scenario began 50 s ago: Sendai shakes now and was quiet two minutes ago.
    TListRecorder recorder;
    // NearestSpotIndex tells this fetcher which stations decide PlaceShaking.
    TKyoshin place(jma_s_B, QuickSettings(), m_stations, s_pool, s_set->NearestSpotIndex);
    place.AddListener(&recorder);
    auto cyclesNow = [&] { return recorder.Cycles().size(); };
    auto waitCycles = [&](std::size_t n) { return testsupport::WaitFor([&] { return cyclesNow() >= n; }, 8000); };

    // Pictures come from 120000 ms back; SetRewind(0) returns to live pictures.
    place.SetRewind(MSecsToDateTime(120000));
    place.SetEnabled(true);
    place.Start();
    ASSERT_TRUE(waitCycles(2));
    EXPECT_FALSE(recorder.Cycles().back().PlaceShaking);
    EXPECT_FALSE(KMStateInSpot());

    place.SetRewind(0);
    std::size_t n = cyclesNow();
    // Waits for a new cycle whose picture lies within 10 s of now, that is, a live one.
    ASSERT_TRUE(testsupport::WaitFor([&] { return cyclesNow() > n && recorder.Cycles().back().ImageTime > JstNow() - MSecsToDateTime(10000); }, 8000));
    EXPECT_TRUE(recorder.Cycles().back().PlaceShaking);
    EXPECT_TRUE(KMStateInSpot());
    const TCPKyoshinInfo info = CPKyoshinInfo();
    // The two slots hold the nearest stations with a reading, nearest first.
    std::vector<QString> expected;
    for (int index : s_set->NearestSpotIndex) {
        const auto it = std::find_if(m_stations.begin(), m_stations.end(), [&](const auto& r) { return r.Index == index; });
        ASSERT_NE(it, m_stations.end());
        // A scale of 99 or less counts as a reading; the first two in NearestSpotIndex order are
        // kept.
        if (expected.size() < 2 && s_server->Model().StationScale(index, jma_s, recorder.Cycles().back().ImageTime) <= 99)
            expected.push_back(it->Name);
    }
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(info[0].Name, expected[0]);
    EXPECT_EQ(info[1].Name, expected[1]);
    EXPECT_GT(info[0].Scale, 30);

    // Back to a quiet picture: one quiet picture keeps the state, the second clears it.
    place.SetRewind(MSecsToDateTime(120000));
    n = cyclesNow();
    ASSERT_TRUE(waitCycles(n + 1));
    ASSERT_TRUE(waitCycles(n + 2));
    place.Stop();
    const auto all = recorder.Cycles();
    // Find the first rewound picture after the live ones.
    std::size_t k = 0;
    // k ends at the last step where picture time went backwards, the switch from live to rewound
    // pictures.
    for (std::size_t i = 1; i < all.size(); ++i)
        if (all[i].ImageTime < all[i - 1].ImageTime) {
            k = i;
        }
    ASSERT_GT(k, 0u);
    ASSERT_LT(k + 1, all.size());
    EXPECT_TRUE(all[k - 1].PlaceShaking);
    EXPECT_TRUE(all[k].PlaceShaking) << "one quiet picture after a shaking one keeps the state";
    EXPECT_FALSE(all[k + 1].PlaceShaking) << "the second quiet picture clears it";
    EXPECT_FALSE(KMStateInSpot());
}

} // namespace
