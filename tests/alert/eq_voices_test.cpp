// The voices of the events: started, fed, cancelled and stopped as the engine says.

#include "alert/eq_voices.h"
#include "events/eq_test_support.h"
#include "support/fake_event.h"
#include "virtual_time.h"

#include <gtest/gtest.h>

namespace {

using testsupport::TFakeEvent;

// Fixture whose voice factory builds one TVirtualVoice per event and tags every mark and every
// spoken clip list with that event's EQIndex, so each test can tell which event's voice produced
// what.
class EqVoicesTest : public ::testing::Test {
protected:
    // The index is read once, when the voice is made, and the callbacks capture it by value, so
    // later records do not depend on the event view still existing.
    EqVoicesTest()
        : m_voices([this](const TEQView& eq, int type, TDateTime now) {
              TVoiceSettings s;
              s.Closing = [] { return false; };
              const int index = eq.EQIndex();
              return std::make_unique<TVirtualVoice>(
                  type, s, nullptr, [this, index](int mark, const QString&, TDateTime) { m_marks.push_back({index, mark}); },
                  [this, index](const QStringList& clips, TDateTime) { m_spoken.push_back({index, clips}); }, now);
          })
    {
    }
    // Moves virtual time forward in 5 ms steps, so ms is rounded up to a multiple of 5 (Run(2000)
    // makes 400 steps, Run(7) makes two). Each step ticks every voice and then reaps, so a voice
    // that has ended leaves Count() within one step.
    void Run(int64_t ms)
    {
        for (int64_t i = 0; i < ms; i += 5) {
            m_now = PlusMs(m_now, 5);
            m_voices.ForEach([this](IEventVoice& v) { static_cast<TVirtualVoice&>(v).Tick(m_now); });
            m_voices.Reap();
        }
    }
    // The origin is set to m_now, so SWaveTime is simply the seconds from now until the S wave
    // arrives.
    TSpeakInfoRec Report(int ho, bool last, double secondsLeft)
    {
        TSpeakInfoRec r;
        r.Ho = ho;
        r.Last = last;
        r.OccurTime = m_now;
        r.SWaveTime = secondsLeft;
        r.Magnitude = 6.0;
        r.Shindo = Currency::FromInt(5);
        r.Result = QStringLiteral("正常");
        return r;
    }

    TDateTime m_now = TestTime(12, 0, 0);
    std::vector<std::pair<int, int>> m_marks;
    std::vector<std::pair<int, QStringList>> m_spoken;
    // Declared after m_marks and m_spoken because its callbacks write into them. Members are built
    // in declaration order and destroyed in reverse, so the voices are built after the two lists
    // and destroyed before them.
    TEqVoices m_voices;
};

// With 24.5 s left, mark 20 starts 24 s before the arrival, which is 0.5 s in. Mark 10 would start
// 10.5 s in, so a 2 s run records only {0, 20}.
TEST_F(EqVoicesTest, EachEventHasItsOwnVoice)
{
    TFakeEvent a(0), b(1);
    m_voices.OnCountDownStart(a, 0, m_now);
    m_voices.OnCountDownStart(b, 1, m_now);
    m_voices.OnCountDownStart(a, 0, m_now); // once per event
    EXPECT_EQ(m_voices.Count(), 2u);
    m_voices.OnCountDownEntry(a, TCountDownRec{TCountDownRec::cdNewTime, true, m_now, 24.5}, m_now);
    // Event b only gets a report and no countdown, so its clips reach m_spoken tagged with index
    // 1.
    m_voices.OnSpeakInfo(b, Report(1, true, 30), m_now);
    Run(2000);
    EXPECT_EQ(m_marks, (std::vector<std::pair<int, int>>{{0, 20}}));
    ASSERT_FALSE(m_spoken.empty());
    EXPECT_EQ(m_spoken[0].first, 1);
    EXPECT_EQ(m_spoken[0].second.value(0), QStringLiteral("DetailedInfos/Intro.ogg"));
}

TEST_F(EqVoicesTest, ACancelledEventAnnouncesItAndGoes)
{
    TFakeEvent a(0);
    m_voices.OnCountDownStart(a, 0, m_now);
    m_voices.OnCountDownEntry(a, TCountDownRec{TCountDownRec::cdNewTime, true, m_now, 60}, m_now);
    m_voices.OnCountDownCancel(a, m_now);
    // Told and forgotten: later calls for the event reach nothing, the announcement goes on.
    m_voices.OnCountDownEnd(a, m_now);
    EXPECT_EQ(m_voices.Count(), 1u);
    Run(10000);
    ASSERT_EQ(m_spoken.size(), 1u);
    EXPECT_EQ(m_spoken[0].second, QStringList{QStringLiteral("DetailedInfos/Canceled.ogg")});
    EXPECT_TRUE(m_marks.empty());
    EXPECT_EQ(m_voices.Count(), 0u); // reaped once it has ended
}

// The final report counts as spoken only once its clips have played, so the flag is false right
// after it is queued and true 15 s later. Stopping the countdown removes the voice but keeps the
// flag, and freeing the event clears it.
TEST_F(EqVoicesTest, LastHoSpokenOutlivesTheStoppedVoice)
{
    TFakeEvent a(0);
    m_voices.OnCountDownStart(a, 0, m_now);
    m_voices.OnSpeakInfo(a, Report(1, false, 50), m_now);
    Run(20000);
    m_voices.OnSpeakInfo(a, Report(2, true, 40), m_now);
    EXPECT_FALSE(m_voices.LastHoSpoken(a));
    Run(15000);
    EXPECT_TRUE(m_voices.LastHoSpoken(a));
    m_voices.OnCountDownStop(a, m_now);
    // OnCountDownStop removes the voice at once, with no Reap needed.
    EXPECT_EQ(m_voices.Count(), 0u);
    EXPECT_TRUE(m_voices.LastHoSpoken(a));
    m_voices.OnEventFree(a, m_now);
    EXPECT_FALSE(m_voices.LastHoSpoken(a));
}

// The real engine drives the voices: an event opened after an older one was freed gets the
// display index of a still open event, yet a voice of its own that lives on when that one ends.
TEST(EqVoicesWithEngine, AnEventOpenedAfterAFreedOneGetsItsOwnVoice)
{
    using namespace eqtest;
    std::vector<quint64> spokenBy;
    // Keyed by EventKey rather than EQIndex, because the display index can pass to a new event, as
    // this test shows.
    TEqVoices voices([&](const TEQView& eq, int type, TDateTime now) {
        TVoiceSettings s;
        s.Closing = [] { return false; };
        const quint64 key = eq.EventKey();
        return std::make_unique<TVirtualVoice>(
            type, s, nullptr, [](int, const QString&, TDateTime) {},
            [&spokenBy, key](const QStringList&, TDateTime) { spokenBy.push_back(key); }, now);
    });
    TEQCtrl ctrl(voices);
    TEqSettings s;
    s.CountDownEnabled = true;
    s.ShindoValue = 1.0;
    ctrl.SetSettings(s);
    const QString idA = QStringLiteral("20110311144640"), idB = QStringLiteral("20110311144700"),
                  idC = QStringLiteral("20110311144800");

    Feed(ctrl, Report(idA, 1, 5.0), 30);
    Feed(ctrl, Report(idB, 1, 5.0), 31);
    ASSERT_EQ(voices.Count(), 2u);
    Feed(ctrl, Report(idA, 2, 5.0, true), 32); // final: freed 30 s later
    // Feeds at t = 35, 40 … 65 give B report numbers 7 to 13 (int(t) / 5). By 65, A's final report
    // from 32 is more than 30 s old, so only B is open.
    for (double t = 35; t <= 65; t += 5) // B keeps reporting and stays open
        Feed(ctrl, Report(idB, int(t) / 5, 5.0), t);
    ASSERT_EQ(ctrl.Count(), 1);
    ASSERT_EQ(ctrl.Event(0).ID(), idB);
    EXPECT_EQ(voices.Count(), 1u);

    Feed(ctrl, Report(idC, 1, 5.0), 66);
    ASSERT_EQ(ctrl.Count(), 2);
    const TEQView& b = *static_cast<const TEQCtrlView&>(ctrl).FindEQ(idB);
    const TEQView& c = *static_cast<const TEQCtrlView&>(ctrl).FindEQ(idC);
    EXPECT_EQ(c.EQIndex(), b.EQIndex()); // the display index is reused ...
    EXPECT_NE(c.EventKey(), b.EventKey()); // ... the key is not
    EXPECT_EQ(voices.Count(), 2u);
    const quint64 keyC = c.EventKey();

    // B ends; C still speaks.
    Feed(ctrl, Cancellation(idB, 14), 67);
    // The tick and the reap at 67 let the controller act on B's cancellation first, and clearing
    // spokenBy keeps only speech from after that point.
    ctrl.Tick(At(67));
    voices.Reap();
    spokenBy.clear();
    Feed(ctrl, Report(idC, 2, 5.5), 68);
    TDateTime now = At(68);
    // 4000 steps of 5 ms cover 20 s of virtual time, so C's second report has time to be spoken
    // through C's own voice.
    for (int i = 0; i < 4000; ++i) {
        now = PlusMs(now, 5);
        voices.ForEach([&](IEventVoice& v) { static_cast<TVirtualVoice&>(v).Tick(now); });
    }
    EXPECT_NE(std::find(spokenBy.begin(), spokenBy.end(), keyC), spokenBy.end());
}

} // namespace
