#pragma once
// The state engine of the main display: the mode set (real event, training, history,
// watching, strong-motion display, idle, weak-quake mode), the reasons for the strong-motion
// display and for the window being open, and what each mode change does. Mode changes are
// queued and carried out by Tick, outside the handler that caused them (the window calls
// Tick every 100 ms). No widgets, no clock, no timers: the window implements the actions and
// tests record them.

#include "core/records.h"

#include <QColor>
#include <QString>
#include <deque>
#include <utility>

// The mode set as last written by the display, for other threads.
TSokuhoModes SokuhoModesCopy();

// Title of the window and tray hint for a mode set: "Seismora -- 緊急地震速報受信中" / "緊急地震速報受信中"
// and so on; the hint is empty (left unchanged) when no mode names one.
std::pair<QString, QString> SimulationTitle(TSokuhoModes modes);

// The six-character state text of the debug display: "速", "訓", "歴", "監", "強", "待" for
// smSokuho, smKunren, smHistory, smMonitoring, smKyoshin, smWait, "－" for each one not set.
QString StateLedText(TSokuhoModes modes);

// Colour of the corner indicator: green while an event controller exists, orange while
// shaking is detected, red for both; invalid (the button face) for neither.
QColor IndicatorColour(bool controllerExists, bool shakingDetected);

// What the mode changes do to the world.
class ISimulationActions {
public:
    virtual ~ISimulationActions() = default;
    virtual void ShowWindow() {}                 // show if hidden, restore from minimised
    virtual void HideWindow() {}                 // hide (the engine has already left every mode)
    virtual void SideWindow(bool open) {}
    virtual void StayOnTop(bool on) {}
    virtual void TitleChanged(const QString& title, const QString& trayHint) {} // hint empty: unchanged
    virtual void KyoshinRunning(bool on) {}      // fetch threads, overlay, button; off: the map alone
    virtual void RankingChanged(bool on) {}      // intensity overlay ranking
    virtual void PowerStateChanged(TSokuhoModes modes) {}
    virtual void IndicatorChanged(const QColor& colour) {}
    virtual void ChooseEventView() {}            // the map view that shows epicentre and place
    virtual void ResetAlternateView() {}
    virtual void TimeSliderLive() {}             // a real event: the time slider back to live time
    virtual void ResetWatchers() {}              // a real event ended: empty the watchers' saved reports
    virtual void StopKunrenWatcher() {}          // training ends: the training watcher stops
    virtual void FreeKunrenIn10Sec() {}          // training ends during a real event
    virtual void TrainingLamp(bool on) {}
    virtual void FreeController() {}             // the window hides during an event
    virtual void ClearHistoryPanel() {}
    virtual void DroppedReport(const TSokuhoRec& rec) {} // a training report during a real event
};

struct TSimulationStateSettings {
    bool KyoshinInSokuho = true; // "速報時に強震モニタを表示する"
    bool KyoshinOnShow = false;  // "表示時に強震モニタを自動スタートさせる"
    bool CloseOnlySidePanel = false; // "サイドウィンドウのみを閉じる"
    bool KeepStayOnTop = false;  // "常に最前面に表示する"
};

class TSimulationState {
public:
    explicit TSimulationState(ISimulationActions& actions);

    void SetSettings(const TSimulationStateSettings& s) { FSettings = s; }
    const TSimulationStateSettings& Settings() const { return FSettings; }

    TSokuhoModes Modes() const { return FSokuhoModes; }
    TKyoshinModes KyoshinModes() const { return FKyoshinModes; }
    TSimOpenBys OpenBy() const { return FOpenBy; }
    bool Visible() const { return FVisible; }
    std::size_t PendingChanges() const { return StateQueue.size(); }

    // Sets or clears a mode and queues its actions (nothing when unchanged).
    void StateChanged(TSokuhoMode mode, bool on);
    // The state timer: carries out the queued mode changes in order.
    void Tick(TDateTime now);

    // ---- reports ----
    enum class TIntake { Pass, Drop };
    // A report taken from the received queue: real reports end training and start the real
    // event mode, training reports start training; a training report during a real event is
    // dropped (DroppedReport) and the caller goes on with the next record.
    TIntake OnReport(const TSokuhoRec& rec);
    // The event controller has been freed (its last event is gone).
    void OnAllEventsFree();
    void StopKunren();
    void SokuhoEnd();

    // ---- sources ----
    void SetMonitoring(bool anyWatcherRuns) { StateChanged(smMonitoring, anyWatcherRuns); }
    void SetAnalyze(bool on) { StateChanged(smAnalyze, on); }
    // Inputs of the indicator colour.
    void SetControllerExists(bool v);
    void SetShakingDetected(bool v);
    QColor Indicator() const { return IndicatorColour(FControllerExists, FShaking); }

    // ---- strong-motion display ----
    void KyoshinStart(TKyoshinMode reason);
    void KyoshinStop(TKyoshinMode reason); // kmAll: every reason
    // The toolbar button: stop for kmUser when running, else start for kmUser.
    void KyoshinButton();

    // ---- showing and hiding ----
    void OpenSimWindow(TSimOpenBy reason);
    void CloseSimWindow(TSimOpenBy reason);
    void OpenByUser();
    void ShowMeNow();  // an event pops the window up
    void HideMeNow();  // an event lets it go
    // The window was hidden (by the engine or by the user): every event mode ends.
    void Hidden();
    // The close button may hide the window: no controller or every event final, and no
    // shaking detected unless detection is off.
    static bool CanClose(bool controllerExists, bool allFinal, bool shakingDetected);

private:
    void StateChanged2(TSokuhoMode mode, bool on);
    void SetMode(TSokuhoMode mode, bool on);
    void UpdateTitle();
    void UpdateIndicator();

    ISimulationActions& A;
    TSimulationStateSettings FSettings;
    TSokuhoModes FSokuhoModes;
    TKyoshinModes FKyoshinModes;
    TSimOpenBys FOpenBy;
    std::deque<std::pair<TSokuhoMode, bool>> StateQueue;
    bool FVisible = false;
    bool FControllerExists = false;
    bool FShaking = false;
};
