#pragma once
// TSimulationForm: the main display window and the hub of the running program. It owns the
// early-warning log watchers and their report queue, the event controller (created on the
// first report, freed when its last event is gone), the intensity overlay, the frame
// composer and the display's state engine, and decides when it is shown and hidden.
//
// Use (the tray program, in its creation order, after the main window):
//
//     TSimulationForm form(settings);          // hidden; settings must outlive it
//     form.AddEqObserver(&sounds);             // sound, countdown, add-on feed ... (optional)
//     form.Start();                            // timers; watchers after 5 s when SNMonitor is on
//     ...
//     form.WriteIni(settings);                 // at shutdown, before the settings are written
//     form.Shutdown();                         // watchers stopped (2 s each), events freed
//
// Everything runs on the GUI thread. Worker threads reach the window only through its
// queues (SokuhoChannel, KyoshinDisplayQueue, EpiCenterQueue) followed by a posted message
// (SimulationMsg::DataReceived, WMKyoshinReady, EpiCenterReceived, DataAlarm).

#include "core/form_pos.h"
#include "core/globals.h"
#include "core/locked_queue.h"
#include "core/records.h"
#include "display/frame_composer.h"
#include "display/shindo_overlay.h"
#include "display/sim_state.h"
#include "monitor/kyoshin_fetch.h"
#include "monitor/station_list.h"
#include "platform/messages.h"
#include "warning/eew_from_monitor.h"
#include "warning/eew_names.h"
#include "warning/eq_ctrl.h"
#include "warning/eq_outputs.h"
#include "warning/sokuho_queue.h"

#include <QImage>
#include <QMap>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QTimer;
class QToolButton;
class QTableView;
class TEqMonitor;
class TMapArea;
class TReportListModel;
class TReportPanel;
class THistoryBox;
class TSeismoraSettings;

class TSimulationForm : public QWidget, private ISimulationActions, private IEqObserver, private IEqEnvironment {
public:
    // Reads its settings (window, map, strong-motion display, pop-up and close rules) and
    // prepares the queues, the map and the pictures. The window stays hidden.
    explicit TSimulationForm(TSeismoraSettings& settings, QWidget* parent = nullptr);
    ~TSimulationForm() override;

    // Starts the timers and the two strong-motion fetch threads (disabled until the display
    // starts); when the setting SNMonitor is on, the watchers start 5 s later.
    void Start();
    // Stops the fetch threads and the watchers (each joined within 2 s), frees every event
    // and stops the timers.
    void Shutdown();
    // Stores the window's settings (position, map selector, NR, image kind).
    void WriteIni(TSeismoraSettings& settings) const;

    // ---- queues and messages (any thread may fill a queue, then post its message) ----
    TSokuhoChannel& SokuhoChannel() { return m_channel; }
    TKyoshinListQueue& KyoshinDisplayQueue() { return m_kyoshinDisplayQueue; }
    TKyoshinListQueue& KyoshinListPool() { return m_kyoshinListPool; }
    TLockedQueue<TEpiCenterRec>& EpiCenterQueue() { return m_epiCenterQueue; }
    // The strong-motion views' queue (KyoshinMapQueue): both fetch threads also put their lists
    // there (polled by the views, who return the lists to KyoshinListPool).
    TKyoshinListQueue& KyoshinMapQueue() { return m_kyoshinMapQueue; }
    void SetKyoshinMapWanted(bool on) { m_kyoshinMapTarget.SetWanted(on); }
    const TKyoshinList& StationList() const { return m_stationList; }
    // The time slider's rewind offset for both display fetch threads (0 = live), kept for the
    // threads made after a restart.
    void SetKyoshinRewind(TTime rewind);
    // The kind menu's entries for the views: 0 "拡大表示画面", 1 "都道府県マップ", 2 "タイムスライダ".
    std::function<void(int view)> OpenStrongMotionView;

    // ---- operations of the other windows ----
    void ShowMeNow();   // an event pops the window up
    void HideMeNow();
    void OpenByUser();  // the tray menu, the main window, the time slider
    // Starts the Express and Professional watchers, and the early-warning source from the
    // monitor when the setting EEWSource asks for it (automatic: no client installed).
    void StartSNMonitor();
    // Whether the early-warning source from the monitor runs.
    bool EewSourceRunning() const { return m_eewSource && m_eewSource->Running(); }
    void StartKunren();    // starts the training watcher (report history window)
    // Whether the main window enables a client (a disabled client's watcher never starts).
    void SetClientEnabled(TAppType app, bool enabled);
    // Strong-motion display on and off: the two fetch threads are enabled and disabled with it.
    void KyoshinStart(TKyoshinMode reason) { m_state.KyoshinStart(reason); }
    void KyoshinStop(TKyoshinMode reason) { m_state.KyoshinStop(reason); }
    // Before the computer suspends, while the strong-motion display runs: both fetch threads
    // end and are forgotten, the button is disabled, "K0" and "K1" say "停止中"; a
    // SimulationMsg::RebootKyoshin after the resume makes new ones RebootTime seconds later.
    void KyoshinTerminate();
    bool KyoshinRebooting() const { return m_kyoshinRebooting; }
    // The noise-reduced display ("NR"): while the strong-motion display shows acceleration
    // (acmap_s), "NR" is on, the shaking detector runs and the time slider is live, the
    // display's own fetch thread A is switched off and the detector's lists are shown instead
    // (their NRScale holds only the reacting stations). Decided at once on every change and
    // on each state tick; thread A is switched on again when any condition ends.
    void SetAnalysisRunning(bool running);
    bool NoiseReducedShown() const { return m_nrShared; }
    // One analysed list from the detector (kind acmap_s_C): a copy goes to the display queue
    // and, while a strong-motion view takes lists, to the views' queue. Ignored unless the
    // noise-reduced display is on. GUI thread.
    void TakeNoiseReducedList(const TKyoshinList& list);
    // The shaking detector's state (indicator colour, distance text, close button).
    void SetShakingDetected(bool detected, int distanceKm = 10000);
    // The two stations nearest to the user's place and whether it shakes (overlay).
    void SetNearestStations(const std::array<std::optional<TKyoshinRec>, 2>& nearest, bool placeShaking);
    // A fetch cycle's state in "K1" (kind 4, real-time intensity) or "K0": t = -1 "待機中",
    // 0 "---", else "T:" + seconds and milliseconds of t (a time of day).
    void ShowTime(TTime t, int kind);
    void ShowKMMessage(const QString& text, int kind);
    // A failed fetch cycle (kind 0 thread A, 1 thread B): the last processing time again and
    // the thread's error count.
    void ShowAccessError2(int kind, int count);
    // The strong-motion image kind shown (legend, caption); fetch thread A follows it.
    void SetKyoshinKind(TKyoshinKind kind);
    // The fetch threads: A for the chosen kind, B for jma_s_B (none before Start and after
    // Shutdown).
    const TKyoshinFetcher* KyoshinA() const { return m_kyoshinA.get(); }
    const TKyoshinFetcher* KyoshinB() const { return m_kyoshinB.get(); }
    // The user applied new settings, or the user's place changed (UserPlace()): the event
    // engine, the state engine and the map follow.
    void SettingsChanged();
    // Extra observers of the event engine (sounds, countdown, add-on feed); not owned.
    void AddEqObserver(IEqObserver* observer) { m_observers.Add(observer); }
    // Another consumer of the jma_s_B fetch thread (the estimated-intensity window's
    // EstShindoQueue); it must outlive the fetch threads (Shutdown). Running threads are
    // made anew, as targets are fixed when a thread starts.
    void AddJmaBTarget(TKyoshinListTarget* target);
    // The estimated-intensity window: WM_USER+46 when an event pops the display up (monitor
    // version 3, real event), WM_USER+44 when the real event ends.
    void SetEstShindoWindow(QObject* window) { m_estShindoWindow = window; }
    void RemoveEqObserver(IEqObserver* observer) { m_observers.Remove(observer); }

    // Copy of the last finished frame (the add-on manager's snapshots).
    void CopyBitmap(QImage& target) const { target = m_composer.Frame().copy(); }
    // Saves this window's picture as <data folder>/Capture/<yyyymmddhhnnss>.png.
    bool CaptureNow();

    // ---- read only ----
    TSokuhoModes SokuhoMode() const { return m_state.Modes(); }
    const TEQCtrlView* EQCtrl() const { return m_ctrl.get(); }
    // The stations of the nearest-station box (station indices, nearest to the user's place first).
    const std::array<int, NearestSpotCount>& NearestSpotIndex() const { return m_kyoshinStations.NearestSpotIndex; }
    bool SNMonitor() const;
    const TSimulationState& State() const { return m_state; }
    const TFrameComposer& Composer() const { return m_composer; }
    TReportPanel* Panel() const { return m_panel; }
    THistoryBox* History() const { return m_history; }
    QString TabCaption(int i) const;
    int TabCount() const;
    QTableView* ReportList(int tab) const;

    // The settings button ("設定") and the monitoring button ("強震モニタ監視") of the toolbar.
    std::function<void()> ShowSettings;
    std::function<void()> ToggleAnalyze;
    // The shaking banner, drawn onto the strong-motion picture on every display tick while set.
    std::function<void(QImage&)> Marquee;
    // Every mode change that matters to power management (TPowerManage::StateChange).
    std::function<void(TSokuhoModes)> PowerModesChanged;
    // A line for the main window's power log ("強震モニタ: 停止", "強震モニタ: 再起動終了").
    std::function<void(const QString&)> PowerLogAppended;
    // Title and tray hint changes (the tray shows the hint).
    std::function<void(const QString&)> TrayHintChanged;
    // Whether an event's speech has spoken its final report (the event engine asks before it
    // ends the alert sound); none: never.
    std::function<bool(const TEQView&)> FinalReportSpoken;
    // Training ended (the training watcher is stopped): the report log window stops its playback.
    std::function<void()> KunrenStopped;

    // ---- placement ----
    // The monitors the window is placed on (the running system's unless replaced).
    std::function<TFormPos()> Screens;
    // Edge snapping ("スクリーン端に吸着する", within SnapBuffer pixels): a move of the shown
    // window by the user snaps to its monitor's edges once it has come to rest.
    void SnapToScreen();
    bool SnapPending() const;
    // Self-placement mode (SelfMode): the top right corner of its monitor. ToolButton3 stores
    // the place (Left, Top); FormPosTimer (10 s after StartFormPosTimer) does not. Without
    // self-placement mode both do nothing.
    void SelfPlacement(bool store);
    void StartFormPosTimer();
    bool FormPosTimerActive() const;
    QToolButton* SelfPlacementButton() const { return m_btnSelfPlace; }
    // After a self-placement: the time slider and the detail map may re-check their places.
    std::function<void()> SelfPlaced;

    // ---- driving by hand (the timers call these with CorrectedNow; tests in virtual time) ----
    // The clock of the timers; CorrectedNow unless replaced.
    std::function<TDateTime()> Clock;
    void StateTick(TDateTime now);     // 100 ms: engine tick, queued mode changes, clock label
    void AnimationTick(TDateTime now); // 200 ms: one frame

protected:
    bool event(QEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    struct TEventTab;
    TDateTime Now() const;
    void BuildUi();
    void DataReceived();
    void WMKyoshinReady();
    void StartKyoshinFetchers();
    void RebootKyoshin();
    void FinishKyoshinReboot();
    void AppendPowerLog(const QString& line);
    void TakePlaceReading();
    void EQCtrlFree();
    void ToggleWatcher(TAppType app);
    void StartEewSource();
    void SetSideWindow(bool open);
    void FillPanelFromCurrentTab(TDateTime now);
    TEventTab* TabOf(const QString& id);
    TBaseLayerOptions BaseOptions() const;
    TSimulationStateSettings StateSettings() const;
    void RedrawBaseWithoutStations();
    // Whether the detector supplies the display's lists now (kyoshinOn: the strong-motion
    // display runs); switches fetch thread A accordingly.
    void DecideFetchSharing(bool kyoshinOn);

    // ISimulationActions
    void ShowWindow() override;
    void HideWindow() override;
    void SideWindow(bool open) override { SetSideWindow(open); }
    void StayOnTop(bool on) override;
    void TitleChanged(const QString& title, const QString& trayHint) override;
    void KyoshinRunning(bool on) override;
    void RankingChanged(bool on) override { m_shindo.SetRanking(on); }
    void IndicatorChanged(const QColor& colour) override { m_indicator = colour; }
    void PowerStateChanged(TSokuhoModes modes) override
    {
        if (PowerModesChanged)
            PowerModesChanged(modes);
    }
    void ChooseEventView() override;
    void ResetAlternateView() override;
    void ResetWatchers() override;
    void StopKunrenWatcher() override;
    void FreeKunrenIn10Sec() override;
    void TrainingLamp(bool on) override;
    void ClearHistoryPanel() override;
    void FreeController() override;

    // IEqObserver (the display's part)
    void OnEventOpen(const TEQView& eq, TDateTime now) override;
    void OnReportTaken(const TEQView& eq, const TSokuhoRec& rec, int row, TDateTime now) override;
    void OnEventCanceled(const TEQView& eq, TDateTime now) override;
    void OnCloseCount(const TEQView& eq, TDateTime now) override;
    void OnEventFree(const TEQView& eq, TDateTime now) override;
    void OnAllFree(TDateTime now) override;
    void OnKunrenEnd(TDateTime now) override;
    void OnPopup(const TEQView& eq, TPopupReason reason, TDateTime now) override;
    void OnLamp(const TEQView& eq, TEqLamp lamp, TDateTime now) override;
    void OnFinalReportShown(const TEQView& eq, TDateTime now) override;
    void OnCaptureRequest(const TEQView& eq, int caseBit, TDateTime now) override;
    void OnCaptureSave(const TEQView& eq, const QString& fileStem, TDateTime now) override;
    void OnCountDownStart(const TEQView& eq, int type, TDateTime now) override;
    void OnCountDownStop(const TEQView& eq, TDateTime now) override;
    void OnEpiCenter(const TEQView& eq, const TEpiCenterRec& rec, TDateTime now) override;
    void PrepareEpicentreNames();
    void EpiCenterReceived(TDateTime now);
    void OnHistoryRec(const THistoryRec& rec, TDateTime now) override;
    void BuildHistoryBox();
    void ComboBox2Change(const QString& id);

    // IEqEnvironment
    bool KMDetecting() const override { return m_shaking; }
    bool KMStateInSpot() const override { return m_placeShaking; }
    bool DisplayShowsReport() const override { return m_state.Modes().Has(smSokuho) || m_state.Modes().Has(smKunren); }
    bool LastHoSpoken(const TEQView& eq) const override { return FinalReportSpoken && FinalReportSpoken(eq); }

    TSeismoraSettings& m_settings;
    TSimulationState m_state;
    TFrameComposer m_composer;
    TShindo m_shindo;
    TEqObserverList m_observers;
    TSokuhoChannel m_channel;
    TKyoshinListQueue m_kyoshinDisplayQueue;
    TKyoshinListQueue m_kyoshinListPool;
    TLockedQueue<TEpiCenterRec> m_epiCenterQueue;
    // One monitor early-warning reader per real event (setting EEWInfo), for its epicentre name.
    std::unique_ptr<TEpiCenterSources> m_epiCenterSources;
    std::unique_ptr<TEqMonitor> m_express, m_professional, m_kunren;
    // The early-warning source from the monitor's own answers (setting Kyoshin/EEWSource).
    std::unique_ptr<TEewFromMonitor> m_eewSource;
    TUserPlace m_eewPlace; // the place m_eewSource computes for
    TPosReal m_stationsPlace; // the place the nearest stations were chosen for
    void FollowPlaceWithStations();
    std::array<bool, 2> m_clientEnabled{true, true};
    // The strong-motion fetch threads; both fill KyoshinDisplayQueue. Their cycle states reach
    // the window through queued calls (m_kyoshinRelay).
    class TKyoshinRelay;
    TKyoshinListSet m_kyoshinStations;
    TKyoshinList m_stationList;
    TKyoshinListTarget m_kyoshinTarget{m_kyoshinDisplayQueue, this, SimulationMsg::WMKyoshinReady, 1};
    TKyoshinListQueue m_kyoshinMapQueue;
    TKyoshinListTarget m_kyoshinMapTarget{m_kyoshinMapQueue, nullptr, 0, 1};
    TTime m_kyoshinRewind = 0;
    std::unique_ptr<TKyoshinRelay> m_kyoshinRelay;
    std::unique_ptr<TKyoshin> m_kyoshinA, m_kyoshinB;
    std::vector<TKyoshinListTarget*> m_jmaBTargets;
    QPointer<QObject> m_estShindoWindow;
    bool m_lastSokuho = false;
    int m_kyoshinGeneration = 0; // fetch threads made so far: late calls of ended ones are dropped
    bool m_kyoshinRebooting = false;
    bool m_analysisRunning = false;
    bool m_nrShared = false; // the detector supplies the display's acceleration lists
    QTimer* m_kyoshinRebootTimer = nullptr;

    // Widgets (owned by Qt's parent chain).
    TMapArea* m_mapArea = nullptr;
    TReportPanel* m_panel = nullptr;
    THistoryBox* m_history = nullptr;
    QToolButton *m_btnSNExp = nullptr, *m_btnSNPro = nullptr, *m_btnKyoshin = nullptr, *m_btnSideWindow = nullptr,
                *m_btnSoundStop = nullptr, *m_btnSelfPlace = nullptr;
    QComboBox* m_mapSelector = nullptr;
    QLineEdit *m_k0 = nullptr, *m_k1 = nullptr;
    QCheckBox* m_nr = nullptr;
    QTimer *m_stateTimer = nullptr, *m_animationTimer = nullptr, *m_tempTimer = nullptr;
    QTimer* m_snapTimer = nullptr;    // a user's move has come to rest
    QTimer* m_formPosTimer = nullptr; // FormPosTimer
    bool m_placing = false;           // FWMBusy: the window moves itself
    std::optional<QPoint> m_placedAt; // where it moved itself last
    bool m_userSnap = false;          // FUserSnap: moved left to make room for the side window
    bool m_shownOnce = false;         // !TheFirst
    TFormPos CurrentScreens() const;
    void MoveFrameTo(QPoint topLeft);

    struct TEventTab {
        QString id;
        QTableView* view = nullptr;
        TReportListModel* model = nullptr;
        QList<QImage> captures;
    };
    std::vector<std::unique_ptr<TEventTab>> m_tabs;

    bool m_dataReceiveFlag = false;
    bool m_shuttingDown = false;
    bool m_snMonitorStarted = false; // StartSNMonitor ran: the early-warning source follows its setting
    TPosReal m_epiCenterPos;
    bool m_kyoshinFlag = false;
    bool m_alternateView = false;
    bool m_dragButtonVisible = false;
    bool m_sideWindow = true;
    bool m_shaking = false;
    bool m_placeShaking = false;
    int m_shakingDistance = 10000;
    QColor m_indicator;
    QString m_captureId; // an event waits to be captured at its next frame with an epicentre
    TShindoDrawContext m_overlayContext;
    std::array<TTime, 2> m_procTime{};
    std::array<int, 2> m_accessError{};
    // Last, so it goes first: freeing its events calls back into the tabs and the state.
    std::unique_ptr<TEQCtrl> m_ctrl;
};
