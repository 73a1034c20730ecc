/*
 * Builds and runs the settings window, which also owns the program's shared services: the log
 * thread, the program launcher, settings, audio, notifications, the add-on manager, power handling
 * and the tray icon. The constructor creates them in numbered order. SetWindows then links the
 * other windows once they exist, and ConnectDisplay and ConnectAnalysis wire the main display and
 * the shaking detector to sound, notifications and add-ons. Two settings copies are kept:
 * m_settings is what runs and is written at shutdown, while m_edit is what the pages show and edit
 * until 適用 copies it over. CloseProgram runs the ending sequence once, and the destructor then
 * tears the services down in a fixed order.
 */
#include "app/main_form.h"

#include "addons/addon_manager.h"

#include "alert/audio.h"
#include "alert/eq_notifications.h"
#include "analysis/km_notifications.h"
#include "analysis/marquee.h"
#include "analysis/widgets/kyoshin_analyze_form.h"
#include "alert/eq_sound.h"
#include "alert/exec_file.h"
#include "alert/power_manage.h"
#include "app/easy_presets.h"
#include "app/info_pages.h"
#include "app/motion_capture_form.h"
#include "app/net_monitor.h"
#include "app/place_page.h"
#include "app/settings_pages.h"
#include "app/tray_icon.h"
#include "app/window_table.h"
#include "views/widgets/view_windows.h"
#include "core/area_list.h"
#include "display/widgets/simulation_form.h"
#include "core/form_pos.h"
#include "core/geodesy.h"
#include "core/globals.h"
#include "alert/place_intensity.h"
#include "monitor/kyoshin_sites.h"
#include "monitor/monitor_recorder.h"
#include "monitor/widgets/ntp_client_form.h"
#include "monitor/site_delays.h"
#include "monitor/pref_tables.h"
#include "platform/audio/qt_audio.h"
#include "platform/desktop_notifier.h"
#include "platform/message.h"
#include "platform/message_ipc.h"
#include "platform/place_message.h"
#include "core/place_finder.h"
#include "core/quake_model.h"
#include "platform/messages.h"
#include "platform/power_events.h"
#include "platform/secrets.h"
#include "settings/user_place.h"
#include "warning/client_paths.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <atomic>

namespace {

const QString kLocation = QStringLiteral("TSeismoraMainForm");

// At("ProcOnCreate") gives "TSeismoraMainForm.ProcOnCreate", the location text used in the error
// log.
QString At(const char* method) { return kLocation + u'.' + QLatin1String(method); }

// Returns only the file name of the running program, used as the log location of the start and end
// lines.
QString ExeName() { return QFileInfo(QCoreApplication::applicationFilePath()).fileName(); }

// The page tree: group, page caption, page factory.
struct TPageEntry {
    const char* Group;
    const char* Caption;
    // Each page is created by this factory with the stack as its parent, so the stack owns it.
    TSettingsPage* (*Create)(QWidget* parent);
};

// There is one factory instance per page class, so the table can hold plain function pointers.
template <class P>
TSettingsPage* Make(QWidget* parent)
{
    return new P(parent);
}

// Entries of one group must stay adjacent, because SetTreeView starts a new group item whenever
// the group text differs from the previous entry's.
const TPageEntry kPageTree[] = {
    {"基本設定", "一括設定", &Make<TEasySetupPage>},
    {"基本設定", "ポップアップ条件", &Make<TPopupPage>},
    {"基本設定", "メインウィンドウ", &Make<TMainWindowPage>},
    {"基本設定", "強震モニタ", &Make<TKyoshinPage>},
    {"基本設定", "強震モニタ監視", &Make<TKMMonitorPage>},
    {"基本設定", "タイム管理", &Make<TTimeCtrlPage>},
    {"基本設定", "ネットワーク", &Make<TNetworkPage>},
    {"基本設定", "現在地", &Make<TPlacePage>},
    {"基本設定", "通知", &Make<TNotificationPage>},
    {"サウンド", "基本設定", &Make<TSoundPage>},
    {"サウンド", "連動アプリ", &Make<TAssociateAppPage>},
    {"ユーティリティ", "自動起動", &Make<TAutoStartPage>},
    {"ユーティリティ", "NTPクライアント", &Make<TNtpPage>},
    {"ユーティリティ", "電源管理", &Make<TPowerPage>},
    {"ユーティリティ", "画面キャプチャ", &Make<TCapturePage>},
    {"ユーティリティ", "アドオン", &Make<TAddonPage>},
    {"ユーティリティ", "速報コピー", &Make<TSokuhoCopyPage>},
    {"ユーティリティ", "ログ", &Make<TLogPage>},
    {"アプリ情報", "About", &Make<TAboutPage>},
    {"アプリ情報", "更新チェック", &Make<TUpdatePage>},
    {"アプリ情報", "アプリ診断", &Make<TDiagnosisPage>},
};

// Pages that show another window inside them.
const std::pair<const char*, TWindowId> kEmbedded[] = {
    {"強震モニタ監視", TWindowId::KMAnalyzeForm},
    {"タイム管理", TWindowId::KMCtrlForm},
    {"NTPクライアント", TWindowId::NTPClientForm},
    {"画面キャプチャ", TWindowId::MotionCaptureForm},
    {"速報コピー", TWindowId::SokuhoCopyForm},
};

// This item data role holds the page pointer; group items carry none.
constexpr int kPageRole = Qt::UserRole + 1;

// Add-on jobs go to the manager once it exists; before that (no add-on enabled) they are
// dropped. Any thread may add; the manager is made on the GUI thread and lives until the
// main window goes.
class TAddonJobSink : public IAddonJobs {
public:
    // The pointer is atomic because AddJob may run on any thread while the GUI thread sets or
    // clears the manager.
    void SetManager(TAddonManager* m) { m_manager.store(m); }
    void AddJob(const TAddonManagerRec& job) override
    {
        // With a null manager the job is dropped; nothing is kept for later.
        if (TAddonManager* m = m_manager.load())
            m->AddJob(job);
    }

private:
    std::atomic<TAddonManager*> m_manager{nullptr};
};

// These kinds are indexed by the numbers in m_addonTicks, in Courivo, Servanto, Loopetta order,
// the same order as the arrays in QueueAddAddon.
constexpr TToolType kAddonKinds[3] = {ttMail, ttTwitter, ttGifAnime};

// The programs of the alert levels go to the launcher thread.
class TProgramStarter : public IEqObserver {
public:
    explicit TProgramStarter(TExecFile& launcher) : m_launcher(launcher) {}
    // Only the command text is used; the level and time are ignored, and the launcher thread
    // starts the program.
    void OnProgram(const QString& commandText, TSoundLevel, TDateTime) override { m_launcher.Add(commandText); }

private:
    TExecFile& m_launcher;
};

} // namespace

TSeismoraMainForm::TSeismoraMainForm(TMainFormOptions options, QWidget* parent)
    : QWidget(parent), m_options(options), m_startupTimer(new QTimer(this)), m_reapTimer(new QTimer(this))
{
    setWindowTitle(QStringLiteral("Seismoraの設定"));
    // The location helper sends the user's place to this caption ("Seismoraに設定"), the
    // capture tool its request to be started again (for the motion-capture window).
    m_placeServer = new TMessageServer(this);
    // Registration can fail when the caption is already held. The program goes on without places
    // from the helper.
    if (!m_placeServer->Register(Captions::Seismora))
        LogInfo(QStringLiteral("TSeismoraMainForm"), QStringLiteral("the caption is taken; no place from the location helper"));
    setWindowIcon(SeismoraIcon());
    // The window has a fixed size, and OnStartupTimer reuses width() and height() when it restores
    // the stored position.
    setFixedSize(556, 429);

    // 1. Monitors; 2. the program folder is set by the entry before any window exists.
    m_formPos = std::make_unique<TFormPos>();
    // 3. The log thread and the program launcher.
    Log.Start();
    // The launcher exists before any observer or add-on manager can hand it a program;
    // TProgramStarter keeps a reference to it.
    ExecFile = std::make_unique<TExecFile>();
    ExecFile->Start();
    m_programStarter = std::make_unique<TProgramStarter>(*ExecFile);
    // The lambda reads m_settings when it is called, not now, so a later change of the flag is
    // seen without a new object.
    m_popupWake = std::make_unique<TPopupWake>([this] { return m_settings.PowerManagement.TurnOnMonitorPowerOnPopup; });
    // 4. Settings.
    ReadIni();
    // 5 - 7.
    ProcOnCreate();
    MakePrefList();
    SetKyoshinSites(LoadKyoshinSites(KyoshinIniPath()));
    // The minimum time lag is parsed once here from the settings text.
    SetMinKMTimeLag(ParseMinKMTimeLag(m_settings.KyoshinTimeCtrl.MinKMTimelag));
    // 8. Output devices of the test player.
    // 10.
    LogInfo(ExeName(), QStringLiteral("起動"));
    // 11. The page tree, loaded from the settings.
    SetTreeView();
    // This runs after SetTreeView, so m_soundPage already exists and can receive the device list.
    FillAudioDevices();
    // This runs after SetTreeView and FillAudioDevices: it connects pages found by caption and
    // tells the sound-related pages whether m_audio exists.
    WirePages();
    // 12. Network monitor.
    StartNetMonitor();
    // 13. Add-ons: the manager when one is enabled; a 5-second timer then queues the start
    // of one add-on per tick (Courivo, Servanto, Loopetta, from the first enabled one).
    m_addonJobs = std::make_unique<TAddonJobSink>();
    // The feed writes to the sink, which drops jobs until StartAddonManager gives it a manager.
    m_addonFeed = std::make_unique<TAddonJobFeed>(*m_addonJobs);
    // This object is shared with the manager's host callback, which reads it through Get while
    // CopyAddonPictures writes it through Set on this thread.
    m_addonPictures = std::make_shared<TGuarded<TAddonPictureParts>>();
    m_addonTimer = new QTimer(this);
    m_addonTimer->setInterval(5000);
    connect(m_addonTimer, &QTimer::timeout, this, &TSeismoraMainForm::OnAddonTimer);
    m_addonPictureTimer = new QTimer(this);
    m_addonPictureTimer->setInterval(1000);
    connect(m_addonPictureTimer, &QTimer::timeout, this, &TSeismoraMainForm::CopyAddonPictures);
    {
        const TAddonToolsSettings& at = m_settings.AddonTools;
        // The list holds indexes into kAddonKinds, one started per 5-second tick. It is empty when
        // no add-on is enabled, and then no manager is made here.
        m_addonTicks = AddonStartTicks({at.CourivoEnabled, at.ServantoEnabled, at.LoopettaEnabled});
        if (!m_addonTicks.empty()) {
            StartAddonManager();
            m_addonTimer->start();
        }
    }
    // 14. Frame margins: X11 windows have none to measure.
    // 15. Display power and suspend / resume.
    m_power = std::make_unique<TPowerHandler>(m_settings, TPowerTargets{});
    // Without WatchPower, no suspend or display event reaches PowerBroadcast.
    if (m_options.WatchPower)
        StartPowerEvents();
    WireTray();
}

TSeismoraMainForm::~TSeismoraMainForm()
{
    // Destruction in the program's order; a failure goes straight into the error log file,
    // since the log thread may be gone.
    int step = 0;
    // The lambda writes straight to EqError.log with the step reached, because Log may already be
    // stopped. For example, a throw while the sound is reset is logged with step 7.
    const auto fail = [&step](const QString& message) {
        AppendToFile(DataFolder() + QStringLiteral("/EqError.log"),
                     (FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss-"), CorrectedNow()) + QStringLiteral("TSeismoraMainForm.FormDestroy-") +
                      QString::number(step) + u':' + message + QStringLiteral("\r\n"))
                         .toUtf8());
    };
    try {
        step = 1;
        m_powerEvents.reset();
        step = 2;
        m_formPos.reset();
        step = 3;
        m_prefList.clear();
        step = 4;
        m_powerManage.reset();
        m_power.reset();
        step = 6;
        m_passwordKeeper.reset();
        step = 7;
        m_reapTimer->stop();
        m_sound.reset(); // the countdown and speech threads, each joined within 2 s
        m_audio.reset();
        m_audioSystem.reset();
        m_secrets.reset();
        step = 8;
        ::SetAreaCodeList(nullptr);
        SetMonitorRecorder(nullptr); // what is queued is written, then its thread ends
        step = 9;
        m_netMonitor.reset();
        m_tray.reset();
        step = 10;
        // The sink is cleared before the manager is destroyed, so jobs added from now on are
        // dropped instead of reaching it.
        static_cast<TAddonJobSink*>(m_addonJobs.get())->SetManager(nullptr);
        m_addonManager.reset(); // it hands programs to the launcher
        m_programStarter.reset();
        // The launcher goes after the manager and the program starter, both of which use it.
        ExecFile.reset();
        step = 11;
        // The log thread is stopped last, after every object that might still write to it.
        Log.Stop();
    } catch (const std::exception& e) {
        fail(QString::fromLocal8Bit(e.what()));
    }
}

// ---- creation ------------------------------------------------------------------------

void TSeismoraMainForm::ReadIni()
{
    m_ini = OpenSettingsFile();
    // No settings file: the first start. It watches at once (the early-warning watchers and
    // the monitor's early warnings), whatever the stored default of SNMonitor.
    m_firstStart = !QFileInfo::exists(m_ini.FileName());
    m_settings.Load(m_ini);
    // SNMonitor is forced into m_settings before m_edit is copied, so the pages show the forced
    // value too.
    if (m_firstStart)
        m_settings.MainForm.SNMonitor = true;
    // m_edit starts equal to m_settings; the pages load from and store into this copy until Apply.
    m_edit = m_settings;
    if (m_options.UseKeychain) {
        m_secrets = std::make_unique<TSecrets>();
        m_passwordKeeper = std::make_unique<TProxyPasswordKeeper>(m_settings, *m_secrets);
        // A password moved out of an old settings file: the file is written again at once,
        // so that it no longer holds it.
        m_passwordKeeper->Migrated = [this] {
            WriteSettingsFile(m_settings, m_ini);
        };
        // The stored password fills the network page only while the page shows none, so a password
        // typed meanwhile is kept.
        connect(m_secrets.get(), &TSecrets::ReadFinished, this, [this](const QString& key, const QString& value, bool found, bool) {
            if (key == TProxyPasswordKeeper::Key && found && m_networkPage && m_networkPage->Password().isEmpty())
                m_networkPage->SetPassword(value);
        });
        m_passwordKeeper->Start();
    }
    // The proxy is applied once here; a proxy change on the network page or Apply applies it
    // again.
    m_settings.ApplyProxy();
}

void TSeismoraMainForm::ProcOnCreate()
{
    try {
        m_tray = std::make_unique<TTrayIcon>();
        m_tray->SetBaseHint(QStringLiteral("Seismora"));
        m_balloonTitle = QStringLiteral("Seismora画面の復元");
        m_balloonText = QStringLiteral("トレイ内のアイコンのダブルクリックで設定画面を開きます");
        // TheFirst lets changeEvent show the tray balloon only on the first minimise.
        TheFirst = true;
        m_startupTimer->setSingleShot(true);
        // The delay comes from the options; when it runs out, OnStartupTimer hides the window.
        m_startupTimer->setInterval(m_options.StartupTimerMs);
        connect(m_startupTimer, &QTimer::timeout, this, &TSeismoraMainForm::OnStartupTimer);

        // Both flags are cleared before the checks, so a throw in between leaves both clients
        // counted as not installed.
        FEnabledSNExpress = FEnabledSNProfessional = false;
        m_clientPlace = ClientPlace();
        SetAreaCodeList();
        ApplyUserPlace(m_settings.Place, m_clientPlace);
        FEnabledSNExpress = IsClientInstalled(apExpress);
        FEnabledSNProfessional = IsClientInstalled(apProfessional);
        QDir().mkpath(DataFolder() + QStringLiteral("/Capture"));
        if (m_settings.Kyoshin.Record) { // every monitor answer downloaded is also kept
            // An empty folder setting records under the data folder's Recording folder.
            const QString folder = m_settings.Kyoshin.RecordFolder.isEmpty() ? DataFolder() + QStringLiteral("/Recording")
                                                                             : m_settings.Kyoshin.RecordFolder;
            auto recorder = std::make_shared<TMonitorRecorder>(TMonitorRecordingOptions{folder, m_settings.Kyoshin.RecordDays});
            QString error;
            // A recorder that fails to start is logged and dropped, and monitoring goes on without
            // recording.
            if (recorder->Start(&error))
                SetMonitorRecorder(std::move(recorder));
            else
                LogError(At("ProcOnCreate"), error);
        }
    } catch (const std::exception& e) {
        LogError(At("ProcOnCreate"), QString::fromLocal8Bit(e.what()));
    }
}

void TSeismoraMainForm::SetAreaCodeList()
{
    // On a load failure the error is logged and the shared list stays as it was.
    try {
        ::SetAreaCodeList(std::make_shared<const TAreaCodeList>(LoadAreaCodeList(ShippedDataPath(QStringLiteral("AreaCode.txt")))));
    } catch (const std::exception& e) {
        LogError(At("SetAreaCodeList"), QString::fromLocal8Bit(e.what()));
    }
}

void TSeismoraMainForm::MakePrefList()
{
    try {
        // The list is built from the prefecture table and the user's position. On failure
        // m_prefList keeps its previous contents.
        m_prefList = ::MakePrefList(PrefPosText(), UserPlace().Pos);
    } catch (const std::exception& e) {
        LogError(At("MakePrefList"), QString::fromLocal8Bit(e.what()));
    }
}

void TSeismoraMainForm::FillAudioDevices()
{
    // Without UseSound no audio system exists, m_audio stays null, and every caller checks it.
    if (m_options.UseSound) {
        m_audioSystem = std::make_unique<TAudioSystem>();
        TAudioSystem* system = m_audioSystem.get();
        // The player makes its outputs through the audio system, captured here as a raw pointer.
        // The destructor resets m_audio before m_audioSystem.
        m_audio = std::make_unique<TAudio>([system] { return system->CreateOutput(); });
        m_audio->SetSettings(m_settings.Sound.Volume, m_settings.Sound.OutputDevice);
    }
    // Without an audio system the page gets an empty device list.
    if (m_soundPage)
        m_soundPage->SetDevices(m_audioSystem ? m_audioSystem->Devices() : QStringList(), m_settings.Sound.OutputDevice);
}

void TSeismoraMainForm::SetTreeView()
{
    m_tree = new QTreeWidget(this);
    m_tree->setHeaderHidden(true);
    m_tree->setFixedWidth(150);
    m_tree->setRootIsDecorated(false);
    m_tree->setIndentation(12);
    m_tree->setStyleSheet(QStringLiteral("QTreeView::item { height: 20px; }"));
    m_stack = new QStackedWidget(this);

    QTreeWidgetItem* group = nullptr;
    for (const TPageEntry& entry : kPageTree) {
        const QString groupCaption = QString::fromUtf8(entry.Group);
        // A new group item is made when the group text differs from the previous entry's.
        if (!group || group->text(0) != groupCaption) {
            group = new QTreeWidgetItem(m_tree, {groupCaption});
            // Group items are enabled but not selectable, so clicking a group never switches the
            // page.
            group->setFlags(Qt::ItemIsEnabled); // only pages can be selected
        }
        TSettingsPage* page = entry.Create(m_stack);
        page->setObjectName(QString::fromUtf8(entry.Caption));
        // Each page loads from m_edit, the editing copy, not from the running settings.
        page->Load(m_edit);
        m_stack->addWidget(page);
        m_pages.push_back(page);
        auto* item = new QTreeWidgetItem(group, {QString::fromUtf8(entry.Caption)});
        // The page pointer is kept as void* in the item and read back by currentItemChanged and
        // Page().
        item->setData(0, kPageRole, QVariant::fromValue<void*>(page));
        // Any edit is stored into m_edit at once and enables 適用; m_settings changes only on Apply.
        connect(page, &TSettingsPage::Edited, this, [this, page] {
            page->Store(m_edit);
            m_applyButton->setEnabled(true);
        });
    }
    m_tree->expandAll();
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // Group items have no parent, and a null item comes when the selection is cleared; neither
        // switches the page.
        if (!item || !item->parent())
            return;
        m_stack->setCurrentWidget(static_cast<QWidget*>(item->data(0, kPageRole).value<void*>()));
        // Any page change stops the startup timer, so the window no longer hides by itself.
        // showEvent restarts the timer after its own About selection.
        StopStartupTimer();
    });

    // These pages are found by caption, so they become null if a caption in kPageTree changes; the
    // code using them checks for null.
    m_networkPage = static_cast<TNetworkPage*>(Page(QStringLiteral("基本設定"), QStringLiteral("ネットワーク")));
    m_soundPage = static_cast<TSoundPage*>(Page(QStringLiteral("サウンド"), QStringLiteral("基本設定")));
    m_appPage = static_cast<TAssociateAppPage*>(Page(QStringLiteral("サウンド"), QStringLiteral("連動アプリ")));
    m_powerPage = static_cast<TPowerPage*>(Page(QStringLiteral("ユーティリティ"), QStringLiteral("電源管理")));

    // Layout: tree | page, the lamp at the top right, the buttons below.
    m_lamp = new QLabel(this);
    m_lamp->setFixedSize(14, 14);
    // The lamp starts in the button colour until SokuhoChange is called with another one.
    SokuhoChange(palette().color(QPalette::Button));
    m_selfModeLabel = new QLabel(this);
    auto* mainButton = new QPushButton(QStringLiteral("メイン"), this);
    m_applyButton = new QPushButton(QStringLiteral("適用"), this);
    m_applyButton->setEnabled(false);
    auto* closeButton = new QPushButton(QStringLiteral("閉じる"), this);
    auto* quitButton = new QPushButton(QStringLiteral("終了"), this);
    connect(mainButton, &QPushButton::clicked, this, &TSeismoraMainForm::OnMainButton);
    connect(m_applyButton, &QPushButton::clicked, this, &TSeismoraMainForm::Apply);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::hide);
    connect(quitButton, &QPushButton::clicked, this, &TSeismoraMainForm::CloseProgram);

    auto* top = new QHBoxLayout();
    top->addStretch();
    top->addWidget(m_lamp);
    auto* body = new QHBoxLayout();
    body->addWidget(m_tree);
    body->addWidget(m_stack, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(m_selfModeLabel);
    buttons->addStretch();
    for (auto* b : {mainButton, m_applyButton, closeButton, quitButton})
        buttons->addWidget(b);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 4, 6, 6);
    outer->setSpacing(4);
    outer->addLayout(top);
    outer->addLayout(body, 1);
    outer->addLayout(buttons);
}

void TSeismoraMainForm::WirePages()
{
    if (m_networkPage) {
        connect(m_networkPage, &TNetworkPage::ApplyProxy, this, [this] {
            // The proxy values go into both copies, so a later 適用 neither reverts them nor marks
            // them as edited.
            m_networkPage->Store(m_settings);
            m_networkPage->Store(m_edit);
            // With the keeper, the keeper takes the password. Without it, the password goes into
            // m_settings and the proxy is applied at once.
            if (m_passwordKeeper)
                m_passwordKeeper->SetPassword(m_networkPage->Password());
            else {
                m_settings.Proxy.Password = m_networkPage->Password();
                m_settings.ApplyProxy();
            }
        });
        m_networkPage->ShowNetworkState(true, m_settings.Network.LanCheck);
    }
    if (m_appPage) {
        // The test buttons are told whether a player exists.
        m_appPage->SetPlayerAvailable(m_audio != nullptr);
        connect(m_appPage, &TAssociateAppPage::PlayRequested, this, [this](const QString& stored) {
            try {
                if (m_audio)
                    m_audio->Play(ExpandPath(stored), this);
            } catch (const std::exception& e) {
                LogError(At("PlayClick"), QString::fromLocal8Bit(e.what()));
            }
        });
        connect(m_appPage, &TAssociateAppPage::StopRequested, this, [this] {
            if (m_audio)
                m_audio->Stop();
            // FPlaying is cleared at once; event() also updates it from the player's playing and
            // ended messages.
            FPlaying = false;
            m_appPage->SetPlaying(false);
        });
    }
    if (m_soundPage && m_audio) {
        // The volume and the device take effect at once, for the test play too.
        connect(m_soundPage, &TSoundPage::VolumeChanged, this, [this](int v) {
            // The test play uses the edited, unapplied volume and device, so it sounds as the page
            // shows.
            m_audio->SetSettings(v, m_edit.Sound.OutputDevice);
        });
        connect(m_soundPage, &TSoundPage::DeviceChanged, this, [this](const QString& name) {
            m_audio->SetSettings(m_edit.Sound.Volume, name);
        });
    }
    if (auto* addons = static_cast<TAddonPage*>(Page(QStringLiteral("ユーティリティ"), QStringLiteral("アドオン")))) {
        // An add-on's settings: through its message when its window is known, else it is
        // started first (the message follows once its window is found).
        connect(addons, &TAddonPage::SettingsRequested, this, [this, addons](int toolType) {
            // The page is stored into m_edit first, so unapplied add-on paths are the ones used.
            addons->Store(m_edit);
            StartAddonManager();
            // When the add-on has no known window, it is queued to start even when it is not
            // enabled. If it cannot be queued (empty or missing path), nothing is sent. Otherwise
            // a show job follows.
            if (m_addonManager->Window(TToolType(toolType)).isEmpty() && !QueueAddAddon(m_edit.AddonTools, toolType, false))
                return;
            TAddonManagerRec job;
            job.JobType = amjtShow;
            job.ToolType = TToolType(toolType);
            m_addonManager->AddJob(job);
        });
        connect(addons, &TAddonPage::StartRequested, this, [this, addons] {
            addons->Store(m_edit);
            StartAddonManager();
            // Each add-on without a window is started, but only those enabled in m_edit.
            for (TToolType kind : kAddonKinds)
                if (m_addonManager->Window(kind).isEmpty())
                    QueueAddAddon(m_edit.AddonTools, kind, true);
        });
    }
    if (auto* ntpPage = qobject_cast<TNtpPage*>(Page(QStringLiteral("ユーティリティ"), QStringLiteral("NTPクライアント")))) {
        // The buttons use what the page shows, applied or not.
        const auto client = [this, ntpPage] {
            ntpPage->Store(m_edit);
            return m_windows ? dynamic_cast<TNTPClientForm*>(m_windows->Widget(TWindowId::NTPClientForm)) : nullptr;
        };
        connect(ntpPage, &TNtpPage::StartRequested, this, [this, client] {
            if (TNTPClientForm* c = client())
                c->RestartNow(true, m_edit.NtpClient.Host, m_edit.NtpClient.Interval, m_edit.NtpClient.Port);
        });
        connect(ntpPage, &TNtpPage::StopRequested, this, [this, client] {
            if (TNTPClientForm* c = client())
                c->RestartNow(false, m_edit.NtpClient.Host, m_edit.NtpClient.Interval, m_edit.NtpClient.Port);
        });
        connect(ntpPage, &TNtpPage::TryRequested, this, [this, client] {
            if (TNTPClientForm* c = client())
                c->TryNow(m_edit.NtpClient.Host, m_edit.NtpClient.Port);
        });
    }
    // The diagnosis window is shown, raised and activated only once the windows exist.
    if (auto* diagnosis = qobject_cast<TDiagnosisPage*>(Page(QStringLiteral("アプリ情報"), QStringLiteral("アプリ診断"))))
        connect(diagnosis, &TDiagnosisPage::OpenRequested, this, [this] {
            if (QWidget* w = m_windows ? m_windows->Widget(TWindowId::DiagnosisForm) : nullptr) {
                w->show();
                w->raise();
                w->activateWindow();
            }
        });
    if (auto* presets = qobject_cast<TEasySetupPage*>(Page(QStringLiteral("基本設定"), QStringLiteral("一括設定"))))
        connect(presets, &TEasySetupPage::PresetChosen, this, &TSeismoraMainForm::ApplyPreset);
    if (m_powerPage) {
        // The wake flag goes straight into m_settings, because the TPopupWake lambda made in the
        // constructor reads it from there.
        connect(m_powerPage, &TPowerPage::WakeOnPopupChanged, this,
                [this](bool on) { m_settings.PowerManagement.TurnOnMonitorPowerOnPopup = on; });
        connect(m_powerPage, &TPowerPage::ApplyNow, this, &TSeismoraMainForm::ApplyPowerNow);
    }
}

void TSeismoraMainForm::StartNetMonitor()
{
    // Without the LAN check the network always counts as connected and no monitor is made.
    if (!m_settings.Network.LanCheck) {
        SetNetworkConnected(true);
        return;
    }
    m_netMonitor = std::make_unique<TNetMonitor>();
    connect(m_netMonitor.get(), &TNetMonitor::Changed, this, [this](bool connected) {
        FNetEnabled = connected;
        if (m_networkPage)
            m_networkPage->ShowNetworkState(connected, true);
    });
    m_netMonitor->Start();
    // The current state is read once after Start and then followed through Changed.
    FNetEnabled = m_netMonitor->Connected();
    if (m_networkPage)
        m_networkPage->ShowNetworkState(FNetEnabled, true);
}

void TSeismoraMainForm::StartPowerEvents()
{
    // The first connection is the session or the system bus, as the options choose; the second is
    // always the session bus.
    m_powerEvents = std::make_unique<TPowerEvents>(m_options.PowerOnSessionBus ? QDBusConnection::sessionBus() : QDBusConnection::systemBus(),
                                                   QDBusConnection::sessionBus());
    connect(m_powerEvents.get(), &TPowerEvents::PrepareForSleep, this, [this](bool suspending) {
        // One sleep notice may map to several power events, and each is handled in turn.
        for (int event : EventsForSleep(suspending))
            PowerBroadcast(event);
    });
    connect(m_powerEvents.get(), &TPowerEvents::DisplayPowerChanged, this, [this](bool on) {
        // The display state goes through the handler as PBT_POWERSETTINGCHANGE, with data 1 for on
        // and 0 for off, and then to the power manager if one exists.
        PowerBroadcast(PBT_POWERSETTINGCHANGE, on ? 1 : 0);
        if (m_powerManage)
            m_powerManage->DisplayStateChanged(on);
    });
}

void TSeismoraMainForm::WireTray()
{
    TTrayIcon* t = m_tray.get();
    connect(t, &TTrayIcon::MainScreen, this, &TSeismoraMainForm::OpenMainDisplay);
    connect(t, &TTrayIcon::Settings, this, &TSeismoraMainForm::ShowSettingsWindow);
    connect(t, &TTrayIcon::UpdateCheck, this, [this] {
        // Selects the update page, shows the window and starts a check at once.
        SelectPage(QStringLiteral("アプリ情報"), QStringLiteral("更新チェック"));
        ShowSettingsWindow();
        if (auto* update = qobject_cast<TUpdatePage*>(Page(QStringLiteral("アプリ情報"), QStringLiteral("更新チェック"))))
            update->Check();
    });
    connect(t, &TTrayIcon::TimeSlider, this, [this] {
        // Only windows that provide OpenForUser can be opened from here.
        if (TAppWindow* w = m_windows ? m_windows->Find(TWindowId::TimeSliderForm) : nullptr; w && w->OpenForUser)
            w->OpenForUser();
    });
    connect(t, &TTrayIcon::ReportLog, this, [this] {
        if (QWidget* w = m_windows ? m_windows->Widget(TWindowId::EqLogForm) : nullptr)
            w->show();
    });
    connect(t, &TTrayIcon::Quit, this, &TSeismoraMainForm::CloseProgram);
    connect(t, &TTrayIcon::DoubleClicked, this, [this] {
        QWidget* display = m_windows ? m_windows->Widget(TWindowId::SimulationForm) : nullptr;
        // A hidden or missing display is opened normally. A visible one is put on top, restored
        // and raised.
        if (!display || !display->isVisible()) {
            OpenMainDisplay();
            return;
        }
        display->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        display->showNormal();
        display->raise();
    });
}

void TSeismoraMainForm::SetWindows(TAppWindows* windows)
{
    // The detector of the windows left no longer reaches the notifications.
    if (m_windows && m_kmNotifications) {
        // The old analysis window stops notifying, and any open notification is closed, before the
        // pointer is replaced.
        if (auto* old = dynamic_cast<TKyoshinAnalyzeForm*>(m_windows->Widget(TWindowId::KMAnalyzeForm)))
            old->RemoveEpisodeObserver(m_kmNotifications.get());
        m_kmNotifications->CloseOpen();
    }
    m_windows = windows;
    // A null argument only unregisters, as main does before it destroys the windows.
    if (!windows)
        return;
    for (const auto& [caption, id] : kEmbedded) {
        QWidget* w = windows->Widget(id);
        // Each embedded window goes to the page with the same caption; a missing window embeds
        // nothing.
        for (TSettingsPage* page : m_pages)
            if (w && page->objectName() == QString::fromUtf8(caption))
                page->Embed(w);
    }
    TPowerTargets targets;
    if (TAppWindow* d = windows->Find(TWindowId::SimulationForm)) {
        targets.Display = d->Widget.get();
        targets.KyoshinTerminate = d->KyoshinTerminate;
        if (auto* display = dynamic_cast<TSimulationForm*>(d->Widget.get()))
            targets.StartSelfPlacement = [display = QPointer<TSimulationForm>(display)] {
                if (display)
                    display->StartFormPosTimer();
            };
    }
    if (TAppWindow* a = windows->Find(TWindowId::KMAnalyzeForm)) {
        targets.Analysis = a->Widget.get();
        targets.AnalysisTerminate = a->KyoshinTerminate;
    }
    // dynamic_cast yields null for a missing or different window. ConnectAnalysis returns at once
    // without the analysis window, and links no display without the display.
    ConnectAnalysis(dynamic_cast<TKyoshinAnalyzeForm*>(windows->Widget(TWindowId::KMAnalyzeForm)),
                    dynamic_cast<TSimulationForm*>(windows->Widget(TWindowId::SimulationForm)));
    targets.NtpWindow = windows->Widget(TWindowId::NTPClientForm);
    WireClockWindows(*windows);
    WireDiagnosisClockRow(*windows);
    WireViewWindows(*windows);
    // The targets are handed over whole, replacing the empty set given in the constructor.
    m_power->SetTargets(std::move(targets));
    // "強震モニタ" page: "開く" opens the estimated intensity per prefecture.
    if (TAppWindow* est = windows->Find(TWindowId::EstShindoForm); est && est->OpenForUser) {
        if (auto* page = dynamic_cast<TKyoshinPage*>(Page(QStringLiteral("基本設定"), QStringLiteral("強震モニタ")))) {
            page->OpenEstShindo()->setEnabled(true);
            page->OpenEstShindo()->setToolTip(QString());
            // The old connection is removed first, so calling SetWindows again does not open the
            // window twice per click.
            disconnect(page->OpenEstShindo(), &QPushButton::clicked, this, nullptr);
            connect(page->OpenEstShindo(), &QPushButton::clicked, this, est->OpenForUser);
        }
    }
}

void TSeismoraMainForm::Start()
{
    // The startup timer starts after the window is shown; when it runs out, the window hides to
    // the tray.
    m_tray->Show();
    show();
    m_startupTimer->start();
}

// ---- add-ons -------------------------------------------------------------------------

IAddonJobs& TSeismoraMainForm::AddonJobs() { return *m_addonJobs; }

void TSeismoraMainForm::StartAddonManager()
{
    // The manager is made at most once; later calls return at once.
    if (m_addonManager)
        return;
    try {
        const TPcPopupSettings& p = m_settings.PcPopup;
        TAddonManagerHost host;
        TExecFile* launcher = ExecFile.get();
        // Programs are started through the launcher thread, and the start always counts as done.
        host.StartProgram = [launcher](const QString& path) {
            launcher->Add(path);
            return true;
        };
        host.Pictures = [pictures = m_addonPictures] { return pictures->Get(); };
        // The thresholds are passed as twice the setting, rounded. For example, ShindoValue 3.0
        // gives 6, and MagnitudeValue 4.3 gives int(9.1) = 9.
        m_addonManager = std::make_unique<TAddonManager>(UserPlace().AreaCode, int(p.MagnitudeValue * 2 + 0.5), int(p.ShindoValue * 2 + 0.5),
                                                         p.OnlyAlarm, p.Magnitude, p.Shindo, std::move(host));
        m_addonManager->Start();
        // The sink gets the manager only after Start, so jobs from other threads reach a started
        // manager.
        static_cast<TAddonJobSink*>(m_addonJobs.get())->SetManager(m_addonManager.get());
        // From now on the pictures are copied every second for the manager to draw from.
        m_addonPictureTimer->start();
        AddonLevel = 0;
    } catch (const std::exception& e) {
        LogError(At("StartAddonManager"), QString::fromLocal8Bit(e.what()));
    }
}

bool TSeismoraMainForm::QueueAddAddon(const TAddonToolsSettings& at, int toolType, bool onlyEnabled)
{
    // Nothing is queued without a manager, or for a tool type outside the three kinds.
    if (!m_addonManager || toolType < ttMail || toolType > ttGifAnime)
        return false;
    const bool enabled[3] = {at.CourivoEnabled, at.ServantoEnabled, at.LoopettaEnabled};
    const QString paths[3] = {at.CourivoPath, at.ServantoPath, at.LoopettaPath};
    const QStringView captions[3] = {Captions::Courivo, Captions::Servanto, Captions::Loopetta};
    // The three arrays are indexed by toolType - 1, in Courivo, Servanto, Loopetta order.
    const int i = toolType - 1;
    const QString path = ExpandPath(paths[i]).trimmed();
    // A disabled add-on is skipped only when onlyEnabled is set; an empty path, or one that is not
    // a file, is always skipped.
    if ((onlyEnabled && !enabled[i]) || path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    TAddonManagerRec job;
    job.JobType = amjtAddAddon;
    job.ToolType = TToolType(toolType);
    job.String_1 = path;
    job.String_2 = captions[i].toString();
    m_addonManager->AddJob(job);
    return true;
}

void TSeismoraMainForm::OnAddonTimer()
{
    // This guards a tick that arrives after the list has been emptied.
    if (m_addonTicks.empty()) {
        m_addonTimer->stop();
        return;
    }
    // The front index is taken and removed, so each add-on is queued once, one per 5-second tick.
    const int i = m_addonTicks.front();
    m_addonTicks.erase(m_addonTicks.begin());
    // AddonLevel records the index of the add-on queued last.
    AddonLevel = i;
    QueueAddAddon(m_settings.AddonTools, kAddonKinds[i], true);
    if (m_addonTicks.empty())
        m_addonTimer->stop();
}

TAddonPictureParts TSeismoraMainForm::AddonPictures() const
{
    return m_addonPictures->Get();
}

void TSeismoraMainForm::CopyAddonPictures()
{
    // The snapshot parts the manager draws from, copied on this thread: the main display's
    // frame once its base map is drawn, the detail map's and the time slider's pictures once
    // they have drawn something.
    TAddonPictureParts parts;
    if (auto* display = m_windows ? dynamic_cast<TSimulationForm*>(m_windows->Widget(TWindowId::SimulationForm)) : nullptr)
        if (!display->Composer().Base().isNull())
            display->CopyBitmap(parts.MainDisplay);
    if (auto* detail = m_windows ? dynamic_cast<TDetailMapForm*>(m_windows->Widget(TWindowId::DetailMapForm)) : nullptr)
        detail->CopyBitmap(parts.DetailMap);
    if (auto* slider = m_windows ? dynamic_cast<TKyoshinTimeSliderForm*>(m_windows->Widget(TWindowId::TimeSliderForm)) : nullptr)
        slider->CopyBitmap(parts.TimeSlider);
    // The whole set is replaced each time, so a window missing now leaves its part empty.
    m_addonPictures->Set(std::move(parts));
}

// ---- public operations ---------------------------------------------------------------

std::vector<IEqObserver*> TSeismoraMainForm::EqOutputs()
{
    // The capture starter is made on the first call and reused. It gets the capture window through
    // the lambda, which yields null before SetWindows.
    if (!m_captureStarter)
        m_captureStarter = std::make_unique<TMotionCaptureStarter>([this]() -> TMotionCaptureForm* {
            return m_windows ? dynamic_cast<TMotionCaptureForm*>(m_windows->Widget(TWindowId::MotionCaptureForm)) : nullptr;
        });
    // The fixed observers come first, followed by the sound and the desktop notifications when
    // they exist.
    std::vector<IEqObserver*> outputs{&m_historyLog, m_programStarter.get(), m_captureStarter.get(), m_addonFeed.get(), m_popupWake.get()};
    if (m_sound)
        outputs.push_back(m_sound.get());
    if (m_eqNotifications)
        outputs.push_back(m_eqNotifications.get());
    return outputs;
}

void TSeismoraMainForm::ConnectDisplay(TSimulationForm* display)
{
    // The sound engine is made once, for the first display connected, and only when a player
    // exists.
    if (m_audio && !m_sound) {
        // Read when an event's countdown starts (on this thread, the event engine's).
        auto voiceSettings = [this] {
            TVoiceSettings v;
            v.Volume = m_settings.Sound.Volume;
            v.OutputDevice = m_settings.Sound.OutputDevice;
            v.MuteValue = m_settings.CountDown.MuteValue;
            v.Speed = m_settings.CountDown.Speed;
            v.ShindoKaikyu = m_settings.SimulationForm.ShindoKaikyu;
            v.AreaCode = UserPlace().AreaCode;
            return v;
        };
        // The reminders after the S wave speak what the display's real-time intensity thread
        // read near the user's place.
        m_placeIntensity = std::make_unique<TPlaceIntensity>();
        // The engine is given references to the player and the audio system; the destructor resets
        // both after it.
        m_sound = std::make_unique<TEqSound>(*m_audio, display, *m_audioSystem, std::move(voiceSettings),
                                             m_placeIntensity.get(), [] { return CorrectedNow(); });
        // While m_sound exists, Reap runs every second on this thread.
        m_reapTimer->setInterval(1000);
        connect(m_reapTimer, &QTimer::timeout, this, [this] {
            if (m_sound)
                m_sound->Reap();
        });
        m_reapTimer->start();
    }
    // The notifier must exist before EqOutputs, which adds the earthquake notifications only when
    // they exist.
    MakeNotifier();
    for (IEqObserver* output : EqOutputs())
        display->AddEqObserver(output);
    // This answers false when there is no sound engine.
    display->FinalReportSpoken = [this](const TEQView& eq) { return m_sound && m_sound->LastHoSpoken(eq); };
    display->PowerModesChanged = [this](TSokuhoModes modes) {
        // The last modes are kept, so ApplyPowerNow can apply them to a manager made later.
        m_powerModes = modes;
        if (m_powerManage)
            m_powerManage->StateChange(modes);
    };
}

void TSeismoraMainForm::MakeNotifier()
{
    // The notifier is made once; ConnectDisplay and ConnectAnalysis may both call this.
    if (m_notifier)
        return;
    // The desktop's notifications; a click on one opens the main display.
    m_notifier = std::make_unique<TDesktopNotifier>();
    // Both objects read Notification.Enabled when called, so the setting takes effect after Apply
    // without new objects.
    m_eqNotifications = std::make_unique<TEqNotifications>(*m_notifier, [this] { return m_settings.Notification.Enabled; });
    m_kmNotifications = std::make_unique<TKMNotifications>(*m_notifier, [this] { return m_settings.Notification.Enabled; });
    connect(m_notifier.get(), &TDesktopNotifier::ActionInvoked, this, [this] { OpenMainDisplay(); });
}

// The shaking detector's page and the main display: the display's "監視" button toggles
// monitoring; a detection brings the display's smAnalyze mode (and the display itself with
// Popup), the banner over its strong-motion picture and the sound.
void TSeismoraMainForm::ConnectAnalysis(TKyoshinAnalyzeForm* analysis, TSimulationForm* display)
{
    if (!analysis)
        return;
    // Its episodes as the desktop's notifications.
    MakeNotifier();
    // The observer is registered before the display check, so notifications work even without a
    // display. SetWindows removes it again.
    analysis->AddEpisodeObserver(m_kmNotifications.get());
    analysis->PlaySound = [this] {
        if (!m_audio)
            return;
        // Beep3 is preferred, with Beep2 used when Beep3 is missing. The volume and device are set
        // from m_settings before each beep, replacing any unapplied test value.
        QString path = ShippedDataPath(QStringLiteral("Sounds/General/Beep3.ogg"));
        if (!QFileInfo::exists(path))
            path = ShippedDataPath(QStringLiteral("Sounds/General/Beep2.ogg"));
        m_audio->SetSettings(m_settings.Sound.Volume, m_settings.Sound.OutputDevice);
        m_audio->Play(path, nullptr);
    };
    if (!display)
        return;
    // Every callback below holds the display through this QPointer and does nothing once the
    // display is gone.
    QPointer<TSimulationForm> target(display);
    display->ToggleAnalyze = [analysis] { analysis->ToggleButton(); };
    analysis->NotifyDisplay = [target](uint32_t msg) {
        if (target)
            PostMessage(target, msg);
    };
    analysis->DetectingChanged = [target](bool detecting, int nearestKm) {
        if (target)
            target->SetShakingDetected(detecting, nearestKm);
    };
    // A report counts as shown while the display is in smSokuho mode.
    analysis->ReportShownQuery = [target] { return target && target->SokuhoMode().Has(smSokuho); };
    // The noise-reduced display: while the display's "NR" option is on and the detector runs,
    // the detector's lists replace the display's own acceleration fetch.
    analysis->RunningChanged = [target](bool running) {
        if (target)
            target->SetAnalysisRunning(running);
    };
    analysis->NoiseReducedQuery = [target] { return target && target->NoiseReducedShown(); };
    analysis->NoiseReducedReady = [target](const TKyoshinList& list) {
        if (target)
            target->TakeNoiseReducedList(list);
    };
    // The display receives the running state as it is at connection time.
    display->SetAnalysisRunning(analysis->Running());
    analysis->BannerChanged = [target](bool open) {
        if (!target)
            return;
        // Closing the banner removes the paint callback.
        if (!open) {
            target->Marquee = nullptr;
            return;
        }
        // Each opened banner gets one marquee, held by the paint callback.
        auto marquee = std::make_shared<TMarquee>(QRect(0, 0, 210, 16), QStringLiteral("地震検出"));
        TSimulationForm* d = target;
        target->Marquee = [marquee, d](QImage& frame) {
            // The marquee is drawn only while an event is open in the shared state, no report is
            // shown and a result list exists.
            if (!KMState().EventOpen.load() || d->SokuhoMode().Has(smSokuho))
                return;
            if (const auto results = KMState().ResultList())
                marquee->Repaint(*results, frame);
        };
    };
}

bool TSeismoraMainForm::SNMonitor() const { return m_settings.MainForm.SNMonitor; }

void TSeismoraMainForm::SetSignalNowState(TAppType appType, bool value)
{
    (appType == apExpress ? FEnabledSNExpress : FEnabledSNProfessional) = value;
    // The flag is always stored. The display hears of it only once this window has been shown and
    // the windows exist.
    if (!m_mainShown || !m_windows)
        return;
    if (auto* display = dynamic_cast<TSimulationForm*>(m_windows->Widget(TWindowId::SimulationForm)))
        display->SetClientEnabled(appType, value);
}

bool TSeismoraMainForm::GetSignalNowState(TAppType appType) const
{
    return appType == apExpress ? FEnabledSNExpress : FEnabledSNProfessional;
}

QString TSeismoraMainForm::GetSoundFile(TSoundLevel level) const
{
    // Levels outside slPopup..slAlarm give an empty path; inside that range, File is indexed by
    // level - 1.
    if (level < slPopup || level > slAlarm)
        return QString();
    return ExpandPath(m_settings.Sound.File[level - 1]).trimmed();
}

QString TSeismoraMainForm::GetExeFile(TSoundLevel level) const
{
    if (level < slPopup || level > slAlarm)
        return QString();
    return ExpandPath(m_settings.AssociateApp.File[level - 1]).trimmed();
}

void TSeismoraMainForm::ChangeHint(const QString& s) { m_tray->ChangeHint(s); }

void TSeismoraMainForm::SokuhoChange(const QColor& color)
{
    m_lamp->setStyleSheet(QStringLiteral("background:%1; border:1px solid gray; border-radius:7px;").arg(color.name()));
}

void TSeismoraMainForm::ShowTrayIconHint(const QString& s)
{
    // The icon is hidden and shown again before the balloon, which stays for 30 s.
    if (m_tray->Visible())
        m_tray->Hide();
    m_tray->Show();
    m_tray->ShowBalloon(QStringLiteral("地震が検出されました。"), s, 30000);
}

void TSeismoraMainForm::ShowKMMonitorPage()
{
    SelectPage(QStringLiteral("基本設定"), QStringLiteral("強震モニタ監視"));
    ShowSettingsWindow();
}

TSettingsPage* TSeismoraMainForm::Page(const QString& group, const QString& caption) const
{
    // A linear search by group and then by caption; the result is null when either is missing.
    for (int g = 0; g < m_tree->topLevelItemCount(); ++g) {
        QTreeWidgetItem* top = m_tree->topLevelItem(g);
        if (top->text(0) != group)
            continue;
        for (int c = 0; c < top->childCount(); ++c)
            if (top->child(c)->text(0) == caption)
                return static_cast<TSettingsPage*>(top->child(c)->data(0, kPageRole).value<void*>());
    }
    return nullptr;
}

void TSeismoraMainForm::SelectPage(const QString& group, const QString& caption)
{
    for (int g = 0; g < m_tree->topLevelItemCount(); ++g) {
        QTreeWidgetItem* top = m_tree->topLevelItem(g);
        // Every match is selected in turn. With unique captions that is at most one item, and the
        // selection triggers the page switch.
        for (int c = 0; top->text(0) == group && c < top->childCount(); ++c)
            if (top->child(c)->text(0) == caption)
                m_tree->setCurrentItem(top->child(c));
    }
}

void TSeismoraMainForm::Apply()
{
    // Every page stores into m_settings, then m_edit is made equal to it, so both copies agree
    // after 適用.
    for (TSettingsPage* page : m_pages)
        page->Store(m_settings);
    m_edit = m_settings;
    m_settings.ApplyProxy();
    if (m_audio)
        m_audio->SetSettings(m_settings.Sound.Volume, m_settings.Sound.OutputDevice);
    if (m_mainShown && m_windows)
        if (auto* display = dynamic_cast<TSimulationForm*>(m_windows->Widget(TWindowId::SimulationForm)))
            display->SettingsChanged();
    m_applyButton->setEnabled(false);
    // Then the user's place and the prefecture list follow the new settings.
    ApplySettingsToProgram();
}

void TSeismoraMainForm::AdoptSettings(const TSeismoraSettings& settings)
{
    // Both copies are replaced, every page is reloaded, and the file is written at once. Apply, by
    // contrast, leaves the writing to shutdown.
    m_settings = settings;
    m_edit = m_settings;
    for (TSettingsPage* page : m_pages)
        page->Load(m_edit);
    m_applyButton->setEnabled(false);
    WriteSettingsFile(m_settings, m_ini);
    ApplySettingsToProgram();
}

void TSeismoraMainForm::TakePlaceFromLocapin(int64_t wParam, int64_t lParam)
{
    // Outside input: every field is checked, and the point must lie in Japan.
    const std::optional<TPlaceMessage> place = DecodePlaceMessage(wParam, lParam);
    const std::shared_ptr<const TPlaceFinder> finder = ShippedPlaceFinder();
    QString error;
    // Find runs only when the message decoded and a place finder exists. A null result logs why
    // and changes nothing.
    const std::optional<TPlaceInfo> info = place && finder ? finder->Find(place->Lon, place->Lat, &error) : std::nullopt;
    if (!info) {
        LogError(QStringLiteral("TSeismoraMainForm.TakePlaceFromLocapin"),
                 place ? QStringLiteral("place refused: %1").arg(error) : QStringLiteral("malformed place message"));
        return;
    }
    // A copy is changed and then adopted whole, so nothing is applied until every field is set.
    TSeismoraSettings s = m_settings;
    s.Place.Own = true;
    // The coordinates are stored as text with six decimals.
    s.Place.Longitude = QString::number(place->Lon, 'f', 6);
    s.Place.Latitude = QString::number(place->Lat, 'f', 6);
    s.Place.AreaCode = info->AreaCode;
    s.Place.AreaName = info->AreaName;
    s.Place.Prefecture = info->Prefecture;
    // The helper's amplification is the soil's own factor; the place keeps it relative to the
    // average ground the intensity model assumes.
    if (place->Amplification > 0)
        s.Place.Amplification = std::clamp(place->Amplification / quake_model::kDefaultAmplification, 0.1, 5.0);
    LogInfo(QStringLiteral("TSeismoraMainForm"), QStringLiteral("place from the location helper: %1 %2 (%3 %4)")
                                                     .arg(s.Place.Longitude, s.Place.Latitude, info->AreaCode, info->AreaName));
    AdoptSettings(s);
}

void TSeismoraMainForm::ApplySettingsToProgram()
{
    // The user's place (it may have changed), then the display's engines follow.
    ApplyUserPlace(m_settings.Place, m_clientPlace);
    MakePrefList();
    if (auto* display = m_windows ? dynamic_cast<TSimulationForm*>(m_windows->Widget(TWindowId::SimulationForm)) : nullptr)
        display->SettingsChanged();
    // The signal is emitted last, after the place and the prefecture list are current.
    emit SettingsApplied();
}

void TSeismoraMainForm::ApplyPreset(int preset)
{
    // The pages show the preset; what no page shows goes straight to the settings, and all
    // of it is written at shutdown.
    for (TSettingsPage* page : m_pages)
        page->Store(m_edit);
    // Unapplied page edits are stored into m_edit first, so the preset is applied on top of them.
    ApplyEasyPreset(TEasyPreset(preset), m_edit);
    // The preset also goes into m_settings, because values no page shows would otherwise never
    // reach the settings written at shutdown.
    ApplyEasyPreset(TEasyPreset(preset), m_settings);
    for (TSettingsPage* page : m_pages)
        page->Load(m_edit);
    // The page values still need 適用.
    m_applyButton->setEnabled(true);
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Seismora"), QStringLiteral("Seismoraを再起動してください"),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("RestartNotice"));
    // The box is non-modal and deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TSeismoraMainForm::ApplyPowerNow()
{
    // The power page's values run now: the manager is made or dropped and the display's
    // last state applied again.
    m_powerPage->Store(m_settings);
    m_powerPage->Store(m_edit);
    // A manager is made only when power management is enabled and none exists yet.
    if (m_settings.PowerManagement.Enabled && !m_powerManage)
        m_powerManage = std::make_unique<TPowerManage>([this] { return m_settings.PowerManagement; });
    if (m_powerManage)
        m_powerManage->StateChange(m_powerModes);
    // When power management is disabled, an existing manager receives the last modes once and is
    // then dropped.
    if (!m_settings.PowerManagement.Enabled)
        m_powerManage.reset();
}

bool TSeismoraMainForm::StartupTimerActive() const { return m_startupTimer->isActive(); }

void TSeismoraMainForm::StopStartupTimer() { m_startupTimer->stop(); }

// ---- power ---------------------------------------------------------------------------

void TSeismoraMainForm::PowerBroadcast(int event, int data)
{
    const TPowerHandler::TResult r = m_power->Handle(event, data, CorrectedNow(), m_mainShown);
    AppendPowerLog(r.LogLine);
}

void TSeismoraMainForm::AppendPowerLog(const QString& line)
{
    if (m_powerPage)
        m_powerPage->AppendPowerLog(line);
}

QStringList TSeismoraMainForm::PowerLog() const
{
    return m_powerPage ? m_powerPage->PowerLog()->toPlainText().split(u'\n', Qt::SkipEmptyParts) : QStringList();
}

// ---- showing and hiding --------------------------------------------------------------

void TSeismoraMainForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window is marked as shown; SetSignalNowState and Apply talk to the display only after
    // this.
    m_mainShown = true;
    if (!TheFirstActivate)
        return;
    // The rest runs on the first show only.
    TheFirstActivate = false;
    // The power manager keeps the display and the system awake; the NTP client starts when
    // it is set to.
    if (m_settings.PowerManagement.Enabled && !m_powerManage)
        m_powerManage = std::make_unique<TPowerManage>([this] { return m_settings.PowerManagement; });
    if (auto* ntp = m_windows ? dynamic_cast<TNTPClientForm*>(m_windows->Widget(TWindowId::NTPClientForm)) : nullptr;
        ntp && m_settings.NtpClient.Enabled)
        ntp->RestartNow(true, m_settings.NtpClient.Host, m_settings.NtpClient.Interval, m_settings.NtpClient.Port);
    // Selecting a page stops the startup timer through currentItemChanged, which is why the timer
    // is restarted below.
    SelectPage(QStringLiteral("アプリ情報"), QStringLiteral("About"));
    // Selecting the About page is the program's own doing: the window still hides at the tick.
    if (!m_startupTimer->isActive() && TheFirstAct)
        m_startupTimer->start();
}

void TSeismoraMainForm::OnStartupTimer()
{
    m_startupTimer->stop();
    // The window hides on every run; the position and the popup are handled only the first time.
    hide();
    if (!TheFirstAct)
        return;
    TheFirstAct = false;
    if (m_settings.MainFormSectionExisted) {
        QRect r(m_settings.MainForm.Left, m_settings.MainForm.Top, width(), height());
        // The stored position is checked against the screens before the move, and only when the
        // settings had a main-window section.
        m_formPos->CheckBoundsRect(r, true);
        move(r.topLeft());
    }
    if (m_settings.MainForm.PopupOnStart) {
        OpenMainDisplay();
        // Without SetFocus, the dummy window is shown after the display opens.
        if (!m_settings.PcPopup.SetFocus)
            if (QWidget* dummy = m_windows ? m_windows->Widget(TWindowId::DummyForm) : nullptr)
                dummy->show();
    }
}

void TSeismoraMainForm::OnMainButton()
{
    StopStartupTimer();
    const Qt::KeyboardModifiers mods = QApplication::keyboardModifiers();
    // Ctrl+click toggles SelfMode in m_settings and its label, without hiding the window.
    if (mods & Qt::ControlModifier) {
        m_settings.MainForm.SelfMode = !m_settings.MainForm.SelfMode;
        m_selfModeLabel->setText(m_settings.MainForm.SelfMode ? QStringLiteral("SelfMode") : QString());
        return;
    }
    if (mods & Qt::ShiftModifier) {
        // Shift+click hides the window and opens the display after 10 s.
        QTimer::singleShot(10000, this, [this] {
            hide();
            OpenMainDisplay();
        });
        return;
    }
    hide();
    OpenMainDisplay();
}

void TSeismoraMainForm::ShowSettingsWindow()
{
    showNormal();
    raise();
    activateWindow();
}

void TSeismoraMainForm::ShowSoundNotice()
{
    // Once, at the display's first show: shipped sounds changed by an update leave
    // "Sounds/Dummy.txt"; a user who already had sound settings is told to try them again.
    if (!TheFirstDisplay)
        return;
    TheFirstDisplay = false;
    const QString dummy = ShippedDataPath(QStringLiteral("Sounds/Dummy.txt"));
    if (!QFileInfo::exists(dummy) || !m_settings.SoundSectionExisted || !m_soundPage)
        return;
    m_soundPage->ShowNotice(true);
    SelectPage(QStringLiteral("サウンド"), QStringLiteral("基本設定"));
    ShowSettingsWindow();
    // The marker file is removed, so the notice does not come again until the file reappears.
    QFile::remove(dummy);
}

void TSeismoraMainForm::OpenMainDisplay()
{
    TAppWindow* display = m_windows ? m_windows->Find(TWindowId::SimulationForm) : nullptr;
    if (!display)
        return;
    ShowSoundNotice();
    // OpenForUser is used when the table provides one, otherwise a plain show; the window is
    // raised and activated either way.
    if (display->OpenForUser)
        display->OpenForUser();
    else if (display->Widget)
        display->Widget->show();
    if (display->Widget) {
        display->Widget->raise();
        display->Widget->activateWindow();
    }
}

void TSeismoraMainForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !(windowState() & Qt::WindowMinimized))
        return;
    // Minimised: the window goes to the notification area.
    StopStartupTimer();
    // The hide goes through the event loop instead of running inside the state-change handling.
    QTimer::singleShot(0, this, &QWidget::hide);
    // The balloon explaining how to restore the window appears only on the first minimise.
    if (TheFirst) {
        TheFirst = false;
        m_tray->ShowBalloon(m_balloonTitle, m_balloonText, 10000);
    }
}

void TSeismoraMainForm::closeEvent(QCloseEvent* event)
{
    // The window's close box hides it, like "閉じる"; the program ends through "終了".
    if (!m_closed) {
        // m_closed is set only by CloseProgram, so before that the close box only hides the
        // window.
        event->ignore();
        hide();
        return;
    }
    event->accept();
}

bool TSeismoraMainForm::event(QEvent* event)
{
    if (const TMessageEvent* m = TMessageEvent::From(event)) {
        // SetUserPlace carries the helper's place in its two parameters.
        if (m->Msg() == MainFormMsg::SetUserPlace)
            TakePlaceFromLocapin(m->WParam(), m->LParam());
        // The capture tool, restarted on its own, asks for the start sequence again.
        if (m->Msg() == CaptureMsg::RestartTool && m_windows)
            PostMessage(m_windows->Widget(TWindowId::MotionCaptureForm), CaptureMsg::RestartTool);
        if (m->Msg() == MainFormMsg::TestSoundEnded || m->Msg() == MainFormMsg::TestSoundPlaying) {
            FPlaying = m->Msg() == MainFormMsg::TestSoundPlaying;
            if (m_appPage)
                m_appPage->SetPlaying(FPlaying);
        }
        // Every message event is consumed here, known or not.
        return true;
    }
    return QWidget::event(event);
}

// ---- closing -------------------------------------------------------------------------

void TSeismoraMainForm::WriteIni()
{
    try {
        // The window's position is kept for the next start, when OnStartupTimer moves the window
        // back.
        m_settings.MainForm.Left = pos().x();
        m_settings.MainForm.Top = pos().y();
        WriteSettingsFile(m_settings, m_ini);
        // This counts successful writes; a throwing write is logged and not counted.
        ++m_settingsWrites;
    } catch (const std::exception& e) {
        LogError(At("WriteIni"), QString::fromLocal8Bit(e.what()));
    }
}

void TSeismoraMainForm::CloseProgram()
{
    // The sequence runs once. main calls this again after the event loop, and the signal, quit and
    // tray paths may all reach it.
    if (m_closed)
        return;
    m_closed = true;
    try {
        // 1. Every thread and log writer sees the closing flag.
        SetClosing(true);
        StopStartupTimer();
        // The tray menu is disabled so that no action starts during shutdown.
        m_tray->SetMenuEnabled(false);
        // 2. The main display hides (ending any event), and the other windows with it.
        if (m_windows)
            m_windows->CloseAll();
        // 3. The add-on manager tells the add-ons to close and ends.
        m_addonTimer->stop();
        m_addonPictureTimer->stop();
        if (m_addonManager)
            m_addonManager->Stop();
        // 4.
        Log.SleepTime = 1;
        m_mainShown = false;
        // 5. Settings: what the pages hold (applied or not) is kept; the windows' keys, then
        // the main window's, then the file in one go.
        for (TSettingsPage* page : m_pages)
            page->Store(m_settings);
        // The pages' values, applied or not, have just been stored into m_settings. The windows
        // add their keys before WriteIni writes the file.
        if (m_windows)
            m_windows->WriteIni(m_settings);
        WriteIni();
        // 6.
        LogInfo(ExeName(), QStringLiteral("終了"));
        // The launcher is stopped after the end line is logged.
        ExecFile->Stop();
        m_tray->Hide();
        hide();
        if (m_windows)
            m_windows->TerminateAll();
    } catch (const std::exception& e) {
        LogError(At("FormCloseQuery"), QString::fromLocal8Bit(e.what()));
    }
    // Closed is emitted even after an exception, and main's queued connection then quits the event
    // loop.
    emit Closed();
}
