// Posted messages inside one program: order, parameters, posting from other threads, the
// drain-the-queue pattern and receivers that do not handle a message.

#include "message_test_helpers.h"

#include "core/locked_queue.h"
#include "platform/message.h"
#include "platform/messages.h"

#include <gtest/gtest.h>

#include <QObject>
#include <thread>
#include <vector>

namespace {

// A window that takes its data from a queue: each message drains the whole queue.
class TDrainingWindow : public QObject {
public:
    // Records waiting for this window, pushed by the test or by a producer thread and emptied only
    // by the DataReceived handler below.
    TLockedQueue<int> Queue;
    // One entry per DataReceived message handled: how many records that message took. Tests
    // compare it with expected sequences or add it up.
    std::vector<size_t> DrainedPerMessage;

protected:
    bool event(QEvent* e) override
    {
        // Any other event or message number goes on to QObject::event, so only DataReceived is
        // counted and marked handled by returning true.
        const TMessageEvent* m = TMessageEvent::From(e);
        if (!m || m->Msg() != SimulationMsg::DataReceived)
            return QObject::event(e);
        // TakeAll empties the queue in one step, so a record pushed after this call waits for the
        // next pending message.
        DrainedPerMessage.push_back(Queue.TakeAll().size());
        return true;
    }
};

TEST(PostedMessage, ArrivesInOrderWithItsParameters)
{
    TRecorder r;
    std::vector<TReceived> sent;
    // Numbers WM_USER+1 to WM_USER+20 with values past 32 bits, e.g. n = 3 gives WParam
    // -3000000000000, so a narrowed parameter would not compare equal.
    for (uint32_t n = 1; n <= 20; ++n)
        sent.push_back({WM_USER + n, int64_t(n) * -1000000000000LL, int64_t(n) << 40});
    // The last private number with the extreme 64-bit values checks the top of the number range
    // and the full width of both parameters.
    sent.push_back({WM_USER_LAST, INT64_MIN, INT64_MAX});
    for (const TReceived& s : sent)
        ASSERT_TRUE(PostMessage(&r, s.Msg, s.WParam, s.LParam));
    // The event loop has not run yet, so a delivery made inside PostMessage would already show
    // here.
    EXPECT_TRUE(r.Received.empty()) << "posting must not deliver at once";
    ASSERT_TRUE(RunUntil([&] { return r.Received.size() == sent.size(); }));
    // TReceived's defaulted == compares all three fields, so the whole vector matches only with
    // the same order and parameters.
    EXPECT_EQ(r.Received, sent);
}

TEST(PostedMessage, FromWorkerThreadsKeepsEachSendersOrder)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    TRecorder r;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&r, t] {
            for (int i = 0; i < kEach; ++i)
                PostMessage(&r, SimulationMsg::WMKyoshinReady, t, i);
        });
    for (auto& th : threads)
        th.join();
    ASSERT_TRUE(RunUntil([&] { return r.Received.size() == size_t(kThreads * kEach); }));
    // next[t] is the LParam expected next from sender t: messages from different senders may mix,
    // but each sender's must come as 0, 1, 2, and so on.
    std::vector<int64_t> next(kThreads, 0);
    for (const TReceived& m : r.Received) {
        ASSERT_EQ(m.Msg, SimulationMsg::WMKyoshinReady);
        ASSERT_EQ(m.LParam, next[size_t(m.WParam)]++) << "sender " << m.WParam;
    }
}

struct TDrainCase {
    // Records pushed before any message is posted.
    int Records;
    // DataReceived messages posted after the records.
    int Posts;
    // Expected DrainedPerMessage, one count per posted message.
    std::vector<size_t> Drained;
};

class DrainingWindow : public ::testing::TestWithParam<TDrainCase> {};

// Several messages may be pending for one queue: the first drains it, the rest find it
// empty and do nothing.
TEST_P(DrainingWindow, FirstMessageTakesEverythingLaterOnesFindNothing)
{
    const TDrainCase& c = GetParam();
    TDrainingWindow w;
    for (int i = 0; i < c.Records; ++i) {
        w.Queue.Push(std::make_unique<int>(i));
    }
    for (int i = 0; i < c.Posts; ++i)
        PostMessage(&w, SimulationMsg::DataReceived);
    ASSERT_TRUE(RunUntil([&] { return w.DrainedPerMessage.size() == size_t(c.Posts); }));
    // For {2, 3, {2, 0, 0}} the first message takes both records and the other two find the queue
    // empty and record 0.
    EXPECT_EQ(w.DrainedPerMessage, c.Drained);
    EXPECT_EQ(w.Queue.Count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Queues, DrainingWindow,
                         ::testing::Values(TDrainCase{1, 2, {1, 0}}, TDrainCase{3, 1, {3}}, TDrainCase{2, 3, {2, 0, 0}},
                                           TDrainCase{0, 1, {0}}));

// The producer keeps adding while messages are pending: nothing is lost or taken twice.
TEST(PostedMessage, ProducerThreadAndDrainingWindowLoseNothing)
{
    constexpr int kRecords = 2000;
    TDrainingWindow w;
    size_t taken = 0;
    std::thread producer([&w] {
        for (int i = 0; i < kRecords; ++i) {
            w.Queue.Push(std::make_unique<int>(i));
            PostMessage(&w, SimulationMsg::DataReceived);
        }
    });
    // The loop runs on this thread while the producer pushes. Each record is pushed before its
    // message, so once all 2000 messages are handled every record has been taken, and the counts
    // must add up to exactly 2000.
    ASSERT_TRUE(RunUntil([&] { return w.DrainedPerMessage.size() == size_t(kRecords); }));
    producer.join();
    for (size_t n : w.DrainedPerMessage)
        taken += n;
    EXPECT_EQ(taken, size_t(kRecords));
}

TEST(PostedMessage, ReceiverWithoutHandlerIgnoresIt)
{
    QObject plain;
    TRecorder marker;
    // PostMessage reports success even though the plain QObject has no handler for the message.
    EXPECT_TRUE(PostMessage(&plain, DetailMapMsg::CenterOnPrefecture, 700, 0));
    PostMessage(&marker, WM_USER + 1);
    // The marker's message is posted later, so waiting for it runs the loop past the unhandled
    // one. The test passes as long as that delivery does not fail.
    ASSERT_TRUE(RunUntil([&] { return marker.Received.size() == 1; }));
}

TEST(PostedMessage, ReceiverDeletedWhileMessagesArePending)
{
    auto* gone = new TRecorder;
    TRecorder marker;
    PostMessage(gone, WM_USER + 1);
    PostMessage(gone, WM_USER + 2);
    // The receiver is deleted while its two messages are still pending; the marker shows that the
    // loop carried on after them.
    delete gone;
    PostMessage(&marker, WM_USER + 3);
    ASSERT_TRUE(RunUntil([&] { return marker.Received.size() == 1; }));
}

TEST(PostedMessage, RefusesNoReceiverAndNumbersOutsideThePrivateRange)
{
    struct TCase {
        bool HasReceiver;
        uint32_t Msg;
        bool Posted;
    };
    // A null receiver is refused, as are numbers below WM_USER or above WM_USER_LAST, up to the
    // largest 32-bit value. Both bounds are accepted, so expected ends at 2.
    const TCase cases[] = {
        {false, WM_USER + 5, false}, {true, WM_USER - 1, false}, {true, 0, false},
        {true, WM_USER, true},       {true, WM_USER_LAST, true}, {true, WM_USER_LAST + 1, false},
        {true, 0xFFFFFFFFu, false},
    };
    TRecorder r;
    size_t expected = 0;
    for (const TCase& c : cases) {
        // std::hex prints the number of a failing case in hex.
        EXPECT_EQ(PostMessage(c.HasReceiver ? &r : nullptr, c.Msg), c.Posted) << std::hex << c.Msg;
        expected += c.Posted ? 1 : 0;
    }
    ASSERT_TRUE(RunUntil([&] { return r.Received.size() == expected; }));
    for (const TReceived& m : r.Received)
        EXPECT_TRUE(IsPrivateMessage(m.Msg));
}

// The same number means different things to different receivers; the numbers are fixed by
// the one table.
TEST(MessageTable, SharedNumbersAreTheTablesAndDistinctPerReceiver)
{
    // These asserts stop the build if the table changes. 0x403 belongs to three receivers at once,
    // which is allowed.
    static_assert(SimulationMsg::DataReceived == 0x405 && SimulationMsg::WMKyoshinReady == 0x403);
    static_assert(LoopettaMsg::JobFinished == 0x403 && LocapinMsg::CloseWindow == 0x403);
    static_assert(AddonMsg::MakeAnimation == 0x500 && AddonMsg::PopupCondition == 0x444);
    static_assert(CaptureMsg::StartRecording == 0x41E && CaptureMsg::RestartTool == 0x422);
    static_assert(DetailMapMsg::CenterOnPrefecture == 0x44A && EstShindoMsg::ShowForEvent == 0x42E);
    // Within the simulation display's set, every number must be private and no two may be equal.
    // The inner loop checks each of the 105 pairs once.
    const uint32_t display[] = {SimulationMsg::WMKyoshinReady, SimulationMsg::EpiCenterReceived, SimulationMsg::DataReceived,
                                SimulationMsg::DataAlarm,      SimulationMsg::EQFree,            SimulationMsg::EQCTRLFree,
                                SimulationMsg::StopKunren,     SimulationMsg::SoundStopped,      SimulationMsg::SoundPlaying,
                                SimulationMsg::SoundButtonOff, SimulationMsg::FinalReport,       SimulationMsg::AnalyzeOn,
                                SimulationMsg::AnalyzeOff,     SimulationMsg::ShowFromBySlider,  SimulationMsg::RebootKyoshin};
    for (size_t i = 0; i < std::size(display); ++i) {
        EXPECT_TRUE(IsPrivateMessage(display[i]));
        for (size_t j = i + 1; j < std::size(display); ++j)
            EXPECT_NE(display[i], display[j]);
    }
    EXPECT_EQ(Captions::CaptureTool.toString(), QStringLiteral("動画キャプチャ"));
}

} // namespace
