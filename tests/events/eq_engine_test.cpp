// The earthquake events and their controller in virtual time: no clock is read, no timer
// runs; every test drives TEQCtrl with OnReport / OnWarningLine / Tick and the times they carry.

#include "events/eq_test_support.h"
#include "geo/error_log.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace eqtest;

namespace {

// Default settings with the shindo pop-up turned off, so a test sees a pop-up only when it sets
// thresholds itself.
TEqSettings Quiet()
{
    TEqSettings s;
    s.Shindo = false; // no pop-up unless a test asks for one
    return s;
}

// The recorder is declared before the controller because ctrl is built from it, and members are
// constructed in declaration order.
struct Engine {
    TRecorder out;
    TEQCtrl ctrl{out};
    explicit Engine(const TEqSettings& s = Quiet()) { ctrl.SetSettings(s); }
};

} // namespace

TEST(EqRows, GapsFilledDuplicatesDroppedPanelKeepsTheNewest)
{
    Engine e;
    // Rows are indexed from zero by report number minus one. Reports 1, 2 and 5 make five rows.
    // Rows 2 and 3, for reports 3 and 4, stay empty and give image index -1.
    Feed(e.ctrl, Report(kId, 1), 30);
    Feed(e.ctrl, Report(kId, 2), 31);
    Feed(e.ctrl, Report(kId, 5, 3.0), 32);
    const TEQView& eq = e.ctrl.Event(0);
    ASSERT_EQ(eq.RowCount(), 5);
    EXPECT_NE(eq.Row(1), nullptr);
    EXPECT_EQ(eq.Row(2), nullptr);
    EXPECT_EQ(eq.Row(3), nullptr);
    EXPECT_EQ(eq.RowImageIndex(3), -1);
    EXPECT_EQ(eq.RowImageIndex(4), 4);
    EXPECT_EQ(eq.LastRec().Ho, 5);

    Feed(e.ctrl, Report(kId, 3, 1.0), 33); // fills row 3, the panel stays on report 5
    Feed(e.ctrl, Report(kId, 5, 6.0), 34); // a duplicate
    EXPECT_EQ(eq.Row(2)->Ho, 3);
    EXPECT_EQ(eq.LastRec().Ho, 5);
    EXPECT_EQ(eq.Shindo(), Currency::FromDouble(3.0));
    // Each "taken" line holds the time, identifier, report number and row index; report 5 lands in
    // row 4, report 3 in row 2. The duplicate report 5 at 34 is absent, and its shindo 6.0 never
    // replaces 3.0.
    EXPECT_EQ(e.out.Of("taken"), (QStringList{"30 taken " + kId + " 1 0", "31 taken " + kId + " 2 1", "32 taken " + kId + " 5 4",
                                              "33 taken " + kId + " 3 2"}));
    EXPECT_EQ(e.out.Of("open").size(), 1);
}

// One closing rule: the close mode, whether the report is final, whether monitoring is on, and the
// expected seconds of the final mark and of the free.
struct CloseCase {
    const char* name;
    TEqCloseMode mode;
    bool finalReport;
    bool monitoring;
    double finalAt;
    double freeAt;
};

class EqCloseRules : public ::testing::TestWithParam<CloseCase> {};

TEST_P(EqCloseRules, FreedAtTheExactSecond)
{
    const CloseCase c = GetParam();
    // The environment overrides only KMMonitoring, so each case decides whether the monitor counts
    // as running.
    struct Env : IEqEnvironment {
        bool monitoring = false;
        bool KMMonitoring() const override { return monitoring; }
    } env;
    env.monitoring = c.monitoring;
    TRecorder out;
    TEQCtrl ctrl(out, &env);
    TEqSettings s = Quiet();
    s.CloseMode = c.mode;
    s.HideTimeAfterKMonitor = 20;
    ctrl.SetSettings(s);
    Feed(ctrl, Report(kId, 1, 2.0, c.finalReport), 30); // S wave due 98.1 s after the origin
    RunUntil(ctrl, At(1000));
    EXPECT_EQ(out.FirstAt("final"), c.finalAt);
    EXPECT_EQ(out.FirstAt("free"), c.freeAt);
    EXPECT_EQ(ctrl.Count(), 0);
}

// From the cases: a final report at 30 is freed at 60, 30 s later. Without a final report, silence
// marks the event final at 70 and it is freed at 100. The monitor mode without monitoring behaves
// like the after-report mode.
INSTANTIATE_TEST_SUITE_P(
    Rules, EqCloseRules,
    ::testing::Values(CloseCase{"AfterFinalReport", TEqCloseMode::AfterSokuho, true, false, 30, 60},
                      CloseCase{"SilenceMakesFinal", TEqCloseMode::AfterSokuho, false, false, 70, 100},
                      CloseCase{"AfterSWaveArrival", TEqCloseMode::AfterSWave, true, false, 30, 127},
                      CloseCase{"KMonitorModeWithoutMonitoring", TEqCloseMode::AfterKMonitor, true, false, 30, 60},
                      CloseCase{"AfterDetectionEnds", TEqCloseMode::AfterKMonitor, true, true, 30, 51}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EqClose, OpenEventFreed361SecondsAfterCreation)
{
    Engine e;
    for (int ho = 1; ho <= 19; ++ho)
        Feed(e.ctrl, Report(kId, ho), 30 + 20 * (ho - 1)); // a report every 20 s: never silent
    RunUntil(e.ctrl, At(2000));
    EXPECT_EQ(e.out.FirstAt("free"), 391);
    EXPECT_EQ(e.out.FirstAt("final"), -1);
    EXPECT_EQ(e.out.History().size(), 2 + 19);
}

TEST(EqClose, CancellationStopsSoundAndFreesAfterSilence)
{
    Engine e;
    Feed(e.ctrl, Report(kId, 1), 30);
    Feed(e.ctrl, Cancellation(kId, 2), 35);
    RunUntil(e.ctrl, At(1000));
    // The cancellation at 35 stops sound at once. The final mark still comes at 70, as for a
    // report at 30 with no cancellation, and the free follows one second later instead of 30.
    const TRecorder& r = e.out;
    EXPECT_EQ(r.FirstAt("cancel"), 35);
    EXPECT_EQ(r.FirstAt("soundstop"), 35);
    EXPECT_EQ(r.FirstAt("final"), 70);
    EXPECT_EQ(r.FirstAt("free"), 71);
    // The cancelled row shows the cancellation image; the cancellation is not a row itself.
    EXPECT_EQ(r.History(), (QStringList{"ID:" + kId, "1,20110311144616,66444,,,,", "1,2,20110311144637,38.1/142.9,7.6,10,2.0"}));
}

TEST(EqHistory, BlockWithAMissingRowAndAFinalReport)
{
    Engine e;
    // Report 3 is final, alarmed and carries shindo 4.75. With report 1 it makes three rows.
    // Missing row 2 is written as empty fields, the final row's number carries the final mark, and
    // 4.75 is shown as 4.8. The summary line starts with the row count 3 and holds the alarmed
    // areas.
    TSokuhoRec third = Report(kId, 3, 4.75, true);
    third.AlarmedAreas = "222220";
    third.State = ksAlarm;
    Feed(e.ctrl, Report(kId, 1), 30);
    Feed(e.ctrl, third, 32);
    RunUntil(e.ctrl, At(1000));
    EXPECT_EQ(e.out.History(), (QStringList{"ID:" + kId, "3,20110311144616,66444,222220,,,",
                                            "1,4,20110311144637,38.1/142.9,7.6,10,2.0", "2,,,,,",
                                            "3終,3,20110311144639,38.1/142.9,7.6,10,4.8"}));
    EXPECT_EQ(e.out.Of("historyrec").size(), 1);
    // The last add-on comes at 62, 30 s after the final report at 32.
    EXPECT_EQ(e.out.Of("addon").last(), "62 addon " + QString::number(amjtAddGifAnimeRec));
}

TEST(EqHistory, OutsideTextCannotBreakTheLineFormat)
{
    Engine e;
    Feed(e.ctrl, Report(kId, 1, 2.0, true), 30);
    // The epicentre name and shindo text carry commas and line breaks that must not reach the
    // history line.
    e.ctrl.EpiCenterReceived(TEpiCenterRec{ectKMEEW, kId, "288", QStringLiteral("三陸沖,\r\n偽,,,"), true, QStringLiteral("6強\n")}, At(31));
    RunUntil(e.ctrl, At(1000));
    const QStringList h = e.out.History();
    ASSERT_EQ(h.size(), 3);
    // Every history entry must stay on one line, and each non-ID line must keep exactly six
    // commas, that is seven fields.
    for (const QString& line : h) {
        EXPECT_FALSE(line.contains(u'\r') || line.contains(u'\n')) << qPrintable(line);
        if (!line.startsWith("ID:")) {
            EXPECT_EQ(line.count(u','), 6) << qPrintable(line);
        }
    }
    // In the name, each comma becomes an ideographic comma, and CR and LF each become one space.
    EXPECT_EQ(h[1].section(u',', 4, 4), QStringLiteral("三陸沖、  偽、、、"));
}

TEST(EqCtrl, TwoEarthquakesAtOnce)
{
    Engine e;
    Feed(e.ctrl, Report(kId, 1), 30);
    Feed(e.ctrl, Report(kId2, 1), 31);
    Feed(e.ctrl, Report(kId, 2, 2.0, true), 32);
    Feed(e.ctrl, Report(kId2, 2, 2.0, true), 33);
    // Two identifiers open two events, at indexes 0 and 1, and the current event is the one that
    // reported last. Each is freed 30 s after its final report. "active" goes to 1 at the first
    // open and back to 0 only when the last event is freed. The 8 history lines are two blocks,
    // each with an ID line, a summary line and two rows.
    EXPECT_EQ(e.out.Of("open"), (QStringList{"30 open " + kId + " 0", "31 open " + kId2 + " 1"}));
    EXPECT_EQ(e.ctrl.Event(0).RowCount(), 2);
    EXPECT_EQ(e.ctrl.Event(1).RowCount(), 2);
    EXPECT_EQ(e.ctrl.CurrentEQ()->ID(), kId2);
    RunUntil(e.ctrl, At(1000));
    EXPECT_EQ(e.out.Of("free"), (QStringList{"62 free " + kId, "63 free " + kId2}));
    EXPECT_EQ(e.out.Of("allfree"), QStringList{"63 allfree"});
    EXPECT_EQ(e.out.Of("active"), (QStringList{"30 active 1", "63 active 0"}));
    EXPECT_EQ(e.out.History().size(), 8);
}

TEST(EqCtrl, LevelsRiseOnceEachSoundsAndPrograms)
{
    TEqSettings s = Quiet();
    s.SoundEnabled = {true, true, true, false};
    s.SoundFile = {"/s1", "/s2", "/s3", "/s4"};
    s.AppFile = {"/a1", " /a2 ", "/a3", "/a4"};
    s.Sound_2_Shindo = 3.0;
    s.Sound_3_Shindo = 5.0;
    s.NoPopupNoSound = false;
    Engine e(s);
    // Shindo 3.4 meets level 2's threshold 3.0 and goes straight to level 2, so level 1 never
    // sounds. Shindo 5.2 meets 5.0 for level 3. The later 3.4 raises nothing, since levels only go
    // up. The program path " /a2 " is recorded trimmed.
    Feed(e.ctrl, Report(kId, 1, 3.4), 30);
    Feed(e.ctrl, Report(kId, 2, 5.2), 31);
    Feed(e.ctrl, Report(kId, 3, 3.4), 32);
    EXPECT_EQ(e.out.Of("sound"), (QStringList{"30 sound /s2 2", "31 sound /s3 3"}));
    EXPECT_EQ(e.out.Of("program"), (QStringList{"30 program /a2 2", "31 program /a3 3"}));

    // With equal thresholds the second level is never chosen.
    s.Sound_3_Shindo = 3.0;
    Engine same(s);
    // Shindo 5.2 meets both thresholds of 3.0, yet only one sound, for level 2, is played.
    Feed(same.ctrl, Report(kId, 1, 5.2), 30);
    EXPECT_EQ(same.out.Of("sound"), QStringList{"30 sound /s2 2"});
}

TEST(EqCtrl, NoSoundWithoutPopupWhenSoSet)
{
    TEqSettings s = Quiet();
    s.SoundEnabled = {true, false, false, false};
    s.SoundFile[0] = "/s1";
    s.AppFile[0] = "/a1";
    // Quiet settings never pop up, so with both switches on level 1 neither plays its sound nor
    // runs its program.
    s.NoPopupNoSound = true;
    s.NoPopupNoExe = true;
    Engine e(s);
    Feed(e.ctrl, Report(kId, 1), 30);
    EXPECT_TRUE(e.out.Of("sound").isEmpty());
    EXPECT_TRUE(e.out.Of("program").isEmpty());
}

// One pop-up case: whether the magnitude rule is on, its threshold, the report's magnitude text,
// the report's shindo and whether a pop-up is expected.
struct PopupCase {
    const char* name;
    bool magnitudeOn;
    double magnitudeValue;
    const char* magnitude;
    double shindo;
    bool popup;
};

class EqPopup : public ::testing::TestWithParam<PopupCase> {};

TEST_P(EqPopup, Thresholds)
{
    const PopupCase c = GetParam();
    TEqSettings s;
    s.Magnitude = c.magnitudeOn;
    s.MagnitudeValue = c.magnitudeValue;
    s.Shindo = true;
    s.ShindoValue = 4.0;
    Engine e(s);
    TSokuhoRec r = Report(kId, 1, c.shindo);
    r.Magnitude = *Currency::Parse(c.magnitude);
    Feed(e.ctrl, r, 30);
    EXPECT_EQ(e.ctrl.Popup(), c.popup);
    EXPECT_EQ(e.out.Of("popup").size(), c.popup ? 1 : 0);
}

// The magnitude is cut to a whole number before the comparison: 4.9 becomes 4, below 4.5, while
// 5.0 passes. The shindo threshold 4.0 is met at exactly 4.0 and missed at 3.9.
INSTANTIATE_TEST_SUITE_P(Cases, EqPopup,
                         ::testing::Values(PopupCase{"M49BelowHalfStep", true, 4.5, "4.9", 1.0, false},
                                           PopupCase{"M50", true, 4.5, "5.0", 1.0, true},
                                           PopupCase{"ShindoAtThreshold", false, 0, "3.0", 4.0, true},
                                           PopupCase{"ShindoBelow", false, 0, "3.0", 3.9, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EqCtrl, OnlyAlarmPopsUpAtTheWarningLineOnly)
{
    TEqSettings s;
    s.OnlyAlarm = true;
    Engine e(s);
    // With OnlyAlarm set, even shindo 6.5 gives no pop-up; only the warning line does, with reason
    // "warning".
    Feed(e.ctrl, Report(kId, 1, 6.5), 30);
    EXPECT_FALSE(e.ctrl.Popup());
    e.ctrl.OnWarningLine(At(30.2));
    EXPECT_EQ(e.out.Of("popup"), QStringList{"30.2 popup " + kId + " warning"});
}

TEST(EqCtrl, RepeatedWarningLineAlertsOnce)
{
    TEqSettings s;
    s.SoundEnabled = {false, false, false, true};
    s.SoundFile[3] = "/s4";
    s.AppFile[3] = "/a4";
    s.CaptureCase[3] = true;
    Engine e(s);
    // The first warning line after the report fires the lamp, the level-4 sound, the program and
    // the capture. The lines at 31 and 32 repeat none of them.
    e.ctrl.OnWarningLine(At(29)); // no event yet: nothing
    Feed(e.ctrl, Report(kId, 1, 5.0), 30);
    for (double t : {30.1, 31.0, 32.0})
        e.ctrl.OnWarningLine(At(t));
    EXPECT_EQ(e.out.Of("lamp"), QStringList{"30.1 lamp 0"});
    EXPECT_EQ(e.out.Of("sound"), QStringList{"30.1 sound /s4 4"});
    EXPECT_EQ(e.out.Of("program"), QStringList{"30.1 program /a4 4"});
    EXPECT_EQ(e.out.Of("capture"), QStringList{"30.1 capture 8"});
    EXPECT_TRUE(e.ctrl.Event(0).Alarmed());
    EXPECT_EQ(e.ctrl.SoundLevel(), slAlarm);
}

TEST(EqCtrl, EpisodeEndsWithTheLastEventAndLevelsStartAgain)
{
    TEqSettings s = Quiet();
    s.SoundEnabled = {true, false, false, false};
    s.SoundFile[0] = "/s1";
    s.NoPopupNoSound = false;
    Engine e(s);
    Feed(e.ctrl, Report(kId, 1, 2.0, true), 30);
    // By 100 the first event is freed, which ends the episode. The next event then opens at index
    // 0 again, and level 1 sounds anew.
    RunUntil(e.ctrl, At(100));
    Feed(e.ctrl, Report(kId2, 1, 2.0, true), 200);
    EXPECT_EQ(e.out.Of("sound"), (QStringList{"30 sound /s1 1", "200 sound /s1 1"}));
    EXPECT_EQ(e.out.Of("open"), (QStringList{"30 open " + kId + " 0", "200 open " + kId2 + " 0"}));
}

TEST(EqCountDown, StartedOnceFedPerReportStoppedByTheUser)
{
    TEqSettings s;
    s.CountDownEnabled = true;
    s.SoundEnabled = {true, false, false, false};
    s.SoundFile[0] = "/s1";
    Engine e(s);
    // The countdown starts once, at the first report. Each report adds an entry with 98.1 s,
    // marked "on", or "off" for the abnormal calculation result. No level sound plays.
    Feed(e.ctrl, Report(kId, 1, 5.0), 30);
    TSokuhoRec abnormal = Report(kId, 2, 5.0);
    abnormal.CalcResult = QStringLiteral("震央距離異常");
    Feed(e.ctrl, abnormal, 31);
    EXPECT_EQ(e.out.Of("cdstart"), QStringList{"30 cdstart " + kId});
    EXPECT_EQ(e.out.Of("cdentry"), (QStringList{"30 cdentry " + kId + " 98.1 on", "31 cdentry " + kId + " 98.1 off"}));
    EXPECT_EQ(e.out.Of("speak").size(), 2);
    EXPECT_TRUE(e.out.Of("sound").isEmpty()); // the countdown replaces the level sounds

    // After the user's stop at 32, report 3 adds no entry, and the event keeps the stopped-by-user
    // mark.
    e.ctrl.SoundStop(At(32));
    Feed(e.ctrl, Report(kId, 3, 5.0), 33);
    EXPECT_EQ(e.out.Of("cdstop"), QStringList{"32 cdstop " + kId});
    EXPECT_EQ(e.out.Of("cdentry").size(), 2);
    EXPECT_TRUE(e.ctrl.Event(0).CountDownStoppedByUser());
}

TEST(EqCountDown, OlderFinalEventStopsSpeakingWhenANewOneReports)
{
    TEqSettings s;
    s.CountDownEnabled = true;
    Engine e(s);
    Feed(e.ctrl, Report(kId, 1, 5.0, true), 30);
    // The first report of a new event stops the countdown of the older event, whose report was
    // final. This happens once: the new event's later reports stop nothing more.
    Feed(e.ctrl, Report(kId2, 1, 5.0), 31);
    EXPECT_EQ(e.out.Of("cdstop"), QStringList{"31 cdstop " + kId});
    Feed(e.ctrl, Report(kId2, 2, 5.0), 32);
    EXPECT_EQ(e.out.Of("cdstop").size(), 1);
}

// Two events speak at once: the sound-stop button stops both, and it stays usable while one
// of them still runs.
TEST(EqCountDown, SoundStopStopsEveryRunningCountdown)
{
    TEqSettings s;
    s.CountDownEnabled = true;
    Engine e(s);
    Feed(e.ctrl, Report(kId, 1, 5.0), 30);
    Feed(e.ctrl, Report(kId2, 1, 5.0), 31);
    ASSERT_EQ(e.out.Of("cdstart").size(), 2);
    EXPECT_TRUE(e.ctrl.AnyCountDownRunning());
    e.ctrl.SoundStop(At(32));
    EXPECT_EQ(e.out.Of("cdstop"), (QStringList{"32 cdstop " + kId, "32 cdstop " + kId2}));
    EXPECT_FALSE(e.ctrl.AnyCountDownRunning());
}

TEST(EqCountDown, AnOlderEventStoppedLeavesTheNewOneRunning)
{
    TEqSettings s;
    s.CountDownEnabled = true;
    Engine e(s);
    Feed(e.ctrl, Report(kId, 1, 5.0, true), 30);
    Feed(e.ctrl, Report(kId2, 1, 5.0), 31); // the older final one is stopped
    ASSERT_EQ(e.out.Of("cdstop"), QStringList{"31 cdstop " + kId});
    EXPECT_TRUE(e.ctrl.AnyCountDownRunning());
}

// A warning that names its event (the monitor's answers) goes to that event, not to the one
// that reported last; an unknown identifier changes nothing.
TEST(EqWarning, AWarningWithAnIdentifierReachesItsOwnEvent)
{
    Engine e;
    Feed(e.ctrl, Report(kId, 1), 30);
    Feed(e.ctrl, Report(kId2, 1), 31); // reported last
    // The read-only view looks events up by identifier, independent of which event reported last.
    const TEQCtrlView& view = e.ctrl;
    e.ctrl.OnWarningLine(At(32), QStringLiteral("20990101000000"));
    EXPECT_FALSE(view.FindEQ(kId)->Alarmed());
    EXPECT_FALSE(view.FindEQ(kId2)->Alarmed());
    e.ctrl.OnWarningLine(At(32), kId);
    EXPECT_TRUE(view.FindEQ(kId)->Alarmed());
    EXPECT_FALSE(view.FindEQ(kId2)->Alarmed());
    e.ctrl.OnWarningLine(At(33)); // a client's line: the latest event
    EXPECT_TRUE(view.FindEQ(kId2)->Alarmed());
}

TEST(EqCountDown, CancellationTellsTheCountdownOnce)
{
    TEqSettings s;
    s.CountDownEnabled = true;
    Engine e(s);
    Feed(e.ctrl, Report(kId, 1, 5.0), 30);
    // The cancellation reaches the countdown once, at 31. Report 3 afterwards adds no entry, and
    // no sound stop is recorded.
    Feed(e.ctrl, Cancellation(kId, 2), 31);
    Feed(e.ctrl, Report(kId, 3, 5.0), 32);
    EXPECT_EQ(e.out.Of("cdcancel"), QStringList{"31 cdcancel " + kId});
    EXPECT_EQ(e.out.Of("cdentry").size(), 1);
    EXPECT_TRUE(e.out.Of("soundstop").isEmpty());
}

TEST(EqTraining, NoHistoryAndFreeKunren)
{
    Engine e;
    // Training reports use AppType apKunren and write no history. FreeKunren removes both training
    // events and keeps the real one, with no "allfree" or "kunrenend".
    TSokuhoRec k = Report("20990101000000", 1, 2.0, true);
    k.AppType = apKunren;
    Feed(e.ctrl, Report(kId, 1), 30);
    Feed(e.ctrl, k, 31);
    TSokuhoRec k2 = k;
    k2.ID = "20990101000001";
    Feed(e.ctrl, k2, 32);
    EXPECT_TRUE(e.ctrl.HasKunren());
    e.ctrl.FreeKunren(At(33));
    EXPECT_EQ(e.ctrl.Count(), 1);
    EXPECT_TRUE(e.out.Of("allfree").isEmpty());
    EXPECT_TRUE(e.out.Of("kunrenend").isEmpty());
    EXPECT_TRUE(e.out.History().isEmpty());

    Engine only;
    // Alone, a final training report at 31 is freed at 61. That ends training and frees
    // everything, and the lamp shows 2.
    Feed(only.ctrl, k, 31);
    RunUntil(only.ctrl, At(1000));
    EXPECT_EQ(only.out.FirstAt("free"), 61);
    EXPECT_EQ(only.out.Of("kunrenend"), QStringList{"61 kunrenend"});
    EXPECT_EQ(only.out.Of("allfree"), QStringList{"61 allfree"});
    EXPECT_TRUE(only.out.History().isEmpty());
    EXPECT_EQ(only.out.Of("lamp"), QStringList{"31 lamp 2"});
}

TEST(EqTraining, TenSecondIntervalAfterFreeKunrenIn10Sec)
{
    Engine e;
    TSokuhoRec k = Report("20990101000000", 1, 2.0, true);
    k.AppType = apKunren;
    Feed(e.ctrl, k, 30);
    e.ctrl.FreeKunrenIn10Sec();
    // After FreeKunrenIn10Sec, this report at 31 is freed at 331, that is 31 + 30 × 10.
    Feed(e.ctrl, Report("20990101000000", 2, 2.0, true), 31); // the interval applies from here
    RunUntil(e.ctrl, At(5000));
    EXPECT_EQ(e.out.FirstAt("free"), 31 + 30 * 10);
}

// ---- mends ------------------------------------------------------------------------------------------

TEST(EqMends, ReportNumberOutsideOneToNinetyNineIsRefused)
{
    ErrorLogCapture log;
    Engine e;
    // Report numbers 0 and 100 are refused, with one log entry each. Report 99 is accepted and
    // makes 99 rows.
    Feed(e.ctrl, Report(kId, 0), 30);
    Feed(e.ctrl, Report(kId, 100), 31);
    EXPECT_EQ(e.ctrl.Count(), 0);
    EXPECT_TRUE(e.out.Of("open").isEmpty());
    EXPECT_EQ(log.Text().count(QStringLiteral("報番号が範囲外")), 2);
    Feed(e.ctrl, Report(kId, 99), 32);
    EXPECT_EQ(e.ctrl.Event(0).RowCount(), 99);
}

TEST(EqMends, CapturesSavedOnlyForAFourteenDigitIdentifier)
{
    ErrorLogCapture log;
    TEqSettings s;
    s.CaptureCase[3] = true;
    // Every identifier gets its capture, but only the 14-digit one is saved, at 60. The path-like
    // and 13-digit identifiers are each logged instead.
    for (const QString& id : {kId, QStringLiteral("../../x"), QStringLiteral("2011031114464")}) {
        Engine e(s);
        Feed(e.ctrl, Report(id, 1, 5.0, true), 30);
        e.ctrl.OnWarningLine(At(30.5));
        RunUntil(e.ctrl, At(1000));
        EXPECT_EQ(e.out.Of("capture").size(), 1) << qPrintable(id);
        EXPECT_EQ(e.out.Of("capturesave"), id == kId ? QStringList{"60 capturesave " + kId} : QStringList{}) << qPrintable(id);
    }
    EXPECT_EQ(log.Text().count(QStringLiteral("キャプチャを保存しません")), 2);
}

TEST(EqMends, RadiiNeverNegativeAndNoCirclesWithoutSWave)
{
    TRecorder out;
    TEQCtrl ctrl(out);
    ctrl.SetSettings(Quiet());
    ctrl.SetCurrentPlace(TPosReal{*Currency::Parse("139.6917"), *Currency::Parse("35.6894")});
    TSokuhoRec r = Report(kId, 1);
    r.PWave = 20;
    r.SWave = 36;
    // With PWave 20 and SWave 36, the P radius at 10 is half the pixel distance d between
    // epicentre and current place. It reaches d at 20 and is still d at 25. The S radius at 18 is
    // half of d. Negative times give 0, and a report with both wave times 0 turns the circles off.
    Feed(ctrl, r, 3);
    const TEQView& eq = ctrl.Event(0);
    const TPos a = eq.EpiCenterPx(), b = eq.CurrentPlacePx();
    // A zero X would mean no pixel position was computed, and then the distance checks would prove
    // nothing.
    ASSERT_NE(a.X, 0);
    ASSERT_NE(b.X, 0);
    const double d = std::hypot(double(a.X - b.X), double(a.Y - b.Y));
    EXPECT_EQ(eq.PWaveRadius(At(10)), int(std::lrint(d / 2)));
    EXPECT_EQ(eq.PWaveRadius(At(20)), int(std::lrint(d)));
    EXPECT_EQ(eq.PWaveRadius(At(25)), int(std::lrint(d)));
    EXPECT_EQ(eq.SWaveRadius(At(18)), int(std::lrint(d / 2)));
    EXPECT_EQ(eq.PWaveRadius(At(-5)), 0);
    EXPECT_EQ(eq.SWaveRadius(At(-5)), 0);
    EXPECT_FALSE(eq.DrawCircles(At(-1)));
    EXPECT_TRUE(eq.DrawCircles(At(5)));

    TSokuhoRec noWaves = Report(kId, 2);
    noWaves.PWave = 0;
    noWaves.SWave = 0;
    Feed(ctrl, noWaves, 6);
    EXPECT_FALSE(eq.DrawCircles(At(7)));
}

TEST(EqMends, AFailingSecondIsLoggedAndTheNextOneRuns)
{
    ErrorLogCapture log;
    Engine e;
    // The recorder throws while the close count runs. The throw is logged under "TEQ.TimerEvent",
    // later seconds still run, and the event is freed at 60.
    e.out.ThrowInCloseCount = true;
    Feed(e.ctrl, Report(kId, 1, 2.0, true), 30);
    RunUntil(e.ctrl, At(1000));
    EXPECT_TRUE(log.Text().contains(QStringLiteral("TEQ.TimerEvent")));
    EXPECT_EQ(e.out.FirstAt("free"), 60);
}

TEST(EqMends, FreeingWritesHistoryEvenWhenAnEarlierStepFails)
{
    TEqSettings s;
    s.CountDownEnabled = true;
    Engine e(s);
    // A throw from the countdown end does not stop the free: the three history lines are still
    // written, and the free comes at 60.
    e.out.ThrowInCountDownEnd = true;
    Feed(e.ctrl, Report(kId, 1, 5.0, true), 30);
    RunUntil(e.ctrl, At(1000));
    EXPECT_EQ(e.out.Of("cdend").size(), 1);
    EXPECT_EQ(e.out.History().size(), 3);
    EXPECT_EQ(e.out.FirstAt("free"), 60);
}

TEST(EqFileNames, SafeStemAndCleanField)
{
    // A stem is accepted only if it is exactly 14 digits; empty, 13 or 15 digits, a letter or a
    // path give an empty stem. The field cleaner turns commas into ideographic commas and line
    // breaks into spaces, then cuts the text to the given length, e.g. 100 characters to 64.
    EXPECT_EQ(SafeEventFileStem(kId), kId);
    for (const char* bad : {"", "2011031114464", "201103111446400", "2011031114464a", "../20110311144"})
        EXPECT_TRUE(SafeEventFileStem(QString::fromLatin1(bad)).isEmpty()) << bad;
    EXPECT_EQ(CleanHistoryField(QStringLiteral("a,b\r\nc"), 64), QStringLiteral("a、b  c"));
    EXPECT_EQ(CleanHistoryField(QString(100, u'x'), 64).size(), 64);
}
