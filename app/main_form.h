#pragma once
// TSeismoraMainForm: the application main window, which is the settings window ("Seismoraの設定":
// a page tree on the left and one page on the right), and the owner of what the whole
// program shares: the settings file, the log thread, the notification-area icon, the
// user's place, the area and prefecture lists, the power and network monitors. It also runs
// the program's start-up timer and its one closing sequence.
//
// The pages edit a copy of the settings; "適用" (and closing the program) copies the pages'
// values back into the settings the other windows read.

#include "app/main_form_link.h"
#include "app/power_handler.h"
#include "settings/settings.h"
#include "core/ini_file.h"
#include "core/guarded.h"
#include "core/log.h"
#include "core/globals.h"
#include "core/records.h"
#include "warning/eq_outputs.h"

#include <QColor>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TAppWindows;
class TAudio;
class TAudioSystem;
class TPlaceIntensity;
class TEqSound;
class TDesktopNotifier;
class TEqNotifications;
class TKMNotifications;
class TSimulationForm;
class TKyoshinAnalyzeForm;
class TExecFile;
class TFormPos;
class TNetMonitor;
class TPowerEvents;
class TPowerManage;
class TMessageServer;
class TProxyPasswordKeeper;
class TSecrets;
class TSettingsPage;
class TTrayIcon;
class TNetworkPage;
class TSoundPage;
class TAssociateAppPage;
class TPowerPage;
class TAddonManager;
class IAddonJobs;
class IEqObserver;
struct TAddonPictureParts;

// What start-up may replace (tests and the demo use real files in temporary folders).
struct TMainFormOptions {
    bool WatchPower = true;     // listen to logind and the screen saver on D-Bus
    bool PowerOnSessionBus = false; // logind's signal looked for on the session bus (tests)
    bool UseKeychain = true;    // the proxy password in the keychain
    bool UseSound = true;       // the alert-sound player on the sound system
    int StartupTimerMs = 3000;  // the start-up timer
};

class TSeismoraMainForm : public QWidget, public IMainFormLink {
    Q_OBJECT
public:
    explicit TSeismoraMainForm(TMainFormOptions options = {}, QWidget* parent = nullptr);
    ~TSeismoraMainForm() override;

    // The other windows, once created (they read the settings while being created).
    void SetWindows(TAppWindows* windows);
    // Shows the icon and the window (its first show) and starts the start-up timer.
    void Start();

    // The settings the program runs with, and the copy the pages edit.
    TSeismoraSettings& Settings() { return m_settings; }
    const TSeismoraSettings& EditedSettings() const { return m_edit; }
    TMemIniFile& Ini() { return m_ini; }

    bool SNMonitor() const;
    void SetSignalNowState(TAppType appType, bool value);
    bool GetSignalNowState(TAppType appType) const;
    bool EnabledSNX() const { return false; }
    bool EnabledSNExpress() const override { return FEnabledSNExpress; }
    bool EnabledSNProfessional() const override { return FEnabledSNProfessional; }
    QString GetSoundFile(TSoundLevel level) const;
    QString GetExeFile(TSoundLevel level) const;
    void ChangeHint(const QString& s) override;
    void SokuhoChange(const QColor& color);
    void ShowTrayIconHint(const QString& s);
    void ShowKMMonitorPage();
    // "設定": the window shown, restored, in front.
    void ShowSettingsWindow() override;
    const std::vector<TPrefPosRec>& PrefList() const { return m_prefList; }
    // What the program does for the event engine: the history log, the programs of the
    // alert levels (the main display adds them to its observers).
    std::vector<IEqObserver*> EqOutputs();
    // Links the main display to the program: the event engine's outputs (EqOutputs), the
    // countdown and speech (made here, their messages go to the display), whether the final
    // report was spoken, and the power modes for the power manager.
    void ConnectDisplay(TSimulationForm* display) override;
    void ConnectAnalysis(TKyoshinAnalyzeForm* analysis, TSimulationForm* display);
    // The countdown and speech of the events; none when sound is off or before ConnectDisplay.
    TEqSound* Sound() const { return m_sound.get(); }
    TDesktopNotifier* Notifier() const { return m_notifier.get(); }
    TKMNotifications* DetectionNotifications() const { return m_kmNotifications.get(); }
    // The shared alert-sound player (test sounds, alert sounds); none when sound is off.
    TAudio* Audio() const { return m_audio.get(); }

    // Page tree.
    QTreeWidget* Tree() const { return m_tree; }
    // The page of a child node (group caption, page caption); none when there is no such page.
    TSettingsPage* Page(const QString& group, const QString& caption) const;
    const std::vector<TSettingsPage*>& Pages() const { return m_pages; }
    void SelectPage(const QString& group, const QString& caption);
    // "適用": the pages' values become the settings the program runs with.
    void Apply();
    // What follows a change of the settings the program runs with (Apply, the first-start
    // window): the user's place, the display's engines; then SettingsApplied.
    void ApplySettingsToProgram();
    // WM_USER+80 from the location helper: the user's own place, checked and adopted.
    void TakePlaceFromLocapin(int64_t wParam, int64_t lParam);
    // Settings decided outside the settings window (the first-start window): they become the
    // settings the program runs with and the pages' values, are written at once and applied.
    void AdoptSettings(const TSeismoraSettings& settings);
    // No settings file was found at start (the first start of this user).
    bool FirstStart() const override { return m_firstStart; }
    // The early-warning client's place (none without a client or a readable Setting.xml).
    const std::optional<TUserPlace>& ClientPlace() const { return m_clientPlace; }
    // "一括設定": a preset (TEasyPreset) on every page, then the restart notice.
    void ApplyPreset(int preset);
    // The notice "重要" on the sound page, once, at the main display's first show.
    void ShowSoundNotice();
    // "今すぐ適用" on the power page.
    void ApplyPowerNow();
    TPowerManage* PowerManager() const { return m_powerManage.get(); }
    QPushButton* ApplyButton() const { return m_applyButton; }
    bool StartupTimerActive() const;
    bool MainShown() const { return m_mainShown; }

    // A power event (numbers of TPowerEvent): the power log line and its handling.
    void PowerBroadcast(int event, int data = 0);
    QStringList PowerLog() const;
    // One line in the power page's log (the main display's strong-motion stop and restart).
    void AppendPowerLog(const QString& line) override;

    // The closing sequence (FormCloseQuery): the only way the program ends. Runs once; the
    // later calls do nothing. Emits Closed at its end.
    void CloseProgram();
    bool Closing() const { return m_closed; }
    // How often the settings file was written (once per run).
    int SettingsWrites() const { return m_settingsWrites; }

    TTrayIcon* Tray() const { return m_tray.get(); }

    // Where add-on jobs go (the detection's shaking summaries too); any thread. Jobs are
    // dropped while no add-on manager runs.
    IAddonJobs& AddonJobs();
    // The add-on manager, once an add-on is enabled (at start or from the page "アドオン").
    TAddonManager* AddonManager() const { return m_addonManager.get(); }
    // Copies the add-on snapshot's parts from the windows (every second while the add-on
    // manager runs), and the parts copied last.
    void CopyAddonPictures();
    TAddonPictureParts AddonPictures() const;

signals:
    void Closed();
    void SettingsApplied();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void ReadIni();
    void ProcOnCreate();
    void SetAreaCodeList();
    void MakePrefList();
    void FillAudioDevices();
    void SetTreeView();
    void StartNetMonitor();
    void StartPowerEvents();
    void WireTray();
    void WirePages();
    void OnStartupTimer();
    void OnMainButton();
    void OpenMainDisplay();
    // The desktop's notifier and the early-warning and detection notifications on it, once.
    void MakeNotifier();
    void WriteIni();
    void StopStartupTimer();
    void StartAddonManager();
    void OnAddonTimer();
    // Queues the start of an add-on (1..3 as TToolType) when its file exists (and, with
    // onlyEnabled, when it is enabled).
    bool QueueAddAddon(const TAddonToolsSettings& settings, int toolType, bool onlyEnabled);

    TMainFormOptions m_options;

    // Shared objects, created in this order and freed in reverse.
    std::unique_ptr<TFormPos> m_formPos;
    TLog Log;
    std::unique_ptr<TExecFile> ExecFile;
    TEqHistoryLog m_historyLog;
    std::unique_ptr<IEqObserver> m_programStarter;
    std::unique_ptr<IEqObserver> m_captureStarter; // the motion capture of popped-up events
    std::unique_ptr<IEqObserver> m_popupWake; // wakes the display at a pop-up
    TMemIniFile m_ini;
    TSeismoraSettings m_settings;
    TSeismoraSettings m_edit;
    std::unique_ptr<TSecrets> m_secrets;
    std::unique_ptr<TProxyPasswordKeeper> m_passwordKeeper;
    std::vector<TPrefPosRec> m_prefList;
    std::unique_ptr<TAudioSystem> m_audioSystem;
    std::unique_ptr<TAudio> m_audio;
    std::unique_ptr<TPlaceIntensity> m_placeIntensity; // read by the speech threads of m_sound
    std::unique_ptr<TEqSound> m_sound; // its threads end before the audio system
    std::unique_ptr<TDesktopNotifier> m_notifier;
    std::unique_ptr<TEqNotifications> m_eqNotifications; // the desktop's notifications per event
    std::unique_ptr<TKMNotifications> m_kmNotifications; // and per detection episode (keys of their own)
    std::unique_ptr<TTrayIcon> m_tray;
    std::unique_ptr<TNetMonitor> m_netMonitor;
    std::unique_ptr<TPowerEvents> m_powerEvents;
    std::unique_ptr<TPowerHandler> m_power;
    std::unique_ptr<TPowerManage> m_powerManage; // "独自の電源管理を行う"
    TSokuhoModes m_powerModes{}; // the main display's last state
    TAppWindows* m_windows = nullptr;
    // The add-on link: the jobs' way in (always there), the manager (once an add-on is on).
    std::unique_ptr<IAddonJobs> m_addonJobs;
    std::unique_ptr<IEqObserver> m_addonFeed;
    std::unique_ptr<TAddonManager> m_addonManager;
    std::shared_ptr<TGuarded<TAddonPictureParts>> m_addonPictures;
    std::vector<int> m_addonTicks;
    QTimer* m_addonTimer = nullptr;
    QTimer* m_addonPictureTimer = nullptr;

    // Window state.
    bool TheFirst = true;
    bool TheFirstActivate = true;
    bool TheFirstAct = true;
    bool TheFirstDisplay = true;
    bool FEnabledSNExpress = false;
    bool FEnabledSNProfessional = false;
    bool FPlaying = false;
    bool FNetEnabled = true;
    int AddonLevel = -1;
    bool m_mainShown = false;
    bool m_closed = false;
    int m_settingsWrites = 0;
    bool m_firstStart = false;
    TMessageServer* m_placeServer = nullptr; // a child: the caption the location helper posts to
    std::optional<TUserPlace> m_clientPlace;
    QString m_balloonTitle;
    QString m_balloonText;

    QTimer* m_startupTimer;
    QTimer* m_reapTimer; // drops the voices of cancelled events that have announced it
    QTreeWidget* m_tree;
    QStackedWidget* m_stack;
    QLabel* m_lamp;
    QLabel* m_selfModeLabel;
    QPushButton* m_applyButton;
    std::vector<TSettingsPage*> m_pages;
    TNetworkPage* m_networkPage = nullptr;
    TSoundPage* m_soundPage = nullptr;
    TAssociateAppPage* m_appPage = nullptr;
    TPowerPage* m_powerPage = nullptr;
};
