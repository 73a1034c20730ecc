// The countdown's timing rules in virtual time.

#include "alert/clip_names.h"
#include "alert/count_down.h"
#include "alert/virtual_player.h"
#include "virtual_time.h"

#include <gtest/gtest.h>

namespace {

struct Mark {
    int mark;
    double secondsBefore; // seconds before the arrival when its clip started
    bool operator==(const Mark&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Mark& m) { return os << "{" << m.mark << ", " << m.secondsBefore << "}"; }

class CountDownTest : public ::testing::Test {
protected:
    CountDownTest()
        : m_engine(m_player, m_list, Settings(), [this](int mark, const QString&, TDateTime now) {
              m_marks.push_back({mark, SecondsUntil(m_reach, now)});
          })
    {
    }
    static TVoiceSettings Settings()
    {
        TVoiceSettings s;
        s.Volume = -1000;
        s.MuteValue = 1500;
        return s;
    }
    // A new arrival secondsLeft from now (the origin at now).
    void Arrival(double secondsLeft, bool enabled = true)
    {
        m_list.Push(std::make_unique<TCountDownRec>(TCountDownRec{TCountDownRec::cdNewTime, enabled, m_now, secondsLeft}));
        m_reach = AddSec(secondsLeft, m_now);
    }
    // Ticks every millisecond for ms milliseconds.
    void Run(int64_t ms)
    {
        for (int64_t i = 0; i < ms; ++i) {
            m_engine.Tick(m_now);
            m_now = PlusMs(m_now, 1);
        }
    }
    // Ticks only when the engine says something is due, until `until`.
    void RunByNextDue(TDateTime until)
    {
        for (int guard = 0; guard < 100000; ++guard) {
            m_engine.Tick(m_now);
            const TDateTime due = m_engine.NextDue(m_now);
            if (due == 0 || DateTimeToMSecs(due) > DateTimeToMSecs(until))
                break;
            ASSERT_GT(DateTimeToMSecs(due) + 1, DateTimeToMSecs(m_now)) << "due in the past";
            m_now = DateTimeToMSecs(due) > DateTimeToMSecs(m_now) ? due : PlusMs(m_now, 1);
        }
        m_now = until;
    }

    TVirtualClipPlayer m_player;
    TCountDownList m_list;
    TDateTime m_now = TestTime(12, 0, 0);
    TDateTime m_reach = 0;
    std::vector<Mark> m_marks;
    TCountDownEngine m_engine;
};

TEST_F(CountDownTest, MarksStartFourSecondsEarlyGoingDownOnce)
{
    m_engine.Start(m_now);
    Arrival(64.05);
    Run(64050 + 130000);
    ASSERT_GE(m_marks.size(), 2u);
    // "60" at once (64.05 s left), "50" between 54.0 and 54.1 s before the arrival.
    EXPECT_EQ(m_marks[0], (Mark{60, 64.05}));
    EXPECT_EQ(m_marks[1].mark, 50);
    EXPECT_GE(m_marks[1].secondsBefore, 54.0);
    EXPECT_LE(m_marks[1].secondsBefore, 54.1);
    std::vector<int> order;
    for (const Mark& m : m_marks) {
        order.push_back(m.mark);
        EXPECT_GE(m.secondsBefore, m.mark + 4.0) << m.mark;
        EXPECT_LE(m.secondsBefore, m.mark + 4.1) << m.mark;
    }
    std::vector<int> expected;
    for (int mark = 60; mark >= -120; mark -= 10)
        expected.push_back(mark);
    EXPECT_EQ(order, expected);
    // The last mark, -120, at 116.0 to 115.9 s after the arrival.
    EXPECT_GE(m_marks.back().secondsBefore, -116.0);
    EXPECT_LE(m_marks.back().secondsBefore, -115.9);
}

TEST_F(CountDownTest, NothingBefore124SecondsAndAfterMinus120)
{
    m_engine.Start(m_now);
    Arrival(200);
    Run(75800); // 124.2 s left
    EXPECT_TRUE(m_marks.empty());
    Run(200);
    ASSERT_EQ(m_marks.size(), 1u);
    EXPECT_EQ(m_marks[0].mark, 120);
    EXPECT_GE(m_marks[0].secondsBefore, 124.0);
    EXPECT_LT(m_marks[0].secondsBefore, 124.1);

    m_marks.clear();
    TCountDownList list;
    TVirtualClipPlayer player;
    std::vector<int> late;
    TCountDownEngine after(player, list, Settings(), [&](int mark, const QString&, TDateTime) { late.push_back(mark); });
    after.Start(m_now);
    list.Push(std::make_unique<TCountDownRec>(TCountDownRec{TCountDownRec::cdNewTime, true, AddSec(0, m_now), 0}));
    // Started 115.5 s after the arrival: only -120 is left; from 120 s after it nothing.
    TDateTime t = PlusMs(m_now, 115500);
    for (int i = 0; i < 10000; ++i, t = PlusMs(t, 1))
        after.Tick(t);
    EXPECT_EQ(late, (std::vector<int>{-120}));
}

TEST_F(CountDownTest, DisabledEntrySilencesUntilEnabledAgain)
{
    const TDateTime origin = m_now;
    m_engine.Start(m_now);
    Arrival(64.05, false);
    Run(30000); // 34.05 s left: marks 60, 50 and 40 passed in silence
    EXPECT_TRUE(m_marks.empty());
    m_list.Push(std::make_unique<TCountDownRec>(TCountDownRec{TCountDownRec::cdNewTime, true, origin, 64.05}));
    Run(100);
    ASSERT_EQ(m_marks.size(), 1u);
    EXPECT_EQ(m_marks[0].mark, 30);
}

TEST_F(CountDownTest, ALaterArrivalDoesNotRepeatMarks)
{
    m_engine.Start(m_now);
    Arrival(64.05);
    Run(15000); // 60 and 50 announced; 49.05 s left
    // A later report puts the arrival 64.05 s from now again.
    Arrival(64.05);
    Run(25000);
    std::vector<int> order;
    for (const Mark& m : m_marks)
        order.push_back(m.mark);
    EXPECT_EQ(order, (std::vector<int>{60, 50, 40}));
    EXPECT_GE(m_marks[2].secondsBefore, 44.0);
}

TEST_F(CountDownTest, VolumeRequestsAndTheSilenceLoop)
{
    m_engine.Start(m_now);
    m_list.Push(std::make_unique<TCountDownRec>(TCountDownRec{TCountDownRec::cdLower}));
    m_list.Push(std::make_unique<TCountDownRec>(TCountDownRec{TCountDownRec::cdRestore}));
    Run(2);
    EXPECT_EQ(m_player.Volumes(), (std::vector<int>{-1000, -2500, -1000}));

    Arrival(14.05);
    Run(16000);
    const auto& started = m_player.Started();
    ASSERT_GE(started.size(), 3u);
    EXPECT_TRUE(started[0].path.endsWith(QStringLiteral("Sounds/Silence2.ogg")));
    EXPECT_TRUE(started[0].loop);
    EXPECT_TRUE(started[1].path.endsWith(QStringLiteral("Sounds/CountDown/10.ogg")));
    EXPECT_FALSE(started[1].loop);
    // After the mark's clip the silence loop plays again.
    EXPECT_TRUE(started[2].path.endsWith(QStringLiteral("Sounds/Silence2.ogg")));
    EXPECT_TRUE(started[2].loop);
    EXPECT_GE(DateTimeToMSecs(started[2].at) - DateTimeToMSecs(started[1].at),
              int64_t(ClipSeconds(started[1].path) * 1000) - 1);
}

// A player that cannot play the silence loop (a broken file, a device gone): the loop is
// tried again after growing pauses, not at every millisecond, and the marks still play.
TEST(CountDownSilence, ALoopThatCannotPlayIsRetriedWithGrowingPauses)
{
    class TNoSilence : public TVirtualClipPlayer {
    public:
        std::vector<TDateTime> tries;
        bool Start(const QString& path, bool loop, TDateTime now) override
        {
            if (loop) {
                tries.push_back(now);
                return false;
            }
            return TVirtualClipPlayer::Start(path, loop, now);
        }
    } player;
    TCountDownList list;
    TVoiceSettings settings;
    settings.Closing = [] { return false; };
    std::vector<int> marks;
    TCountDownEngine engine(player, list, settings, [&](int mark, const QString&, TDateTime) { marks.push_back(mark); });
    TDateTime now = TestTime(12, 0, 0);
    engine.Start(now);
    list.Push(std::make_unique<TCountDownRec>(TCountDownRec{TCountDownRec::cdNewTime, true, now, 24.05}));
    for (int i = 0; i < 30000; ++i) {
        engine.Tick(now);
        now = PlusMs(now, 1);
    }
    EXPECT_EQ(marks, (std::vector<int>{20, 10, 0, -10}));
    // Between two marks (10 s apart) the pauses grow 0.5, 1, 2, 4 s: a handful of tries
    // each, not one per millisecond.
    EXPECT_GE(player.tries.size(), 4u);
    EXPECT_LE(player.tries.size(), 24u);
    for (std::size_t i = 1; i < player.tries.size(); ++i)
        EXPECT_GE(DateTimeToMSecs(player.tries[i]) - DateTimeToMSecs(player.tries[i - 1]), 400) << i;
}

TEST_F(CountDownTest, StopEndsEverything)
{
    m_engine.Start(m_now);
    Arrival(64.05);
    Run(10);
    ASSERT_EQ(m_marks.size(), 1u);
    m_engine.Stop();
    Run(30000);
    EXPECT_EQ(m_marks.size(), 1u);
    EXPECT_FALSE(m_player.Playing(m_now));
    EXPECT_EQ(m_engine.NextDue(m_now), 0);
}

TEST_F(CountDownTest, NextDueGivesTheSameMarksAsTickingEveryMillisecond)
{
    const TDateTime start = m_now;
    m_engine.Start(m_now);
    Arrival(200);
    Run(330000);
    const auto everyMs = m_marks;

    TCountDownList list;
    TVirtualClipPlayer player;
    std::vector<Mark> byDue;
    const TDateTime reach = m_reach;
    TCountDownEngine engine(player, list, Settings(), [&](int mark, const QString&, TDateTime now) {
        byDue.push_back({mark, SecondsUntil(reach, now)});
    });
    engine.Start(start);
    list.Push(std::make_unique<TCountDownRec>(TCountDownRec{TCountDownRec::cdNewTime, true, start, 200}));
    TDateTime now = start;
    int ticks = 0;
    for (; ticks < 10000; ++ticks) {
        engine.Tick(now);
        const TDateTime due = engine.NextDue(now);
        if (due == 0)
            break;
        ASSERT_GT(DateTimeToMSecs(due), DateTimeToMSecs(now) - 1);
        now = DateTimeToMSecs(due) > DateTimeToMSecs(now) ? due : PlusMs(now, 1);
    }
    EXPECT_LT(ticks, 200); // a few ticks per mark, not one per millisecond
    EXPECT_EQ(byDue, everyMs);
    EXPECT_EQ(everyMs.size(), 25u);
}

} // namespace
