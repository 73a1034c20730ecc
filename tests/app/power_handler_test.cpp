// Power events: the power log's names, the suspend and resume handling with its setting, the
// display power flag; and the signal handler turning SIGTERM-like signals into Qt signals.

#include "app/power_handler.h"
#include "settings/settings.h"
#include "core/globals.h"
#include "platform/messages.h"
#include "platform/signal_handler.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// Records the private messages posted to it.
class TRecorder : public QObject {
public:
    // Message ids, in the order they arrived.
    std::vector<uint32_t> Messages;
    bool event(QEvent* e) override
    {
        // Only TMessageEvent instances are recorded and consumed; every other event goes to
        // QObject::event.
        if (const TMessageEvent* m = TMessageEvent::From(e)) {
            Messages.push_back(m->Msg());
            return true;
        }
        return QObject::event(e);
    }
};

struct THandlerFixture {
    // Declared before Handler because members are built in declaration order, and Handler's
    // initializer takes Settings.
    TSeismoraSettings Settings;
    TRecorder Ntp, Display, Analysis;
    int KyoshinTerminated = 0, AnalysisTerminated = 0, SelfPlacements = 0;
    TPowerHandler Handler{Settings, {}};

    THandlerFixture()
    {
        TPowerTargets t;
        t.KyoshinTerminate = [this] { ++KyoshinTerminated; };
        t.AnalysisTerminate = [this] { ++AnalysisTerminated; };
        t.StartSelfPlacement = [this] { ++SelfPlacements; };
        t.NtpWindow = &Ntp;
        t.Display = &Display;
        t.Analysis = &Analysis;
        // The targets are set after construction, so every callback and recorder of this fixture
        // is in place before Handle runs.
        Handler.SetTargets(std::move(t));
    }
};

} // namespace

TEST(PowerEvents, LogLineNamesEveryEventAndQuerySuspendForOthers)
{
    // Codes 0, 5 and 12345 are not among the named ones, and each logs as PBT_APMQUERYSUSPEND.
    const std::pair<int, const char*> cases[] = {
        {2, "PBT_APMQUERYSUSPENDFAILED"}, {4, "PBT_APMSUSPEND"},        {6, "PBT_APMRESUMECRITICAL"},
        {7, "PBT_APMRESUMESUSPEND"},      {9, "PBT_APMBATTERYLOW"},     {10, "PBT_APMPOWERSTATUSCHANGE"},
        {11, "PBT_APMOEMEVENT"},          {18, "PBT_APMRESUMEAUTOMATIC"}, {0x8013, "PBT_POWERSETTINGCHANGE"},
        {0, "PBT_APMQUERYSUSPEND"},       {5, "PBT_APMQUERYSUSPEND"},   {12345, "PBT_APMQUERYSUSPEND"},
    };
    TDateTime t = 0;
    // The 600 milliseconds do not appear in the expected line, which stops at seconds.
    ASSERT_TRUE(TryEncodeDateTime({2026, 3, 11, 14, 46, 18, 600}, t));
    for (const auto& [event, name] : cases)
        EXPECT_EQ(PowerLogLine(event, t), QStringLiteral("2026/03/11 14:46:18 - ") + QLatin1String(name)) << event;
}

TEST(PowerEvents, SleepSignalMapsToSuspendOrAutomaticResumeThenResume)
{
    EXPECT_EQ(EventsForSleep(true), std::vector<int>{PBT_APMSUSPEND});
    // Waking gives two events in this order: the automatic resume, then the resume from suspend.
    EXPECT_EQ(EventsForSleep(false), (std::vector<int>{PBT_APMRESUMEAUTOMATIC, PBT_APMRESUMESUSPEND}));
}

TEST(PowerEvents, SuspendAndResumeActOnlyWhenTheSettingIsOn)
{
    testsupport::ScopedDataFolder data;
    for (bool on : {true, false}) {
        THandlerFixture f;
        f.Settings.PowerManagement.ProcOnHibernation = on;
        // With the setting on, suspend answers -1 and ends both thread groups once; with it off,
        // it answers 0 and calls neither.
        const auto suspend = f.Handler.Handle(PBT_APMSUSPEND, 0, 46000, true);
        EXPECT_EQ(suspend.Answer, on ? -1 : 0);
        EXPECT_EQ(f.KyoshinTerminated, on ? 1 : 0);
        EXPECT_EQ(f.AnalysisTerminated, on ? 1 : 0);

        f.Handler.Handle(PBT_APMRESUMEAUTOMATIC, 0, 46000, true);
        f.Handler.Handle(PBT_APMRESUMESUSPEND, 0, 46000, true);
        // The resume messages are posted, not sent, so they are delivered here before the
        // recorders are checked.
        QCoreApplication::sendPostedEvents();
        const auto expect = [on](uint32_t msg) { return on ? std::vector<uint32_t>{msg} : std::vector<uint32_t>{}; };
        EXPECT_EQ(f.Ntp.Messages, expect(NtpMsg::RestartTimer));
        EXPECT_EQ(f.Display.Messages, expect(SimulationMsg::RebootKyoshin));
        EXPECT_EQ(f.Analysis.Messages, expect(AnalysisMsg::RestartMonitor));
    }
}

TEST(PowerEvents, ResumeWithoutTheWindowsPostsNothingAndDoesNotFail)
{
    testsupport::ScopedDataFolder data;
    TSeismoraSettings settings;
    TPowerHandler handler(settings, {});
    // Without targets, suspend with default settings still answers -1, like the setting-on case,
    // and resume answers 0.
    EXPECT_EQ(handler.Handle(PBT_APMSUSPEND, 0, 46000, true).Answer, -1);
    EXPECT_EQ(handler.Handle(PBT_APMRESUMEAUTOMATIC, 0, 46000, true).Answer, 0);
}

TEST(PowerEvents, DisplayPowerSetsTheFlagAndPlacesTheDisplayWhenAsked)
{
    testsupport::ScopedDataFolder data;
    struct TCase {
        bool checkFormPos, mainShown;
        int data;
        bool displayOn;
        int placements;
    };
    const TCase cases[] = {
        {true, true, 1, true, 1}, {true, false, 1, true, 0}, {false, true, 1, true, 0}, {true, true, 0, false, 0},
    };
    for (const auto& c : cases) {
        THandlerFixture f;
        f.Settings.SimulationForm.CheckFormPos = c.checkFormPos;
        // The flag starts opposite to the expected value, so the check proves Handle changed it.
        SetDisplayOn(!c.displayOn);
        f.Handler.Handle(PBT_POWERSETTINGCHANGE, c.data, 46000, c.mainShown);
        EXPECT_EQ(IsDisplayOn(), c.displayOn);
        EXPECT_EQ(f.SelfPlacements, c.placements);
    }
    // The display flag is global and is restored for later tests.
    SetDisplayOn(true);
}

TEST(SignalHandler, SignalArrivesOnTheOwnersThread)
{
    TSignalHandler handler({SIGUSR1, SIGUSR2});
    QSignalSpy spy(&handler, &TSignalHandler::Received);
    ::raise(SIGUSR2);
    ::raise(SIGUSR1);
    // Received comes through the event loop, which spy.wait runs; if only one signal came in the
    // first wait, a second wait collects the other.
    ASSERT_TRUE(spy.wait(2000) || spy.count() > 0);
    if (spy.count() < 2)
        spy.wait(2000);
    ASSERT_EQ(spy.count(), 2);
    // Signals keep the order they were raised in: SIGUSR2 first.
    EXPECT_EQ(spy.at(0).at(0).toInt(), SIGUSR2);
    EXPECT_EQ(spy.at(1).at(0).toInt(), SIGUSR1);
}
