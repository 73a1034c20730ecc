/*
 * Checks TSimulationState, which takes in reports through OnReport, keeps the sets of event,
 * strong-motion and opening reasons, and acts on the window only through an ISimulationActions.
 * Most mode changes are queued: PendingChanges counts them, and each Tick applies one, firing its
 * actions. Hidden applies its changes at once. Recorder turns every action into a text so the
 * tests can check which ones ran. The last test covers the free functions that turn a mode set
 * into the title, the six-character indicator text, the indicator colour and the close decision.
 */
#include "display/sim_state.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {
// Records every action as a short text.
class Recorder : public ISimulationActions {
public:
    // One entry per call, in call order. Did looks for a whole entry, so "dropped <ID>" must match
    // exactly.
    QStringList log;
    QString title;
    bool kyoshin = false;
    bool ranking = false;

    void ShowWindow() override { log << "show"; }
    void HideWindow() override { log << "hide"; }
    void SideWindow(bool open) override { log << (open ? "side-open" : "side-close"); }
    void TitleChanged(const QString& t, const QString&) override { title = t; }
    // Keeps the latest value, so a test sees whether the display is running now, not whether it
    // ever ran.
    void KyoshinRunning(bool on) override { kyoshin = on; log << (on ? "kyoshin-on" : "kyoshin-off"); }
    void RankingChanged(bool on) override { ranking = on; }
    void ChooseEventView() override { log << "view"; }
    void ResetWatchers() override { log << "reset-watchers"; }
    void StopKunrenWatcher() override { log << "stop-kunren-watcher"; }
    void FreeKunrenIn10Sec() override { log << "free-kunren-10s"; }
    void FreeController() override { log << "free-controller"; }
    void DroppedReport(const TSokuhoRec& rec) override { log << "dropped " + rec.ID; }
    bool Did(const char* what) const { return log.contains(QString::fromLatin1(what)); }
};

TSokuhoRec Report(TAppType app, const char* id)
{
    TSokuhoRec r;
    r.AppType = app;
    r.ID = QString::fromLatin1(id);
    // Report number 1 keeps the record acceptable, so only AppType and ID change the outcome.
    r.Ho = 1;
    return r;
}

class SimState : public ::testing::Test {
protected:
    // Declared before state so it is built first: state is constructed with a reference to it.
    Recorder actions;
    TSimulationState state{actions};
    void Tick() { state.Tick(0); }
};
} // namespace

TEST_F(SimState, ARealReportStartsTheEventModeAndItsActionsRunAtTheNextTick)
{
    EXPECT_TRUE(state.Modes().Has(smWait));
    // A real (apExpress) report passes and sets smSokuho at once, also in the global copy, with
    // one change queued.
    EXPECT_EQ(state.OnReport(Report(apExpress, "20110311144640")), TSimulationState::TIntake::Pass);
    EXPECT_TRUE(state.Modes().Has(smSokuho));
    EXPECT_TRUE(SokuhoModesCopy().Has(smSokuho));
    EXPECT_EQ(state.PendingChanges(), 1u);
    EXPECT_FALSE(actions.kyoshin); // not yet: the change waits for the state timer
    // The tick applies the queued change: title, strong-motion display, ranking and the kmSokuho
    // reason, and smWait goes.
    Tick();
    EXPECT_EQ(actions.title, QStringLiteral("Seismora -- 緊急地震速報受信中"));
    EXPECT_TRUE(actions.kyoshin);
    EXPECT_TRUE(actions.ranking);
    EXPECT_TRUE(state.KyoshinModes().Has(kmSokuho));
    EXPECT_FALSE(state.Modes().Has(smWait));
    // Starting the strong-motion display queued its own change, so smKyoshin appears only one tick
    // later.
    Tick(); // the strong-motion mode's own change
    EXPECT_TRUE(state.Modes().Has(smKyoshin));
}

TEST_F(SimState, ATrainingReportDuringARealEventIsDroppedAndLaterRecordsStillPass)
{
    state.OnReport(Report(apExpress, "20110311144640"));
    // A training report while a real event runs is refused and reported through DroppedReport with
    // its ID. A later real record still passes.
    EXPECT_EQ(state.OnReport(Report(apKunren, "20990101000000")), TSimulationState::TIntake::Drop);
    EXPECT_TRUE(actions.Did("dropped 20990101000000"));
    EXPECT_FALSE(state.Modes().Has(smKunren));
    EXPECT_EQ(state.OnReport(Report(apExpress, "20110311144640")), TSimulationState::TIntake::Pass);
}

TEST_F(SimState, ARealReportDuringTrainingStopsTrainingFirst)
{
    EXPECT_EQ(state.OnReport(Report(apKunren, "20990101000000")), TSimulationState::TIntake::Pass);
    Tick();
    EXPECT_EQ(actions.title, QStringLiteral("Seismora -- 訓練中"));
    // The real report passes but first ends training: its watcher stops and the training events
    // are freed after 10 s.
    EXPECT_EQ(state.OnReport(Report(apExpress, "20110311144640")), TSimulationState::TIntake::Pass);
    EXPECT_FALSE(state.Modes().Has(smKunren));
    EXPECT_TRUE(actions.Did("stop-kunren-watcher"));
    EXPECT_TRUE(actions.Did("free-kunren-10s")); // the real event is on: training events go in 10 s
}

TEST_F(SimState, TheStrongMotionDisplayRunsWhileAnyReasonRemains)
{
    state.KyoshinButton(); // user
    EXPECT_TRUE(actions.kyoshin);
    state.KyoshinStart(kmSokuho);
    // KyoshinButton toggles only kmUser. The display keeps running because kmSokuho remains, and
    // it stops when the set is empty; kmAll clears every reason.
    state.KyoshinButton(); // the user's reason goes; the event's stays
    EXPECT_TRUE(actions.kyoshin);
    EXPECT_FALSE(state.KyoshinModes().Has(kmUser));
    state.KyoshinStop(kmSokuho);
    EXPECT_FALSE(actions.kyoshin);
    state.KyoshinStart(kmMonitor);
    state.KyoshinStart(kmUser);
    state.KyoshinStop(kmAll);
    EXPECT_FALSE(actions.kyoshin);
    EXPECT_TRUE(state.KyoshinModes().Empty());
}

TEST_F(SimState, AnEventPopsTheWindowUpAndItsEndHidesIt)
{
    state.OnReport(Report(apExpress, "20110311144640"));
    state.SetControllerExists(true);
    // With a controller present, showing opens the window, then the side panel, then chooses the
    // event view.
    state.ShowMeNow();
    EXPECT_TRUE(state.Visible());
    EXPECT_TRUE(actions.Did("show"));
    EXPECT_TRUE(actions.Did("side-open"));
    EXPECT_TRUE(actions.Did("view"));
    Tick();
    // Ending all events resets the watchers right away but queues the hide, so the window closes
    // only on the next tick and returns to smWait with the bare title.
    state.OnAllEventsFree();
    EXPECT_TRUE(actions.Did("reset-watchers"));
    EXPECT_TRUE(state.Visible()); // the hide waits for the state timer
    Tick();
    EXPECT_FALSE(state.Visible());
    EXPECT_TRUE(actions.Did("hide"));
    EXPECT_FALSE(actions.kyoshin);
    EXPECT_TRUE(state.Modes().Has(smWait));
    EXPECT_EQ(actions.title, QStringLiteral("Seismora"));
}

TEST_F(SimState, WithCloseOnlySidePanelTheEndOfAnEventKeepsTheWindowOpen)
{
    TSimulationStateSettings s;
    s.CloseOnlySidePanel = true;
    // With CloseOnlySidePanel, the end of an event closes only the side panel; the window stays,
    // now held open by sobUser.
    state.SetSettings(s);
    state.OnReport(Report(apExpress, "20110311144640"));
    state.ShowMeNow();
    Tick();
    state.OnAllEventsFree();
    Tick();
    EXPECT_TRUE(state.Visible());
    EXPECT_TRUE(actions.Did("side-close"));
    EXPECT_TRUE(state.OpenBy().Has(sobUser));
}

TEST_F(SimState, HidingDuringAnEventEndsItButWatchingGoesOn)
{
    state.SetMonitoring(true);
    state.OnReport(Report(apExpress, "20110311144640"));
    state.ShowMeNow();
    Tick();
    // Hiding mid-event frees the controller and drops the event and strong-motion modes.
    // smMonitoring, set above, stays, so smWait is not restored. The changes are applied directly,
    // leaving none pending.
    state.Hidden();
    EXPECT_TRUE(actions.Did("free-controller"));
    EXPECT_FALSE(state.Modes().Has(smSokuho));
    EXPECT_FALSE(state.Modes().Has(smKyoshin));
    EXPECT_TRUE(state.Modes().Has(smMonitoring));
    EXPECT_FALSE(state.Modes().Has(smWait));
    EXPECT_TRUE(state.OpenBy().Empty());
    EXPECT_EQ(actions.title, QStringLiteral("Seismora -- 監視中"));
    EXPECT_EQ(state.PendingChanges(), 0u);
}

TEST(SimStateTables, TitlesIndicatorAndClosing)
{
    // first is the window title and second the indicator text. smKunren wins over smMonitoring in
    // the title.
    EXPECT_EQ(SimulationTitle(TSokuhoModes{smKunren, smMonitoring}).first, QStringLiteral("Seismora -- 訓練中"));
    EXPECT_EQ(SimulationTitle(TSokuhoModes{smHistory}).second, QStringLiteral("簡易履歴表示中"));
    EXPECT_EQ(SimulationTitle(TSokuhoModes{smAnalyze}).first, QStringLiteral("Seismora -- 微弱地震検出"));
    EXPECT_EQ(SimulationTitle(TSokuhoModes{smWait}).second, QString());
    // Six positions, one per mode, in a fixed order; an unset mode shows "－".
    EXPECT_EQ(StateLedText(TSokuhoModes{smSokuho, smKyoshin}), QStringLiteral("速－－－強－"));
    EXPECT_EQ(StateLedText(TSokuhoModes{smWait}), QStringLiteral("－－－－－待"));
    EXPECT_EQ(IndicatorColour(true, false), QColor(0, 128, 0));
    EXPECT_EQ(IndicatorColour(false, true), QColor(255, 128, 0));
    EXPECT_EQ(IndicatorColour(true, true), QColor(255, 0, 0));
    // With both flags false there is no colour (invalid), not black.
    EXPECT_FALSE(IndicatorColour(false, false).isValid());
    // The truth table the close decision keeps: the first flag alone blocks closing, the second
    // lifts that, and the third blocks it again.
    EXPECT_TRUE(TSimulationState::CanClose(false, false, false));
    EXPECT_FALSE(TSimulationState::CanClose(true, false, false));
    EXPECT_TRUE(TSimulationState::CanClose(true, true, false));
    EXPECT_FALSE(TSimulationState::CanClose(true, true, true));
}
