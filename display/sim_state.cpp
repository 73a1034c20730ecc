/*
 * Runs the main display's mode engine. StateChanged sets or clears a bit in FSokuhoModes at once
 * and queues the change. Tick later runs StateChanged2 on each queued entry in order;
 * StateChanged2 calls the ISimulationActions hooks and may queue further changes behind. Every
 * write to the mode set goes through SetMode or ends with PublishModes, which refreshes an atomic
 * copy that SokuhoModesCopy reads. The strong-motion display and the window's visibility are each
 * counted by reason sets (FKyoshinModes, FOpenBy): the first reason starts or shows, and removing
 * the last one stops or hides.
 */
#include "display/sim_state.h"

#include "core/log.h"

#include <atomic>
#include <exception>

namespace {
// The mode set as an integer, bit m for TSokuhoMode m, so other threads can read it without a
// lock.
std::atomic<uint32_t> g_modesCopy{0};

void PublishModes(TSokuhoModes modes) { g_modesCopy.store(modes.Bits()); }
} // namespace

TSokuhoModes SokuhoModesCopy()
{
    // Only modes from smSokuho through smAnalyze in enum order are rebuilt; any other bit in the
    // copy is ignored.
    const uint32_t bits = g_modesCopy.load();
    TSokuhoModes modes;
    for (int m = smSokuho; m <= smAnalyze; ++m)
        if (bits & (1u << m))
            modes.Include(TSokuhoMode(m));
    return modes;
}

std::pair<QString, QString> SimulationTitle(TSokuhoModes modes)
{
    static const struct {
        TSokuhoMode mode;
        const char16_t* text;
    } kTitles[] = {
        {smSokuho, u"緊急地震速報受信中"}, {smKunren, u"訓練中"}, {smHistory, u"簡易履歴表示中"},
        {smMonitoring, u"監視中"},       {smAnalyze, u"微弱地震検出"},
    };
    // The first mode set in table order wins: with {smKunren, smMonitoring} the title is "Seismora
    // -- 訓練中".
    for (const auto& t : kTitles)
        if (modes.Has(t.mode)) {
            const QString hint = QString::fromUtf16(t.text);
            return {QStringLiteral("Seismora -- ") + hint, hint};
        }
    return {QStringLiteral("Seismora"), QString()};
}

QString StateLedText(TSokuhoModes modes)
{
    static const std::pair<TSokuhoMode, char16_t> kLeds[] = {
        {smSokuho, u'速'}, {smKunren, u'訓'}, {smHistory, u'歴'}, {smMonitoring, u'監'}, {smKyoshin, u'強'}, {smWait, u'待'}};
    QString text;
    // Each table entry adds one character in a fixed order: with only smWait set the text is
    // "－－－－－待".
    for (const auto& [mode, mark] : kLeds)
        text += modes.Has(mode) ? QChar(mark) : QChar(u'－');
    return text;
}

QColor IndicatorColour(bool controllerExists, bool shakingDetected)
{
    // Both inputs give red, ahead of the single-input colours.
    if (controllerExists && shakingDetected)
        return QColor(255, 0, 0);
    if (controllerExists)
        return QColor(0, 128, 0);
    if (shakingDetected)
        return QColor(255, 128, 0);
    return QColor();
}

TSimulationState::TSimulationState(ISimulationActions& actions)
    : A(actions)
{
    // Starts idle and publishes, so SokuhoModesCopy shows smWait before the first change.
    FSokuhoModes.Include(smWait);
    PublishModes(FSokuhoModes);
}

void TSimulationState::SetMode(TSokuhoMode mode, bool on)
{
    if (on)
        FSokuhoModes.Include(mode);
    else
        FSokuhoModes.Exclude(mode);
    PublishModes(FSokuhoModes);
}

void TSimulationState::StateChanged(TSokuhoMode mode, bool on)
{
    // Repeated requests are ignored. The bit changes now, so a second identical call before Tick
    // queues nothing; the queue only holds real transitions.
    if (FSokuhoModes.Has(mode) == on)
        return;
    SetMode(mode, on);
    StateQueue.emplace_back(mode, on);
}

void TSimulationState::Tick(TDateTime)
{
    try {
        while (!StateQueue.empty()) {
            // Copied before the pop because StateChanged2 may append entries, and this loop runs
            // those too. An exception stops the loop, and the rest of the queue waits for the next
            // Tick.
            const auto [mode, on] = StateQueue.front();
            StateQueue.pop_front();
            StateChanged2(mode, on);
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSimulationForm.StateTimerTimer"), QString::fromUtf8(e.what()));
    }
}

void TSimulationState::UpdateTitle()
{
    const auto [title, hint] = SimulationTitle(FSokuhoModes);
    A.TitleChanged(title, hint);
}

void TSimulationState::UpdateIndicator() { A.IndicatorChanged(Indicator()); }

void TSimulationState::SetControllerExists(bool v)
{
    if (v != FControllerExists) {
        FControllerExists = v;
        UpdateIndicator();
    }
}

void TSimulationState::SetShakingDetected(bool v)
{
    if (v != FShaking) {
        FShaking = v;
        UpdateIndicator();
    }
}

void TSimulationState::StateChanged2(TSokuhoMode mode, bool on)
{
    const bool kyoshinWithEvent = FSettings.KyoshinInSokuho || FSettings.KyoshinOnShow;
    switch (mode) {
    case smSokuho:
        if (!on)
            HideMeNow();
        A.PowerStateChanged(FSokuhoModes);
        UpdateTitle();
        if (on && kyoshinWithEvent)
            KyoshinStart(kmSokuho);
        A.RankingChanged(on);
        if (!on)
            KyoshinStop(kmSokuho);
        UpdateIndicator();
        break;
    case smKunren:
        // Ending training lets the window go only when no real event still holds it.
        if (!on && !FSokuhoModes.Has(smSokuho))
            HideMeNow();
        UpdateTitle();
        if (on && kyoshinWithEvent)
            KyoshinStart(kmKunren);
        A.RankingChanged(on);
        if (!on)
            KyoshinStop(kmKunren);
        UpdateIndicator();
        break;
    case smHistory:
        if (!on)
            A.ClearHistoryPanel();
        UpdateTitle();
        break;
    case smMonitoring:
    case smWait:
        A.PowerStateChanged(FSokuhoModes);
        UpdateTitle();
        break;
    case smKyoshin:
        A.PowerStateChanged(FSokuhoModes);
        break;
    case smAnalyze:
        if (on) {
            OpenSimWindow(sobAnalyze);
            UpdateTitle();
            KyoshinStart(kmMonitor);
        } else {
            CloseSimWindow(sobAnalyze);
            UpdateTitle();
            KyoshinStop(kmMonitor);
        }
        UpdateIndicator();
        break;
    case smWaitSokuhoEnd:
        break;
    }
    // Idle: none of a real event, training or watching.
    const bool busy = FSokuhoModes.Has(smSokuho) || FSokuhoModes.Has(smKunren) || FSokuhoModes.Has(smMonitoring);
    if (busy == FSokuhoModes.Has(smWait)) {
        SetMode(smWait, !busy);
        A.PowerStateChanged(FSokuhoModes);
        UpdateTitle();
    }
    PublishModes(FSokuhoModes);
}

TSimulationState::TIntake TSimulationState::OnReport(const TSokuhoRec& rec)
{
    // Any incoming report ends history view first.
    if (FSokuhoModes.Has(smHistory))
        StateChanged(smHistory, false);
    // A real report starts real-event mode once and returns the slider to live time; running
    // training is stopped because it never mixes with a real event.
    if (rec.AppType != apKunren) {
        if (!FSokuhoModes.Has(smSokuho)) {
            StateChanged(smSokuho, true);
            A.TimeSliderLive();
        }
        if (FSokuhoModes.Has(smKunren))
            StopKunren();
        return TIntake::Pass;
    }
    if (FSokuhoModes.Has(smSokuho)) {
        // A training report never mixes into a real event; the records after it still count.
        LogInfo(QStringLiteral("TSimulationForm.DataReceived"),
                QStringLiteral("訓練報を破棄 (緊急地震速報受信中): ") + rec.ID + QLatin1Char('-') + QString::number(rec.Ho));
        A.DroppedReport(rec);
        return TIntake::Drop;
    }
    if (!FSokuhoModes.Has(smKunren))
        StateChanged(smKunren, true);
    return TIntake::Pass;
}

void TSimulationState::OnAllEventsFree()
{
    SetControllerExists(false);
    // Training is ended first; the real event is ended only when no training runs.
    if (FSokuhoModes.Has(smKunren))
        StopKunren();
    else if (FSokuhoModes.Has(smSokuho))
        SokuhoEnd();
}

void TSimulationState::StopKunren()
{
    StateChanged(smKunren, false);
    A.StopKunrenWatcher();
    // The real event is still on here, so training ended during it. StateChanged only queued the
    // training-off actions, which run at the next Tick.
    if (FSokuhoModes.Has(smSokuho)) {
        A.FreeKunrenIn10Sec();
        A.TrainingLamp(false);
    }
    A.ResetAlternateView();
}

void TSimulationState::SokuhoEnd()
{
    StateChanged(smSokuho, false);
    A.ResetWatchers();
    A.ResetAlternateView();
}

void TSimulationState::KyoshinStart(TKyoshinMode reason)
{
    // The reason is recorded even when the display already runs, so stopping it needs every reason
    // removed. Example: with kmSokuho and kmUser set, KyoshinStop(kmSokuho) leaves kmUser and
    // returns without stopping.
    FKyoshinModes.Include(reason);
    if (FSokuhoModes.Has(smKyoshin))
        return;
    A.KyoshinRunning(true);
    StateChanged(smKyoshin, true);
}

void TSimulationState::KyoshinStop(TKyoshinMode reason)
{
    // kmAll drops every reason and always stops; KyoshinRunning(false) is sent even when the
    // display was already off.
    if (reason == kmAll) {
        FKyoshinModes = TKyoshinModes{};
    } else {
        FKyoshinModes.Exclude(reason);
        if (!FKyoshinModes.Empty())
            return;
    }
    A.KyoshinRunning(false);
    StateChanged(smKyoshin, false);
}

void TSimulationState::KyoshinButton()
{
    if (FSokuhoModes.Has(smKyoshin))
        KyoshinStop(kmUser);
    else
        KyoshinStart(kmUser);
}

void TSimulationState::OpenSimWindow(TSimOpenBy reason)
{
    FOpenBy.Include(reason);
    // FVisible keeps a second reason from calling ShowWindow again.
    if (!FVisible) {
        FVisible = true;
        A.ShowWindow();
    }
}

void TSimulationState::CloseSimWindow(TSimOpenBy reason)
{
    FOpenBy.Exclude(reason);
    // Closing for a real event also drops the weak-quake reason.
    if (reason == sobSokuho)
        FOpenBy.Exclude(sobAnalyze);
    // Hidden runs before HideWindow, so every mode has been left when the window hides.
    if (FOpenBy.Empty() && FVisible) {
        Hidden();
        A.HideWindow();
    }
}

void TSimulationState::OpenByUser()
{
    OpenSimWindow(sobUser);
    // Called even when the window is already visible, so a minimised window is restored.
    A.ShowWindow();
    if (FSettings.KyoshinOnShow)
        KyoshinStart(kmUser);
}

void TSimulationState::ShowMeNow()
{
    try {
        if (FSokuhoModes.Has(smSokuho) || FSokuhoModes.Has(smKunren))
            A.ChooseEventView();
        OpenSimWindow(sobSokuho);
        A.SideWindow(true);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSimulationForm.ShowMeNow"), QString::fromUtf8(e.what()));
    }
}

void TSimulationState::HideMeNow()
{
    A.SideWindow(false);
    if (!FSettings.KeepStayOnTop)
        A.StayOnTop(false);
    // The added user reason keeps FOpenBy non-empty, so CloseSimWindow below leaves the window
    // open and only the side window closes.
    if (FSettings.CloseOnlySidePanel)
        FOpenBy.Include(sobUser);
    CloseSimWindow(sobSokuho);
}

void TSimulationState::Hidden()
{
    // Runs once per visible period; a second call does nothing until the window is shown again.
    if (!FVisible)
        return;
    FVisible = false;
    // SetMode rather than StateChanged, so the event's queued actions never run; the controller
    // and watchers are reset here instead.
    if (FSokuhoModes.Has(smSokuho) || FSokuhoModes.Has(smKunren)) {
        A.FreeController();
        SetControllerExists(false);
        if (FSokuhoModes.Has(smKunren)) {
            SetMode(smKunren, false);
            A.StopKunrenWatcher();
        } else {
            SetMode(smSokuho, false);
            A.ResetWatchers();
        }
        A.RankingChanged(false);
    }
    SetMode(smHistory, false);
    A.SideWindow(false);
    A.StayOnTop(false);
    A.ResetAlternateView();
    // KyoshinStop queues smKyoshin off, but the clear below drops that entry;
    // KyoshinRunning(false) has already been sent.
    if (FSokuhoModes.Has(smKyoshin) || !FKyoshinModes.Empty())
        KyoshinStop(kmAll);
    FOpenBy = TSimOpenBys{};
    // The event modes end here without their queued actions; watching goes on (the
    // watchers still run) and the idle rule follows it.
    StateQueue.clear();
    for (TSokuhoMode m : {smSokuho, smKunren, smHistory, smKyoshin, smAnalyze})
        SetMode(m, false);
    // smMonitoring is kept, so idle follows watching alone.
    SetMode(smWait, !FSokuhoModes.Has(smMonitoring));
    A.PowerStateChanged(FSokuhoModes);
    UpdateTitle();
    UpdateIndicator();
}

bool TSimulationState::CanClose(bool controllerExists, bool allFinal, bool shakingDetected)
{
    // Example: a controller exists and one event is not final, so the result is false whatever the
    // shaking.
    return (!controllerExists || allFinal) && !shakingDetected;
}
