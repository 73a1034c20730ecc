/*
 * Runs the simulation window. It owns the map composer, the two strong-motion fetch threads, the
 * early-warning watchers, the warning source built from the monitor, and the event controller,
 * which is made only when reports arrive. Worker threads hand data over through queues and posted
 * messages. event() takes these on the GUI thread and sends them to DataReceived, WMKyoshinReady
 * and EpiCenterReceived, which drain the queues and return every list or record to its pool.
 * m_state decides the modes and calls back through ISimulationActions. The 100 ms state timer
 * ticks the controller and the state, and the 200 ms animation timer composes the frames. The
 * controller reports back through the On… observer methods, which keep one tab per event and the
 * side panel in step. Start() follows construction, and Shutdown(), also run by the destructor,
 * joins every thread before the controller is freed.
 */
#include "display/widgets/simulation_form.h"

#include "display/form_placement.h"

#include "settings/settings.h"
#include "settings/user_place.h"
#include "core/datetime.h"
#include "core/epicenter.h"
#include "core/geodesy.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/quake_model.h"
#include "core/picture.h"
#include "display/report_view.h"
#include "display/widgets/map_area.h"
#include "display/widgets/history_box.h"
#include "display/widgets/report_panel.h"
#include "platform/messages.h"
#include "warning/client_paths.h"
#include "warning/eq_monitor.h"
#include "warning/eq_settings.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

namespace {
// A compact toolbar button: a short label, the full hint as its tool tip.
QToolButton* ToolButton(const QString& label, const QString& hint, bool checkable = false)
{
    auto* b = new QToolButton;
    b->setText(label);
    b->setToolTip(hint);
    b->setCheckable(checkable);
    b->setAutoRaise(true);
    return b;
}

// A stored kind outside 0..16, or equal to jma_s_B, falls back to acmap_s, so fetch thread A never
// gets thread B's kind. For example, 17 or -1 gives acmap_s, and 5 gives TKyoshinKind(5).
TKyoshinKind KindFromSetting(int typeA)
{
    return typeA > 16 || typeA == jma_s_B || typeA < 0 ? acmap_s : TKyoshinKind(typeA);
}

// The window's widths with the side panel open and closed. The panel itself is fixed to the
// difference, 640 - 308 = 332 pixels, and the closed width sizes the stored rectangle checked at
// construction.
constexpr int kSideOpenWidth = 640;
constexpr int kSideClosedWidth = 308;
} // namespace

// m_state gets this form as its ISimulationActions, so state changes call back into the methods
// below. The loading steps share one try block: if one throws, the error is logged and the window
// is still built. The station list may then stay empty, and StartKyoshinFetchers later logs that
// and leaves strong-motion off.
TSimulationForm::TSimulationForm(TSeismoraSettings& settings, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_state(static_cast<ISimulationActions&>(*this))
{
    // Now() reads through Clock, so a replaced Clock drives every tick and timestamp in this form.
    Clock = [] { return CorrectedNow(); };
    m_kyoshinMapTarget.SetWanted(false); // until a strong-motion view takes the lists
    try {
        // This runs before BuildUi, while m_mapSelector is still null, so BaseOptions gives map 0
        // for this first base drawing.
        m_composer.SetViews(ApplyMapSettings(settings.Map1));
        m_composer.SetKind(KindFromSetting(settings.Kyoshin.TypeA));
        m_composer.DrawBase(nullptr, BaseOptions());

        m_state.SetSettings(StateSettings());
        m_observers.Add(static_cast<IEqObserver*>(this));
        PrepareEpicentreNames();
        // The returned stations carry NearestSpotIndex, which fetch thread B is built with and
        // FollowPlaceWithStations refills. The pool is filled with the lists that the threads and
        // the display pass around.
        m_kyoshinStations = PrepareKyoshinQueue2(TPos{480, 485}, m_kyoshinListPool);
        m_stationsPlace = UserPlace().Pos;
        // One list is borrowed only to copy it as the master station list, then pushed back so the
        // pool keeps its count. With an empty pool, m_stationList stays empty and the fetchers
        // never start.
        if (auto list = m_kyoshinListPool.Pop()) {
            m_stationList = *list;
            m_kyoshinListPool.Push(std::move(list));
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSimulationForm.Create"), ExceptionText(e));
    }
    BuildUi();
    if (settings.SimulationForm.KeepStayOnTop)
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // CurrentScreens() asks this function for the monitor layout whenever a placement is computed.
    Screens = [] { return TFormPos(); };
    {
        // The stored place, brought back onto a monitor when it lies off every one.
        QRect stored(settings.SimulationForm.Left, settings.SimulationForm.Top, kSideClosedWidth, 100);
        CurrentScreens().CheckBoundsRect(stored, true);
        // m_placing makes moveEvent ignore this programmatic move, so restoring the stored place
        // does not start the snap timer.
        m_placing = true;
        move(stored.topLeft());
        m_placing = false;
    }
    setWindowTitle(QStringLiteral("Seismora"));
    // This is a single-shot 200 ms timer that moveEvent restarts on each user move, so snapping
    // happens once, 200 ms after the last move.
    m_snapTimer = new QTimer(this);
    m_snapTimer->setSingleShot(true);
    m_snapTimer->setInterval(200);
    connect(m_snapTimer, &QTimer::timeout, this, &TSimulationForm::SnapToScreen);
    // After 10 s this places the window at the top right of the screen without storing the place;
    // StartFormPosTimer starts it only in self-placement mode.
    m_formPosTimer = new QTimer(this);
    m_formPosTimer->setSingleShot(true);
    m_formPosTimer->setInterval(10000);
    connect(m_formPosTimer, &QTimer::timeout, this, [this] { SelfPlacement(false); });

    // The state timer starts in Start(), and the animation timer in ShowWindow, which hideEvent
    // stops again. AnimationTick counts frames in the same 200 ms steps as this interval.
    m_stateTimer = new QTimer(this);
    m_stateTimer->setInterval(100);
    connect(m_stateTimer, &QTimer::timeout, this, [this] { StateTick(Now()); });
    m_animationTimer = new QTimer(this);
    m_animationTimer->setInterval(200);
    connect(m_animationTimer, &QTimer::timeout, this, [this] { AnimationTick(Now()); });
}

// Passes the fetch threads' cycle states to the window as queued calls (never waits for the
// GUI thread). A call still queued when the window goes is dropped with it, one that arrives
// after its threads were ended (a suspend) is dropped by the generation check.
class TSimulationForm::TKyoshinRelay : public IKyoshinListener {
public:
    // The generation is the one StartKyoshinFetchers gave this relay; each restart gives the next
    // relay a higher number.
    TKyoshinRelay(TSimulationForm* form, int generation) : m_form(form), m_generation(generation) {}
    // Lists do not come through here: the fetchers hand them to their list targets.
    void KyoshinListReady(const TKyoshinList&, const TKyoshinCycle&) override {}
    void KyoshinShowTime(TKyoshinKind kind, double seconds) override
    {
        // The seconds become a TTime in days, with -1 and 0 kept as markers that ShowTime writes
        // as "待機中" and "---". For example, 43200 s gives 0.5.
        const TTime t = seconds < 0 ? TTime(-1) : seconds == 0 ? TTime(0) : TTime(seconds / 86400.0);
        Post([t, kind](TSimulationForm* form) { form->ShowTime(t, kind); });
    }
    void KyoshinAccessError(bool isJmaB, int errorCount) override
    {
        // Index 1 selects the K1 field (thread B) and 0 the K0 field (thread A), as in ShowTime.
        Post([isJmaB, errorCount](TSimulationForm* form) { form->ShowAccessError2(isJmaB ? 1 : 0, errorCount); });
    }

private:
    // The form pointer and generation are copied by value into the queued lambda, which runs on
    // the GUI thread. There it is dropped if the fetchers were restarted (the generation differs)
    // or stopped (m_kyoshinA is null).
    template <typename F>
    void Post(F call)
    {
        TSimulationForm* form = m_form;
        const int generation = m_generation;
        QMetaObject::invokeMethod(
            form,
            [form, generation, call] {
                if (form->m_kyoshinGeneration == generation && form->m_kyoshinA)
                    call(form);
            },
            Qt::QueuedConnection);
    }

    TSimulationForm* const m_form;
    const int m_generation;
};

// Shutdown returns at once if it already ran, so an explicit earlier call is not repeated here.
TSimulationForm::~TSimulationForm() { Shutdown(); }

TDateTime TSimulationForm::Now() const { return Clock ? Clock() : CorrectedNow(); }

void TSimulationForm::BuildUi()
{
    m_btnSNExp = ToolButton(QStringLiteral("SNE"), QStringLiteral("SignalNowExpress監視"), true);
    m_btnSNPro = ToolButton(QStringLiteral("SNP"), QStringLiteral("SignalNowProfessional監視"), true);
    m_btnKyoshin = ToolButton(QStringLiteral("強震"), QStringLiteral("強震モニタ"), true);
    auto* kindButton = ToolButton(QStringLiteral("指標"), QStringLiteral("強震モニタ指標選択"));
    auto* analyze = ToolButton(QStringLiteral("監視"), QStringLiteral("強震モニタ監視"));
    auto* settingsButton = ToolButton(QStringLiteral("設定"), QStringLiteral("設定"));
    auto* closeButton = ToolButton(QStringLiteral("×"), QStringLiteral("閉じる"));
    m_btnSideWindow = ToolButton(QStringLiteral("≫"), QStringLiteral("サイド・ウィンドウ"), true);
    m_btnSoundStop = ToolButton(QStringLiteral("■"), QStringLiteral("音声停止"));
    // The button is enabled by the SoundPlaying message or a countdown start, and disabled again
    // when sound stops or no countdown runs.
    m_btnSoundStop->setEnabled(false);
    // ToolButton3: shown in self-placement mode only.
    m_btnSelfPlace = ToolButton(QStringLiteral("↗"), QStringLiteral("右上に配置"));
    // showEvent sets this visibility again on each show, so a changed SelfMode takes effect at the
    // next show.
    m_btnSelfPlace->setVisible(m_settings.MainForm.SelfMode);
    connect(m_btnSelfPlace, &QToolButton::clicked, this, [this] { SelfPlacement(true); });

    auto* kindMenu = new QMenu(kindButton);
    // Each group pairs the eight items below with its own kind tags, in order. For example, item 2
    // (最大速度) is kind 5 under 地表 and kind 6 under 地中.
    const std::pair<const char16_t*, std::array<int, 8>> groups[] = {{u"地表", {0, 1, 5, 7, 9, 11, 13, 15}}, {u"地中", {2, 3, 6, 8, 10, 12, 14, 16}}};
    const char16_t* items[] = {u"最大加速度", u"リアルタイム震度", u"最大速度", u"最大変位", u"0.125Hz速度応答", u"0.25Hz速度応答", u"0.5Hz速度応答", u"1.0Hz速度応答"};
    for (const auto& [group, tags] : groups) {
        QMenu* sub = kindMenu->addMenu(QString::fromUtf16(group));
        for (int i = 0; i < 8; ++i) {
            const int tag = tags[size_t(i)];
            QAction* item = sub->addAction(QString::fromUtf16(items[i]), this, [this, tag] { SetKyoshinKind(TKyoshinKind(tag)); });
            // Velocity, displacement and response pictures exist on version 3 of the monitor only.
            item->setEnabled(i < 2 || m_settings.Kyoshin.KyoshinVersion == 3);
        }
    }
    kindMenu->addSeparator();
    const char16_t* views[] = {u"拡大表示画面", u"都道府県マップ", u"タイムスライダ"};
    for (int view = 0; view < 3; ++view)
        kindMenu->addAction(QString::fromUtf16(views[view]), this, [this, view] {
            if (OpenStrongMotionView)
                OpenStrongMotionView(view);
        });
    kindButton->setMenu(kindMenu);
    kindButton->setPopupMode(QToolButton::InstantPopup);

    connect(m_btnSNExp, &QToolButton::clicked, this, [this] { ToggleWatcher(apExpress); });
    connect(m_btnSNPro, &QToolButton::clicked, this, [this] { ToggleWatcher(apProfessional); });
    // The check mark is recomputed from the state after the click, not taken from the click's
    // toggle. A click the state refuses therefore leaves the button as the modes say.
    connect(m_btnKyoshin, &QToolButton::clicked, this, [this] {
        m_state.KyoshinButton();
        m_btnKyoshin->setChecked(m_state.Modes().Has(smKyoshin) || !m_state.KyoshinModes().Empty());
    });
    connect(analyze, &QToolButton::clicked, this, [this] { if (ToggleAnalyze) ToggleAnalyze(); });
    connect(settingsButton, &QToolButton::clicked, this, [this] { if (ShowSettings) ShowSettings(); });
    connect(closeButton, &QToolButton::clicked, this, [this] { close(); });
    // The history box lives on the side panel, so closing the panel also ends history mode.
    connect(m_btnSideWindow, &QToolButton::clicked, this, [this](bool open) {
        SetSideWindow(open);
        if (!open && m_state.Modes().Has(smHistory))
            m_state.StateChanged(smHistory, false);
    });
    // With no controller there is no sound to stop, and the click does nothing.
    connect(m_btnSoundStop, &QToolButton::clicked, this, [this] { if (m_ctrl) m_ctrl->SoundStop(Now()); });

    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(0);
    for (QToolButton* b : {m_btnSNExp, m_btnSNPro, m_btnKyoshin, kindButton, analyze, settingsButton, m_btnSideWindow, m_btnSelfPlace, m_btnSoundStop, closeButton})
        toolbar->addWidget(b);
    toolbar->addStretch();

    m_mapArea = new TMapArea(m_composer.Frame());
    // The drag button shows only in the small window, and only when the pointer lies within 24 px
    // of the map centre on both axes. On a 400x300 map the centre is (200,150): (220,140) shows
    // it, while (230,150) is 30 px off and hides it.
    m_mapArea->Moved = [this](QPoint p) {
        const QPoint c(m_composer.Size().width() / 2, m_composer.Size().height() / 2);
        m_dragButtonVisible = !m_settings.SimulationForm.LargeWindow && std::abs(p.x() - c.x()) <= 24 && std::abs(p.y() - c.y()) <= 24;
    };
    // The alternate view flips only when the button is shown and the click falls on its orange
    // part. The base is redrawn here only while strong-motion is off; when it is on, the next
    // thread A list redraws it in WMKyoshinReady with BaseOptions, which reads m_alternateView.
    m_mapArea->Clicked = [this](QPoint p) {
        try {
            if (m_dragButtonVisible && m_composer.IsDragButtonOrange(p, m_alternateView)) {
                m_alternateView = !m_alternateView;
                if (!m_state.Modes().Has(smKyoshin))
                    RedrawBaseWithoutStations();
            }
        } catch (const std::exception& e) {
            LogError(QStringLiteral("TSimulationForm.PaintBox1Click"), ExceptionText(e));
        }
    };

    m_panel = new TReportPanel;
    m_panel->setFixedWidth(kSideOpenWidth - kSideClosedWidth);
    m_panel->CaptureRequested = [this] { CaptureNow(); };
    // Choosing another tab refills the panel from that tab's event, found by the caption, which
    // holds the event ID.
    connect(m_panel->Tabs(), &QTabWidget::currentChanged, this, [this] { FillPanelFromCurrentTab(Now()); });
    // The history box goes into the panel's layout, so it must be built after m_panel.
    BuildHistoryBox();

    m_mapSelector = new QComboBox;
    m_mapSelector->setMaximumWidth(80);
    m_mapSelector->addItems({QStringLiteral("明るい地図"), QStringLiteral("暗い地図"), QStringLiteral("青い地図")});
    const int map = m_settings.SimulationForm.Map;
    // A stored index outside 0..2 falls back to 0, the first map.
    m_mapSelector->setCurrentIndex(map >= 0 && map <= 2 ? map : 0);
    connect(m_mapSelector, &QComboBox::currentIndexChanged, this, [this] { RedrawBaseWithoutStations(); });
    // K0 shows thread A's last picture time and K1 thread B's; the reboot and terminate steps also
    // write their status text here.
    m_k0 = new QLineEdit(QStringLiteral("T:0.000"));
    m_k1 = new QLineEdit(QStringLiteral("T:0.000"));
    m_k0->setObjectName(QStringLiteral("K0"));
    m_k1->setObjectName(QStringLiteral("K1"));
    for (QLineEdit* k : {m_k0, m_k1}) {
        k->setReadOnly(true);
        k->setFixedWidth(58);
    }
    m_nr = new QCheckBox(QStringLiteral("NR"));
    m_nr->setChecked(m_settings.SimulationForm.NoiseReduction);
    // Whether noise reduction is ticked is one of the conditions for sharing thread A's lists with
    // the analysis.
    connect(m_nr, &QCheckBox::toggled, this, [this] { DecideFetchSharing(m_state.Modes().Has(smKyoshin)); });
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(2);
    bottom->addWidget(m_mapSelector);
    bottom->addWidget(new QLabel(QStringLiteral("K0")));
    bottom->addWidget(m_k0);
    bottom->addWidget(new QLabel(QStringLiteral("K1")));
    bottom->addWidget(m_k1);
    bottom->addWidget(m_nr);
    bottom->addStretch();

    auto* left = new QVBoxLayout;
    left->addWidget(m_mapArea);
    left->addLayout(bottom);
    left->addStretch();
    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    body->addLayout(left);
    body->addWidget(m_panel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 4);
    layout->addLayout(toolbar);
    layout->addLayout(body);
    // The window takes the layout's size, so showing or hiding the panel changes its width.
    // SetSideWindow reads that new width after activating the layout.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    SetSideWindow(false);
}

TBaseLayerOptions TSimulationForm::BaseOptions() const
{
    TBaseLayerOptions o;
    o.Map = m_mapSelector ? m_mapSelector->currentIndex() : 0;
    o.AlternateView = m_alternateView;
    o.DrawLargePoint = m_settings.Kyoshin.DrawLargePoint;
    o.LargePoint = m_settings.Kyoshin.LargePoint;
    o.SpotSize = m_settings.Kyoshin.vSpotSize;
    o.NotBlueSpot = m_settings.Kyoshin.NotBlueSpot;
    o.HideCPInfo = m_settings.Kyoshin.HideCPInfo;
    o.SmoothFont = m_settings.SimulationForm.SmoothFontRendering;
    return o;
}

// These are the settings the state logic reads; SettingsChanged passes a fresh copy each time.
TSimulationStateSettings TSimulationForm::StateSettings() const
{
    TSimulationStateSettings s;
    s.KyoshinInSokuho = m_settings.SimulationForm.KyoshinInSikuho;
    s.KyoshinOnShow = m_settings.SimulationForm.KyoshinOnShow;
    s.CloseOnlySidePanel = m_settings.PcPopup.CloseOnlySidePanel;
    s.KeepStayOnTop = m_settings.SimulationForm.KeepStayOnTop;
    return s;
}

// Settings are pushed to the state first, then to the controller if one exists. After that the
// warning source and the station list follow the settings and the place.
void TSimulationForm::SettingsChanged()
{
    try {
        m_state.SetSettings(StateSettings());
        if (m_ctrl) {
            m_ctrl->SetSettings(EqSettingsFrom(m_settings));
            m_ctrl->SetCurrentPlace(UserPlace().Pos);
        }
        // The monitor's early warnings are computed for the place the source was made with,
        // and run only while the setting asks for them.
        const bool clientInstalled = IsClientInstalled(apExpress) || IsClientInstalled(apProfessional);
        const bool wanted = EewSourceOn(TEewSourceMode(m_settings.Kyoshin.EEWSource), clientInstalled);
        // Resetting and then calling StartEewSource covers both cases: the source starts again
        // only if it is still wanted, now for the new place.
        if (m_eewSource && (!wanted || !SamePlace(m_eewPlace, UserPlace()))) {
            m_eewSource.reset();
            StartEewSource();
        } else if (!m_eewSource && wanted && (m_snMonitorStarted || SNMonitor())) {
            StartEewSource();
        }
        FollowPlaceWithStations();
        if (!m_state.Modes().Has(smKyoshin))
            RedrawBaseWithoutStations();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSimulationForm.SettingsChanged"), ExceptionText(e));
    }
}

// Called after a settings change; it does nothing until the user's place differs from the one the
// station indices were taken for.
void TSimulationForm::FollowPlaceWithStations()
{
    // A new place: the nearest-station box shows the stations nearest to it, read by fetch
    // thread B, which starts again with them (as after a resume).
    const TPosReal place = UserPlace().Pos;
    if (place == m_stationsPlace || m_stationList.empty())
        return;
    m_stationsPlace = place;
    TKyoshinList byDistance = m_stationList;
    // The stations sorted by distance are a copy, so m_stationList keeps its order. If sorting
    // fails, the old indices and place stay, except that m_stationsPlace is already updated.
    if (!NearestKansokuten(byDistance))
        return;
    // Slot k takes the k-th nearest station, and slots beyond the list get -1. For example, 3
    // slots and 2 stations give {first, second, -1}.
    for (std::size_t k = 0; k < m_kyoshinStations.NearestSpotIndex.size(); ++k)
        m_kyoshinStations.NearestSpotIndex[k] = k < byDistance.size() ? byDistance[k].Index : -1;
    // Thread B gets the indices only when it is built, so running fetchers are rebuilt. During a
    // reboot, FinishKyoshinReboot builds them later with the new indices.
    if (m_kyoshinA && !m_kyoshinRebooting && !m_shuttingDown) {
        m_kyoshinA.reset(); // each stops and joins
        m_kyoshinB.reset();
        StartKyoshinFetchers();
    }
}

// nullptr draws the base without stations. The immediate tick shows the change at once instead of
// at the next 200 ms frame.
void TSimulationForm::RedrawBaseWithoutStations()
{
    m_composer.DrawBase(nullptr, BaseOptions());
    AnimationTick(Now());
}

// The watchers start 5 s later, and only if the last run left SNMonitor set. The timer is made
// once, so repeated Start calls never add a second one, and a watcher already running by then is
// left alone.
void TSimulationForm::Start()
{
    m_stateTimer->start();
    StartKyoshinFetchers();
    if (m_settings.MainForm.SNMonitor && !m_tempTimer) {
        m_tempTimer = new QTimer(this);
        m_tempTimer->setSingleShot(true);
        connect(m_tempTimer, &QTimer::timeout, this, [this] {
            if (!SNMonitor())
                StartSNMonitor();
        });
        m_tempTimer->start(5000);
    }
}

// The flag makes this run once and stops every restart path that checks m_shuttingDown. The timers
// stop first so no tick runs mid-teardown. The threads and watchers are joined before the
// controller frees its events, and the epicentre readers stop last.
void TSimulationForm::Shutdown()
{
    if (m_shuttingDown)
        return;
    m_shuttingDown = true;
    m_nrShared = false;
    try {
        if (m_stateTimer)
            m_stateTimer->stop();
        if (m_animationTimer)
            m_animationTimer->stop();
        m_kyoshinA.reset(); // each stops and joins
        m_kyoshinB.reset();
        m_eewSource.reset();
        m_express.reset();
        m_professional.reset();
        m_kunren.reset();
        if (m_ctrl) {
            m_ctrl->FreeAll(Now());
            m_ctrl.reset();
        }
        if (m_epiCenterSources)
            m_epiCenterSources->StopAll();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSimulationForm.Destroy"), ExceptionText(e));
    }
}

// This is a no-op while thread A exists or during shutdown, so callers reset both fetchers before
// calling it again.
void TSimulationForm::StartKyoshinFetchers()
{
    if (m_kyoshinA || m_shuttingDown)
        return;
    try {
        if (m_stationList.empty()) {
            LogError(QStringLiteral("TSimulationForm.KyoshinStart"), QStringLiteral("no station list: the strong-motion display stays off"));
            return;
        }
        const TKyoshinSettings& k = m_settings.Kyoshin;
        TKyoshinFetchSettings f;
        f.TimeOut = k.TimeOut;
        f.LoopCount = k.LoopCount;
        f.LoopWait = k.LoopWait;
        f.MaxErrorCount = k.MaxErrorCount;
        f.WaitTime = k.WaitTime;
        f.SafetyDelay = k.SafetyDelay;
        f.MaxSpotError = k.MaxSpotError;
        f.KyoshinVersion = k.KyoshinVersion;
        // A new relay with the next generation replaces the old one, whose queued calls are then
        // dropped in Post. The old fetchers are already gone by the time this runs.
        m_kyoshinRelay = std::make_unique<TKyoshinRelay>(this, ++m_kyoshinGeneration);
        // Thread A reads the kind the composer shows. Thread B always reads jma_s_B, at the
        // nearest-station indices.
        m_kyoshinA = std::make_unique<TKyoshin>(m_composer.Kind(), f, m_stationList, m_kyoshinListPool);
        m_kyoshinB = std::make_unique<TKyoshin>(jma_s_B, f, m_stationList, m_kyoshinListPool, m_kyoshinStations.NearestSpotIndex);
        const bool on = m_state.Modes().Has(smKyoshin);
        // Extra jma_s_B targets go only to thread B; AddJmaBTarget restarts the fetchers so a
        // running thread B gets them too.
        for (TKyoshinListTarget* target : m_jmaBTargets)
            m_kyoshinB->AddTarget(target);
        for (TKyoshin* fetcher : {m_kyoshinA.get(), m_kyoshinB.get()}) {
            fetcher->AddTarget(&m_kyoshinTarget);
            fetcher->AddTarget(&m_kyoshinMapTarget);
            fetcher->SetRewind(m_kyoshinRewind);
            fetcher->AddListener(m_kyoshinRelay.get());
            // Both threads run only while the state has strong-motion mode on. Thread A also stays
            // off while its lists are shared from the analysis (m_nrShared).
            fetcher->SetEnabled(on && !(fetcher == m_kyoshinA.get() && m_nrShared));
            fetcher->Start();
        }
        m_accessError = {};
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSimulationForm.KyoshinStart"), ExceptionText(e));
    }
}

// Targets are attached only when the fetchers are built, so a running pair is rebuilt to include
// the new one.
void TSimulationForm::AddJmaBTarget(TKyoshinListTarget* target)
{
    m_jmaBTargets.push_back(target);
    if (m_kyoshinA && !m_shuttingDown) {
        m_kyoshinA.reset(); // each stops and joins
        m_kyoshinB.reset();
        StartKyoshinFetchers();
    }
}

// This acts only while strong-motion mode is on and no reboot is pending. The rebooting flag stops
// FollowPlaceWithStations from restarting the threads and keeps a second terminate from running
// before FinishKyoshinReboot.
void TSimulationForm::KyoshinTerminate()
{
    try {
        if (!m_state.Modes().Has(smKyoshin) || m_kyoshinRebooting)
            return;
        m_kyoshinRebooting = true;
        m_state.KyoshinStop(kmAll);
        m_kyoshinA.reset(); // each stops and joins
        m_kyoshinB.reset();
        // The overlay's readings are dropped with the threads, and the plain map replaces the last
        // stations.
        m_shindo = TShindo();
        m_composer.DrawMapOnly(m_mapSelector->currentIndex());
        m_btnKyoshin->setEnabled(false);
        for (QLineEdit* k : {m_k0, m_k1})
            k->setText(QStringLiteral("停止中"));
        AppendPowerLog(QStringLiteral("強震モニタ: 停止"));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSimulationForm.KyoshinTerminate"), ExceptionText(e));
    }
}

// This runs only after KyoshinTerminate set the flag. The single-shot timer is made once and
// reused; RebootTime is in seconds and a negative value counts as 0, so 30 gives 30000 ms.
void TSimulationForm::RebootKyoshin()
{
    if (!m_kyoshinRebooting || m_shuttingDown)
        return;
    for (QLineEdit* k : {m_k0, m_k1})
        k->setText(QStringLiteral("再起動中"));
    if (!m_kyoshinRebootTimer) {
        m_kyoshinRebootTimer = new QTimer(this);
        m_kyoshinRebootTimer->setSingleShot(true);
        connect(m_kyoshinRebootTimer, &QTimer::timeout, this, [this] { FinishKyoshinReboot(); });
    }
    m_kyoshinRebootTimer->start(std::max(0, m_settings.Kyoshin.RebootTime) * 1000);
}

// The flag is cleared even when a step throws, so a later KyoshinTerminate can stop and reboot
// again.
void TSimulationForm::FinishKyoshinReboot()
{
    try {
        for (QLineEdit* k : {m_k0, m_k1})
            k->clear();
        StartKyoshinFetchers();
        m_btnKyoshin->setEnabled(true);
        m_state.KyoshinStart(kmUser);
        AppendPowerLog(QStringLiteral("強震モニタ: 再起動終了"));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSimulationForm.KyoshinReboot"), ExceptionText(e));
    }
    m_kyoshinRebooting = false;
}

void TSimulationForm::AppendPowerLog(const QString& line)
{
    if (PowerLogAppended)
        PowerLogAppended(line);
}

// Saves the window place, map, noise reduction and indicator kind into the given settings.
void TSimulationForm::WriteIni(TSeismoraSettings& settings) const
{
    settings.SimulationForm.Left = pos().x();
    settings.SimulationForm.Top = pos().y();
    settings.SimulationForm.Map = m_mapSelector->currentIndex();
    settings.SimulationForm.NoiseReduction = m_nr->isChecked();
    settings.Kyoshin.TypeA = m_composer.Kind();
    // Whether a watcher ran at shutdown: the next start watches again.
    settings.MainForm.SNMonitor = SNMonitor() || EewSourceRunning();
}

bool TSimulationForm::SNMonitor() const
{
    return (m_express && m_express->Running()) || (m_professional && m_professional->Running());
}

// Other app types are ignored; only the two watcher buttons read this flag.
void TSimulationForm::SetClientEnabled(TAppType app, bool enabled)
{
    if (app == apExpress || app == apProfessional)
        m_clientEnabled[app] = enabled;
}

// Each button toggles its watcher. A client that is disabled only unchecks the button. A running
// watcher is stopped, and otherwise a new one replaces any stopped watcher. The state is then told
// whether any watcher runs.
void TSimulationForm::ToggleWatcher(TAppType app)
{
    const char* where = app == apExpress ? "TSimulationForm.BtnSNExpClick" : "TSimulationForm.BtnSNProClick";
    std::unique_ptr<TEqMonitor>& watcher = app == apExpress ? m_express : m_professional;
    QToolButton* button = app == apExpress ? m_btnSNExp : m_btnSNPro;
    if (m_shuttingDown)
        return;
    try {
        if (!m_clientEnabled[app]) {
            button->setChecked(false);
            return;
        }
        if (watcher && watcher->Running()) {
            watcher.reset(); // stops and joins
            button->setChecked(false);
        } else {
            watcher = std::make_unique<TEqMonitor>(this, app, m_channel);
            watcher->Start();
            button->setChecked(true);
        }
        m_state.SetMonitoring(SNMonitor());
    } catch (const std::exception& e) {
        LogError(QString::fromLatin1(where), ExceptionText(e));
    }
}

// m_snMonitorStarted lets SettingsChanged start the warning source later. Only watchers that are
// not running are toggled, since toggling a running one would stop it.
void TSimulationForm::StartSNMonitor()
{
    if (m_shuttingDown)
        return;
    m_snMonitorStarted = true;
    if (!(m_express && m_express->Running()))
        ToggleWatcher(apExpress);
    if (!(m_professional && m_professional->Running()))
        ToggleWatcher(apProfessional);
    StartEewSource();
}

// The place is kept in m_eewPlace so SettingsChanged can tell when the user's place moved away
// from the one the source computes for.
void TSimulationForm::StartEewSource()
{
    if (m_shuttingDown)
        return;
    try {
        if (EewSourceRunning())
            return;
        const bool clientInstalled = IsClientInstalled(apExpress) || IsClientInstalled(apProfessional);
        if (!EewSourceOn(TEewSourceMode(m_settings.Kyoshin.EEWSource), clientInstalled))
            return;
        TEewSourceConfig config;
        config.EpiCenterQueue = &m_epiCenterQueue;
        m_eewPlace = UserPlace();
        config.Place.Pos = m_eewPlace.Pos;
        // The user's place amplification scales the model's default one.
        config.Place.Amplification = quake_model::kDefaultAmplification * m_eewPlace.Amplification;
        m_eewSource = std::make_unique<TEewFromMonitor>(this, m_channel, std::move(config));
        // A source that fails to start is dropped at once.
        if (!m_eewSource->Start())
            m_eewSource.reset();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSimulationForm.StartEewSource"), ExceptionText(e));
    }
}

// A new training watcher replaces any previous one, which is destroyed on assignment.
void TSimulationForm::StartKunren()
{
    if (m_shuttingDown)
        return;
    try {
        m_kunren = std::make_unique<TEqMonitor>(this, apKunren, m_channel);
        m_kunren->Start();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSimulationForm.StartKunren"), ExceptionText(e));
    }
}

// The flag and distance feed AnimationTick and closeEvent; the state gets the flag too.
void TSimulationForm::SetShakingDetected(bool detected, int distanceKm)
{
    m_shaking = detected;
    m_shakingDistance = distanceKm;
    m_state.SetShakingDetected(detected);
}

// The two nearest readings are kept for the next frame's intensity overlay.
void TSimulationForm::SetNearestStations(const std::array<std::optional<TKyoshinRec>, 2>& nearest, bool placeShaking)
{
    m_overlayContext.Nearest = nearest;
    m_placeShaking = placeShaking;
}

// Times from jma_s_B go to K1 and all others to K0. The time is stored so ShowAccessError2 can
// show the last one that was read.
void TSimulationForm::ShowTime(TTime t, int kind)
{
    if (IsClosing())
        return;
    const int thread = kind == jma_s_B ? 1 : 0;
    QLineEdit* field = thread == 1 ? m_k1 : m_k0;
    m_procTime[size_t(thread)] = t;
    if (t == -1)
        field->setText(QStringLiteral("待機中"));
    else if (t == 0)
        field->setText(QStringLiteral("---"));
    else
        field->setText(QStringLiteral("T:") + FormatDateTime(QStringLiteral("s.zzz"), t));
}

void TSimulationForm::ShowKMMessage(const QString& text, int kind) { (kind == jma_s_B ? m_k1 : m_k0)->setText(text); }

// Kinds other than 0 and 1 are ignored. On an error the field goes back to the last stored time,
// and the count is kept per thread.
void TSimulationForm::ShowAccessError2(int kind, int count)
{
    if (kind != 0 && kind != 1)
        return;
    (kind == 1 ? m_k1 : m_k0)->setText(QStringLiteral("T:") + FormatDateTime(QStringLiteral("s.zzz"), m_procTime[size_t(kind)]));
    m_accessError[size_t(kind)] = count;
}

// The rewind is kept for fetchers built later, and is passed on to running ones. Any nonzero
// rewind ends list sharing.
void TSimulationForm::SetKyoshinRewind(TTime rewind)
{
    m_kyoshinRewind = rewind;
    for (TKyoshin* fetcher : {m_kyoshinA.get(), m_kyoshinB.get()})
        if (fetcher)
            fetcher->SetRewind(rewind);
    DecideFetchSharing(m_state.Modes().Has(smKyoshin));
}

void TSimulationForm::SetAnalysisRunning(bool running)
{
    m_analysisRunning = running;
    DecideFetchSharing(m_state.Modes().Has(smKyoshin));
}

// Sharing needs strong-motion on, no shutdown, analysis running, NR ticked, kind acmap_s and no
// rewind. With all of these, thread A is disabled and its lists come from TakeNoiseReducedList; if
// any one fails, thread A runs while strong-motion is on. StateTick calls this every 100 ms.
void TSimulationForm::DecideFetchSharing(bool kyoshinOn)
{
    m_nrShared = kyoshinOn && !m_shuttingDown && m_analysisRunning && m_nr && m_nr->isChecked() && m_composer.Kind() == acmap_s
              && m_kyoshinRewind == 0;
    if (m_kyoshinA)
        m_kyoshinA->SetEnabled(kyoshinOn && !m_nrShared);
}

// Lists arriving while not sharing, during shutdown, or empty are ignored. Otherwise each target
// gets its own copy from the pool.
void TSimulationForm::TakeNoiseReducedList(const TKyoshinList& list)
{
    if (!m_nrShared || m_shuttingDown || list.empty())
        return;
    try {
        HandOutCopy(m_kyoshinTarget, m_kyoshinListPool, list);
        HandOutCopy(m_kyoshinMapTarget, m_kyoshinListPool, list);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TKyoshinAnalyze2.Post4Show"), ExceptionText(e));
    }
}

// The composer always changes first, so the next StartKyoshinFetchers builds thread A with the new
// kind as well.
void TSimulationForm::SetKyoshinKind(TKyoshinKind kind)
{
    if (kind != m_composer.Kind())
        m_composer.SetKind(kind);
    if (m_kyoshinA)
        m_kyoshinA->SetUserKind(kind);
    DecideFetchSharing(m_state.Modes().Has(smKyoshin));
}

// ---- messages ------------------------------------------------------------------------------

bool TSimulationForm::event(QEvent* e)
{
    // Only posted messages are handled here; every other event goes to QWidget.
    const TMessageEvent* m = TMessageEvent::From(e);
    if (!m)
        return QWidget::event(e);
    // The time is read once per message, so every step of one message shares it.
    const TDateTime now = Now();
    switch (m->Msg()) {
    case SimulationMsg::WMKyoshinReady: WMKyoshinReady(); break;
    case SimulationMsg::RebootKyoshin: RebootKyoshin(); break;
    case SimulationMsg::EpiCenterReceived: EpiCenterReceived(now); break;
    case SimulationMsg::DataReceived: DataReceived(); break;
    case SimulationMsg::DataAlarm:
        // A source that knows the event sends its identifier; a client's line has none.
        if (m_ctrl)
            m_ctrl->OnWarningLine(now, m->WParam() > 0 ? QString::number(m->WParam()) : QString());
        break;
    case SimulationMsg::EQCTRLFree: EQCtrlFree(); break;
    case SimulationMsg::StopKunren: m_state.StopKunren(); break;
    case SimulationMsg::SoundStopped:
    case SimulationMsg::SoundButtonOff: m_btnSoundStop->setEnabled(false); break;
    case SimulationMsg::SoundPlaying: m_btnSoundStop->setEnabled(true); break;
    case SimulationMsg::FinalReport: {
        // The title says a real report when report mode is on, and training otherwise.
        const bool real = m_state.Modes().Has(smSokuho);
        TitleChanged(real ? QStringLiteral("Seismora -- 緊急地震速報受信完了") : QStringLiteral("Seismora -- 訓練報受信完了"),
                     real ? QStringLiteral("緊急地震速報受信完了") : QStringLiteral("訓練報受信完了"));
        break;
    }
    case SimulationMsg::AnalyzeOn: m_state.SetAnalyze(true); break;
    case SimulationMsg::AnalyzeOff: m_state.SetAnalyze(false); break;
    // Opens the window for the user and starts strong-motion, as the user would.
    case SimulationMsg::ShowFromBySlider:
        m_state.OpenSimWindow(sobUser);
        showNormal();
        m_state.KyoshinStart(kmUser);
        break;
    default: return QWidget::event(e);
    }
    return true;
}

// A re-entrant call returns at once and the records wait for the next message. The controller is
// made lazily on the first reports. Each record goes back to its pool even when handling it
// throws.
void TSimulationForm::DataReceived()
{
    if (m_dataReceiveFlag)
        return; // the records stay queued for the next message
    if (m_shuttingDown)
        return; // no controller is made again once it was freed
    m_dataReceiveFlag = true;
    const TDateTime now = Now();
    const bool made = !m_ctrl;
    if (!m_ctrl) {
        try {
            // If creating the controller throws, m_ctrl stays null, and the records still pass
            // through the state gate without reaching a controller.
            m_ctrl = std::make_unique<TEQCtrl>(m_observers, static_cast<IEqEnvironment*>(this));
            m_ctrl->SetSettings(EqSettingsFrom(m_settings));
            m_ctrl->SetCurrentPlace(UserPlace().Pos);
            m_ctrl->SetMapGeometry(TEqMapGeometry{m_composer.Map().Mag(), m_composer.Map().Map1Size});
            m_state.SetControllerExists(true);
        } catch (const std::exception& e) {
            LogError(QStringLiteral("TSimulationForm.DataReceived"), ExceptionText(e));
        }
    }
    while (true) {
        TQueuedSokuho q = m_channel.SokuhoQueue.Pop();
        if (!q.Rec)
            break;
        try {
            // The epicentre of the latest record is kept for ChooseEventView.
            m_epiCenterPos = TPosReal{q.Rec->Keido, q.Rec->Ido};
            // A report the controller refuses (it logs why) changes no mode: nothing would
            // ever end it.
            if (m_ctrl && !TEQCtrl::Acceptable(*q.Rec))
                m_ctrl->OnReport(*q.Rec, now);
            else if (m_state.OnReport(*q.Rec) == TSimulationState::TIntake::Pass && m_ctrl)
                m_ctrl->OnReport(*q.Rec, now);
        } catch (const std::exception& e) {
            LogError(QStringLiteral("TSimulationForm.DataReceived"), ExceptionText(e));
        }
        m_channel.SokuhoRecPool.Return(std::move(q.Rec));
    }
    m_dataReceiveFlag = false;
    // A controller made for reports that opened no event goes again.
    if (made && m_ctrl && m_ctrl->Count() == 0)
        EQCtrlFree();
}

// The flag guards against re-entry, so lists arriving meanwhile wait for the next message. Every
// list goes back to the pool, taken or not, even when drawing throws.
void TSimulationForm::WMKyoshinReady()
{
    if (m_kyoshinFlag)
        return;
    m_kyoshinFlag = true;
    // Lists are drawn only while the button is checked and the window shows; otherwise they are
    // just returned.
    const bool take = m_btnKyoshin->isChecked() && isVisible();
    const bool eventRunning = m_state.Modes().Has(smSokuho) || m_state.Modes().Has(smKunren);
    for (auto& list : m_kyoshinDisplayQueue.TakeAll()) {
        try {
            if (take && !list->empty()) {
                // Thread A's lists redraw the base, sorted with or without noise reduction. Thread
                // B's lists feed the intensity overlay and the reading at the user's place.
                if (list->front().Kind != jma_s_B) {
                    SortForBaseLayer(*list, m_nr->isChecked());
                    m_composer.DrawBase(list.get(), BaseOptions());
                } else {
                    SortForShindoOverlay(*list);
                    m_shindo.SetList(*list, eventRunning);
                    TakePlaceReading();
                }
            }
        } catch (const std::exception& e) {
            LogError(QStringLiteral("TSimulationForm.WMKyoshinReady"), ExceptionText(e));
        }
        m_kyoshinListPool.Push(std::move(list));
    }
    m_kyoshinFlag = false;
}

// The user's place as the jma_s_B fetch thread read it: its two nearest stations with a
// reading, and whether the place shakes.
void TSimulationForm::TakePlaceReading()
{
    if (!m_kyoshinB)
        return;
    std::array<std::optional<TKyoshinRec>, 2> nearest;
    const TCPKyoshinInfo info = CPKyoshinInfo();
    for (std::size_t i = 0; i < info.size(); ++i) {
        if (info[i].Scale == NoScale)
            continue;
        TKyoshinRec rec;
        rec.Kind = jma_s_B;
        rec.Name = info[i].Name;
        rec.Scale = info[i].Scale;
        rec.Color = info[i].Color;
        nearest[i] = rec;
    }
    SetNearestStations(nearest, KMStateInSpot());
}

// This runs from the message OnAllFree posts, so it checks the count again. On freeing, all three
// lamps go off, the sound button is disabled and the state learns that no event remains.
void TSimulationForm::EQCtrlFree()
{
    try {
        // A report may have opened a new episode since the controller said it was empty.
        if (m_ctrl && m_ctrl->Count() > 0)
            return;
        m_ctrl.reset();
        m_panel->StateDisplay(0, false);
        m_panel->StateDisplay(1, false);
        m_panel->StateDisplay(2, false);
        m_btnSoundStop->setEnabled(false);
        m_state.OnAllEventsFree();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSimulationForm.EQCTRLFree"), ExceptionText(e));
    }
}

// ---- timers --------------------------------------------------------------------------------

void TSimulationForm::StateTick(TDateTime now)
{
    try {
        if (m_ctrl)
            m_ctrl->Tick(now);
        m_state.Tick(now);
        DecideFetchSharing(m_state.Modes().Has(smKyoshin));
        const bool sokuho = m_state.Modes().Has(smSokuho);
        if (m_lastSokuho && !sokuho && m_estShindoWindow)
            PostMessage(m_estShindoWindow, EstShindoMsg::HideUnlessUser);
        m_lastSokuho = sokuho;
        if (m_epiCenterSources)
            m_epiCenterSources->SetReportShown(m_state.Modes().Has(smSokuho));
        if (m_settings.MainForm.DebugMode) {
            m_panel->StateLED->setText(StateLedText(m_state.Modes()));
            m_panel->StateLED->show();
        }
        // The clock is written only while the window and side panel are shown.
        if (isVisible() && m_sideWindow)
            m_panel->SetClock(FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), now));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSimulationForm.StateTimerTimer"), ExceptionText(e));
    }
}

void TSimulationForm::AnimationTick(TDateTime now)
{
    try {
        TFrameInput in;
        // The frame counter runs in 200 ms steps modulo 16, a 3.2 s cycle. For example, 3250 ms
        // gives 16 % 16 = 0, and 3450 ms gives 17 % 16 = 1.
        in.AnimeCount = int((DateTimeToMSecs(now) / 200) % 16);
        in.ControllerExists = m_ctrl != nullptr;
        in.ControllerPopup = m_ctrl && m_ctrl->Popup();
        if (m_ctrl)
            in.Events = MarksOf(*m_ctrl, now);
        in.Place = UserPlace().Pos;
        in.HideCPInfo = m_settings.Kyoshin.HideCPInfo;
        in.EpicenterMark = m_settings.SimulationForm.EpicenterMark;
        in.CircleBlendValue = m_settings.SimulationForm.CircleBlendValue;
        in.CircleTransparent = m_settings.SimulationForm.CircleTransparent;
        if (m_shaking)
            in.ShakingDistanceKm = m_shakingDistance;
        // The state's indicator is drawn only while an event exists or shaking is detected.
        if (m_ctrl || m_shaking)
            in.Indicator = m_state.Indicator();
        in.DragButtonVisible = m_dragButtonVisible;
        in.HistoryMode = m_state.Modes().Has(smHistory);
        in.HistoryEpiCenter = m_history->EpiCenterPx();
        in.AlternateView = m_alternateView;
        in.Kyoshin = m_state.Modes().Has(smKyoshin);
        in.Marquee = Marquee;
        // The overlay is attached only while the intensity layer is enabled, with the current view
        // and place flags.
        if (m_shindo.Enabled()) {
            in.Overlay = &m_shindo;
            in.OverlayContext = m_overlayContext;
            in.OverlayContext.AlternateView = m_alternateView;
            in.OverlayContext.HideCurrentPlaceInfo = m_settings.Kyoshin.HideCPInfo;
            in.OverlayContext.PlaceShaking = m_placeShaking;
            in.OverlayContext.SmoothFont = m_settings.SimulationForm.SmoothFontRendering;
        }
        bool epicentreDrawn = false;
        m_composer.Compose(in, &epicentreDrawn);
        // The seconds left of the event whose tab is shown.
        if (m_ctrl && m_panel->Tabs()->count() > 0) {
            // The shown tab's caption is the event ID, and the event is found by it. A cancelled
            // event shows 0 seconds for both waves; an event with no report yet leaves the fields
            // as they are.
            if (const TEQView* eq = static_cast<const TEQCtrlView&>(*m_ctrl).FindEQ(m_panel->Tabs()->tabText(m_panel->Tabs()->currentIndex()))) {
                if (eq->Canceled())
                    m_panel->UpdateWaves(QStringLiteral("0"), QStringLiteral("0"));
                else if (eq->HasReport())
                    m_panel->UpdateWaves(YuyoText(eq->PWaveReachTime(), now), YuyoText(eq->SWaveReachTime(), now));
            }
        }
        m_mapArea->update();
        // A requested capture is grabbed on the first visible frame that drew the epicentre. The
        // request is then cleared even if the event's tab has gone.
        if (!m_captureId.isEmpty() && epicentreDrawn && isVisible()) {
            if (TEventTab* tab = TabOf(m_captureId))
                tab->captures.append(grab().toImage());
            m_captureId.clear();
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSimulationForm.AnimationTimerTimer"), ExceptionText(e));
    }
}

// ---- showing and hiding --------------------------------------------------------------------

void TSimulationForm::ShowMeNow()
{
    m_state.ShowMeNow();
    if (m_estShindoWindow && m_settings.Kyoshin.KyoshinVersion == 3 && m_state.Modes().Has(smSokuho))
        PostMessage(m_estShindoWindow, EstShindoMsg::ShowForEvent);
}
void TSimulationForm::HideMeNow() { m_state.HideMeNow(); }
void TSimulationForm::OpenByUser() { m_state.OpenByUser(); }

// The window is restored from minimized first. The animation starts and one frame is drawn at
// once.
void TSimulationForm::ShowWindow()
{
    if (isMinimized())
        showNormal();
    show();
    raise();
    m_animationTimer->start();
    AnimationTick(Now());
}

void TSimulationForm::HideWindow() { hide(); }

// Minimizing does not count as hiding. Only a real hide tells the state, stops the animation and
// drops the base layer with stations.
void TSimulationForm::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    if (isMinimized() || isVisible())
        return;
    m_state.Hidden();
    m_animationTimer->stop();
    m_composer.DrawMapOnly(m_mapSelector->currentIndex());
    m_composer.ClearBaseWithStations();
}

// Closing is always allowed during shutdown. Otherwise the state decides from whether a controller
// exists, whether it is at its last event, and whether shaking is detected. A refused close opens
// the notice without blocking and deletes it when closed.
void TSimulationForm::closeEvent(QCloseEvent* e)
{
    if (m_shuttingDown || TSimulationState::CanClose(m_ctrl != nullptr, m_ctrl && m_ctrl->CheckLast(), m_shaking)) {
        e->accept();
        return;
    }
    e->ignore();
    auto* box = new QMessageBox(QMessageBox::Information, windowTitle(),
                                QStringLiteral("現在、速報受信モードまたは地震検出中のため\r\nウィンドウを閉じることができません"),
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TSimulationForm::SetSideWindow(bool open)
{
    // The countdown text is cleared on every call, even when the panel stays as it is.
    m_panel->SetCloseCount(QString());
    if (open == m_sideWindow)
        return;
    // A pending self-placement is cancelled, since the width changes.
    if (m_formPosTimer)
        m_formPosTimer->stop();
    m_sideWindow = open;
    m_panel->setVisible(open);
    m_btnSideWindow->setChecked(open);
    // Before the layout exists or while hidden, only the panel and the button change; no move is
    // computed.
    if (!layout() || !isVisible())
        return;
    try {
        // Room for the side window at the right edge of the monitor, and back when it closes.
        const QRect before = frameGeometry();
        // margins is the frame's extra width, and the new frame width adds it to the width after
        // activation. For example, 316 - 308 = 8, then 640 + 8 = 648.
        const int margins = before.width() - width();
        layout()->activate(); // the new width now
        const int frameWidth = margins + width();
        std::optional<QPoint> to;
        // On opening with snapping on, the window moves so the panel fits, and m_userSnap records
        // that it did. Closing moves it back only then; a user move in between clears the flag.
        if (open && m_settings.SimulationForm.ScreenSnap) {
            to = SideWindowOpenPosition(CurrentScreens(), before, frameWidth);
            m_userSnap = to.has_value();
        } else if (!open && m_userSnap) {
            to = SideWindowClosePosition(CurrentScreens(), before, frameWidth);
            m_userSnap = false;
        }
        if (to)
            MoveFrameTo(*to);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSimulationForm.ControlSideWindow"), ExceptionText(e));
    }
}

// ---- placement -----------------------------------------------------------------------------

TFormPos TSimulationForm::CurrentScreens() const { return Screens ? Screens() : TFormPos(); }

// The target is kept in m_placedAt so a move event that the window system sends later, at that
// point, is not taken for a user move.
void TSimulationForm::MoveFrameTo(QPoint topLeft)
{
    if (frameGeometry().topLeft() == topLeft)
        return;
    m_placing = true;
    m_placedAt = topLeft; // its move event may come later, from the window system
    move(topLeft);        // a top-level window's pos() is its frame's top-left
    m_placing = false;
}

void TSimulationForm::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // From now on, user moves may trigger snapping in moveEvent.
    m_shownOnce = true;
    m_btnSelfPlace->setVisible(m_settings.MainForm.SelfMode);
}

void TSimulationForm::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    // Moves made by MoveFrameTo, now or delivered late at the same point, are ignored.
    if (m_placing || (m_placedAt && *m_placedAt == pos()))
        return;
    m_placedAt.reset();
    m_userSnap = false; // the user moved it
    // Each user move restarts the 200 ms timer, so snapping waits until the dragging stops.
    if (m_shownOnce && isVisible() && m_settings.SimulationForm.ScreenSnap)
        m_snapTimer->start();
}

bool TSimulationForm::SnapPending() const { return m_snapTimer->isActive(); }

// Snapping happens only while the setting is on and the window shows; SnapBuffer is the distance
// passed to SnapPosition.
void TSimulationForm::SnapToScreen()
{
    try {
        if (!m_settings.SimulationForm.ScreenSnap || !isVisible())
            return;
        MoveFrameTo(SnapPosition(CurrentScreens(), frameGeometry(), m_settings.SimulationForm.SnapBuffer));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSimulationForm.WMWindowPosChanging"), ExceptionText(e));
    }
}

void TSimulationForm::StartFormPosTimer()
{
    if (m_settings.MainForm.SelfMode)
        m_formPosTimer->start();
}

bool TSimulationForm::FormPosTimerActive() const { return m_formPosTimer->isActive(); }

// Runs only in self-placement mode. store is true from the ↗ button and false from the 10 s timer;
// only the button saves the new place into the settings.
void TSimulationForm::SelfPlacement(bool store)
{
    try {
        if (!m_settings.MainForm.SelfMode)
            return;
        MoveFrameTo(TopRightCorner(CurrentScreens(), frameGeometry()));
        if (store) {
            m_settings.SimulationForm.Left = pos().x();
            m_settings.SimulationForm.Top = pos().y();
        }
        if (SelfPlaced)
            SelfPlaced();
    } catch (const std::exception& e) {
        LogError(store ? QStringLiteral("TSimulationForm.ToolButton3Click") : QStringLiteral("TSimulationForm.FormPosTimerTimer"), ExceptionText(e));
    }
}

void TSimulationForm::StayOnTop(bool on)
{
    // Changing the flags of a shown window would hide it; they apply from the next show.
    if (!isVisible())
        setWindowFlag(Qt::WindowStaysOnTopHint, on || m_settings.SimulationForm.KeepStayOnTop);
}

// The tray hint is passed on only when it is not empty and a handler is set.
void TSimulationForm::TitleChanged(const QString& title, const QString& trayHint)
{
    setWindowTitle(title);
    if (!trayHint.isEmpty() && TrayHintChanged)
        TrayHintChanged(trayHint);
}

// Thread B follows the state directly, and thread A through the sharing decision. Turning off
// draws the plain map and drops the alternate view.
void TSimulationForm::KyoshinRunning(bool on)
{
    if (m_kyoshinB)
        m_kyoshinB->SetEnabled(on);
    DecideFetchSharing(on); // thread A
    m_shindo.SetEnabled(on);
    m_btnKyoshin->setChecked(on);
    for (QLineEdit* k : {m_k0, m_k1})
        k->setStyleSheet(on ? QStringLiteral("QLineEdit { color: blue; font-weight: bold; }") : QString());
    if (!on) {
        m_composer.DrawMapOnly(m_mapSelector->currentIndex());
        m_alternateView = false;
    }
}

// The composer picks the view from the last epicentre and the user's place; the base is redrawn
// only when the choice changes.
void TSimulationForm::ChooseEventView()
{
    try {
        const bool alternate = m_composer.ChooseAlternateView(m_epiCenterPos, UserPlace().Pos, m_alternateView);
        if (alternate != m_alternateView) {
            m_alternateView = alternate;
            RedrawBaseWithoutStations();
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSimulationForm.CheckMapPosInSokuho"), ExceptionText(e));
    }
}

void TSimulationForm::ResetAlternateView()
{
    if (!m_alternateView)
        return;
    m_alternateView = false;
    RedrawBaseWithoutStations();
}

void TSimulationForm::ResetWatchers()
{
    for (auto* w : {m_express.get(), m_professional.get()})
        if (w)
            w->Reset();
}

// The training watcher is reset before it is destroyed. KunrenStopped is called even when there
// was no watcher.
void TSimulationForm::StopKunrenWatcher()
{
    if (m_kunren) {
        m_kunren->Reset();
        m_kunren.reset();
    }
    if (KunrenStopped)
        KunrenStopped();
}

void TSimulationForm::FreeKunrenIn10Sec()
{
    if (m_ctrl)
        m_ctrl->FreeKunrenIn10Sec();
}

void TSimulationForm::TrainingLamp(bool on) { m_panel->StateDisplay(2, on); }

// Events are freed with the current time before the controller goes.
void TSimulationForm::FreeController()
{
    if (!m_ctrl)
        return;
    m_ctrl->FreeAll(Now());
    m_ctrl.reset();
}

// The picture of the whole window is saved under the data folder, with the current time to the
// second as its name. The save's result is returned, and false if anything throws.
bool TSimulationForm::CaptureNow()
{
    try {
        const QString folder = DataFolder() + QStringLiteral("/Capture");
        QDir().mkpath(folder);
        const QString name = FormatDateTime(QStringLiteral("yyyymmddhhnnss"), Now()) + QStringLiteral(".png");
        return SavePngFromBmp(grab().toImage(), folder + u'/' + name);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSimulationForm.CaptureNowClick"), ExceptionText(e));
        return false;
    }
}

// ---- tabs and report panel -------------------------------------------------------------------

TSimulationForm::TEventTab* TSimulationForm::TabOf(const QString& id)
{
    for (auto& t : m_tabs)
        if (t->id == id)
            return t.get();
    return nullptr;
}

int TSimulationForm::TabCount() const { return m_panel->Tabs()->count(); }
QString TSimulationForm::TabCaption(int i) const { return m_panel->Tabs()->tabText(i); }
// Returns nullptr when the tab's widget is not a table view.
QTableView* TSimulationForm::ReportList(int tab) const { return qobject_cast<QTableView*>(m_panel->Tabs()->widget(tab)); }

void TSimulationForm::FillPanelFromCurrentTab(TDateTime now)
{
    // With no controller, no tab or no event for the shown caption, the panel is blanked.
    const TEQView* eq = m_ctrl && m_panel->Tabs()->count() > 0 ? static_cast<const TEQCtrlView&>(*m_ctrl).FindEQ(m_panel->Tabs()->tabText(m_panel->Tabs()->currentIndex())) : nullptr;
    if (eq)
        m_panel->Show(PanelTexts(*eq, now, m_settings.SimulationForm.ShindoKaikyu));
    else
        m_panel->Clear();
}

void TSimulationForm::OnEventOpen(const TEQView& eq, TDateTime now)
{
    auto tab = std::make_unique<TEventTab>();
    tab->id = eq.ID();
    tab->view = new QTableView;
    // The model's parent is the view, so both go when the view is deleted.
    tab->model = new TReportListModel(eq, tab->view);
    tab->view->setModel(tab->model);
    tab->view->verticalHeader()->hide();
    tab->view->setSelectionBehavior(QAbstractItemView::SelectRows);
    tab->view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int c = 0; c < tab->model->columnCount(); ++c)
        tab->view->setColumnWidth(c, TReportListModel::ColumnWidth(c));
    QTableView* view = tab->view;
    m_tabs.push_back(std::move(tab));
    // The new event's tab becomes the shown one; the panel is then blank until its first report
    // arrives.
    m_panel->Tabs()->setCurrentIndex(m_panel->Tabs()->addTab(view, eq.ID()));
    m_panel->Clear();
}

void TSimulationForm::OnReportTaken(const TEQView& eq, const TSokuhoRec&, int row, TDateTime now)
{
    TEventTab* tab = TabOf(eq.ID());
    if (!tab)
        return;
    // The new row is announced to the view and scrolled into sight; the panel follows only for the
    // shown tab.
    tab->model->ReportTaken(row);
    tab->view->scrollTo(tab->model->index(row, 0));
    if (m_panel->Tabs()->currentWidget() == tab->view)
        m_panel->Show(PanelTexts(eq, now, m_settings.SimulationForm.ShindoKaikyu));
}

void TSimulationForm::OnEventCanceled(const TEQView& eq, TDateTime now)
{
    if (TEventTab* tab = TabOf(eq.ID())) {
        tab->model->RowsChanged();
        if (m_panel->Tabs()->currentWidget() == tab->view)
            m_panel->Show(PanelTexts(eq, now, m_settings.SimulationForm.ShindoKaikyu));
    }
}

// Only the shown tab's event writes the countdown.
void TSimulationForm::OnCloseCount(const TEQView& eq, TDateTime)
{
    if (TEventTab* tab = TabOf(eq.ID()); tab && m_panel->Tabs()->currentWidget() == tab->view)
        m_panel->SetCloseCount(eq.CloseCountText());
}

void TSimulationForm::OnEventFree(const TEQView& eq, TDateTime now)
{
    for (auto it = m_tabs.begin(); it != m_tabs.end(); ++it) {
        // A tab must match both the ID and this very event, so a tab for another event with the
        // same ID stays.
        if ((*it)->id != eq.ID() || (*it)->model->Event() != &eq)
            continue;
        (*it)->model->Detach();
        const int index = m_panel->Tabs()->indexOf((*it)->view);
        QTableView* view = (*it)->view;
        m_tabs.erase(it);
        m_panel->Tabs()->removeTab(index);
        // The view, and the model with it, is deleted later from the event loop, not inside this
        // callback.
        view->deleteLater();
        break;
    }
}

// The controller's "all free" is handled later through a message, and EQCtrlFree checks the count
// again.
void TSimulationForm::OnAllFree(TDateTime) { PostMessage(this, SimulationMsg::EQCTRLFree); }
void TSimulationForm::OnKunrenEnd(TDateTime) { PostMessage(this, SimulationMsg::StopKunren); }
void TSimulationForm::OnPopup(const TEQView&, TPopupReason, TDateTime) { ShowMeNow(); }

void TSimulationForm::OnLamp(const TEQView&, TEqLamp lamp, TDateTime)
{
    switch (lamp) {
    case TEqLamp::Canceled: m_panel->StateDisplay(0, true); break;
    case TEqLamp::Warning: m_panel->StateDisplay(1, true); break;
    case TEqLamp::Training: m_panel->StateDisplay(2, true); break;
    }
}

void TSimulationForm::OnFinalReportShown(const TEQView&, TDateTime) { PostMessage(this, SimulationMsg::FinalReport); }
// Only one capture waits at a time; AnimationTick takes it on the next frame that draws the
// epicentre.
void TSimulationForm::OnCaptureRequest(const TEQView& eq, int, TDateTime) { m_captureId = eq.ID(); }

void TSimulationForm::OnCaptureSave(const TEQView& eq, const QString& fileStem, TDateTime)
{
    TEventTab* tab = TabOf(eq.ID());
    if (!tab || tab->captures.isEmpty() || fileStem.isEmpty())
        return;
    const QString folder = DataFolder() + QStringLiteral("/Capture");
    QDir().mkpath(folder);
    for (int i = 0; i < tab->captures.size(); ++i)
        SavePngFromBmp(tab->captures[i], folder + u'/' + fileStem + u'_' + QString::number(i) + QStringLiteral(".png"));
    tab->captures.clear();
}

void TSimulationForm::OnCountDownStart(const TEQView&, int, TDateTime) { m_btnSoundStop->setEnabled(true); }
void TSimulationForm::OnCountDownStop(const TEQView&, TDateTime)
{
    // Another event's countdown may still speak: the button stays until none does.
    m_btnSoundStop->setEnabled(m_ctrl && m_ctrl->AnyCountDownRunning());
}

// ---- epicentre names -------------------------------------------------------------------------

// The position-to-epicentre converter and the shared epicentre list, used by every event's
// first positioned report, and the per-event readers of the monitor's answers.
void TSimulationForm::PrepareEpicentreNames()
{
    PrepareShippedEpicenterNames();
    m_epiCenterSources = std::make_unique<TEpiCenterSources>(this, m_epiCenterQueue);
    // The epicentre readers are added as observers, so they hear about events as the form does.
    m_observers.Add(m_epiCenterSources.get());
}

// WM_USER+4: every waiting name goes to its event; the latest wins.
void TSimulationForm::EpiCenterReceived(TDateTime now)
{
    // Names that arrive with no controller are dropped.
    for (auto& rec : m_epiCenterQueue.TakeAll()) {
        try {
            if (m_ctrl)
                m_ctrl->EpiCenterReceived(*rec, now);
        } catch (const std::exception& e) {
            LogError(QStringLiteral("TSimulationForm.EpiCenterReceived"), ExceptionText(e));
        }
    }
}

// The panel is refilled only when the event's tab is the shown one.
void TSimulationForm::OnEpiCenter(const TEQView& eq, const TEpiCenterRec&, TDateTime now)
{
    if (TEventTab* tab = TabOf(eq.ID()); tab && m_panel->Tabs()->currentWidget() == tab->view)
        m_panel->Show(PanelTexts(eq, now, m_settings.SimulationForm.ShindoKaikyu));
}

// ---- history view ------------------------------------------------------------------------------

// The drop-down "速報履歴" at the top of the side window, filled from the history file.
void TSimulationForm::BuildHistoryBox()
{
    // The box is inserted at the top only when the panel's layout is a box layout.
    m_history = new THistoryBox(m_panel);
    if (auto* box = qobject_cast<QBoxLayout*>(m_panel->layout()))
        box->insertWidget(0, m_history);
    m_history->Chosen = [this](const QString& id) { ComboBox2Change(id); };
    m_history->MakeHistoryList();
}

// A chosen ID is shown unless a real or training report is; history mode goes on in any case
// (the next report ends it).
void TSimulationForm::ComboBox2Change(const QString& id)
{
    try {
        const TSokuhoModes modes = m_state.Modes();
        if (!modes.Has(smSokuho) && !modes.Has(smKunren))
            m_history->ShowHistory(id, m_settings.SimulationForm.ShindoKaikyu, m_composer.Map().Mag(), m_composer.Map().Map1Size);
        m_state.StateChanged(smHistory, true);
        AnimationTick(Now());
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSimulationForm.ComboBox2Change"), ExceptionText(e));
    }
}

void TSimulationForm::ClearHistoryPanel() { m_history->ClearSideWindow(); }

// Each history record adds its ID to the drop-down list.
void TSimulationForm::OnHistoryRec(const THistoryRec& rec, TDateTime) { m_history->AddSokuhoHistory(rec.ID); }
