/*
 * A window that runs the kyoshin analysis and shows what it finds. While monitoring, a TKyoshin2
 * fetcher fills station lists taken from m_pool and queues them on m_target; the kListWaiting
 * message makes event() drain that queue, feed each list to m_engine and return the list to the
 * pool. The engine reports back through the DetectionStarted, EpisodeOpened, ImageAnalysed and
 * related methods, which update the two table models and the status panels, call the main
 * display's callbacks and forward episode events to registered observers. Control changes go into
 * the settings and rebuild the engine rules at once. StartMonitor and StopMonitor are paired
 * through FKyoshinButtonDown; after a suspend, Resume restarts monitoring once RebootTime seconds
 * have passed.
 */
#include "analysis/widgets/kyoshin_analyze_form.h"

#include "core/datetime.h"
#include "core/log.h"
#include "platform/message.h"
#include "platform/messages.h"
#include "settings/settings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// The message m_target is built with; event() handles it by draining the target's queue.
constexpr uint32_t kListWaiting = WM_USER + 3;
// KyoshinShowTime stores the seconds in an atomic and posts this message, so ShowStatus runs in
// the window's event loop.
constexpr uint32_t kShowTime = WM_USER + 4;

} // namespace

// The background per reaction kind; prNone and any other value give an invalid colour.
QColor PrefReactedColor(TPrefReacted how)
{
    switch (how) {
    case prPref: return QColor(0xFF, 0x86, 0x86);
    case prSpot: return QColor(0xFF, 0xD0, 0xA0);
    case prNeighbour: return QColor(0xD8, 0xB0, 0xFF);
    default: return QColor();
    }
}

// ---- Models ------------------------------------------------------------------------------------

void TAnalyzePrefModel::SetRows(std::vector<TKyoshinPrefRec> rows)
{
    // A full reset, because the whole row set is replaced at once.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}
// A flat table: any valid parent has no children.
int TAnalyzePrefModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }
int TAnalyzePrefModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 6; }

QVariant TAnalyzePrefModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The headers follow the six columns in data().
    static const char16_t* names[] = {u"都道府県", u"点", u"反", u"%", u"最", u"距離"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= 6)
        return {};
    return QString::fromUtf16(names[section]);
}

QVariant TAnalyzePrefModel::data(const QModelIndex& index, int role) const
{
    // Row indexes past the end give an empty value instead of being read.
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const TKyoshinPrefRec& r = m_rows[std::size_t(index.row())];
    // Only reacting prefectures get a background colour and a tooltip; every role other than
    // display is empty.
    if (role == Qt::BackgroundRole && r.Reacted != prNone)
        return PrefReactedColor(r.Reacted);
    if (role == Qt::ToolTipRole && r.Reacted != prNone)
        return QStringLiteral("%1 (%2)").arg(r.Name, PrefReactedLabel(r.Reacted));
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case 0: return r.Reacted != prNone ? PrefReactedLabel(r.Reacted) + QLatin1Char(' ') + r.Name : r.Name;
    case 1: return r.SpotNo;
    case 2: return r.ReactedSpotNo;
    // The rate is shown as a whole percentage: 0.456 shows as 46.
    case 3: return int(std::lround(r.Rate * 100));
    case 4: return int(r.MaxScale);
    case 5: return r.Distance;
    }
    return {};
}

void TAnalyzeSpotModel::SetRows(std::vector<TKyoshinAverageRec> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}
int TAnalyzeSpotModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }
int TAnalyzeSpotModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant TAnalyzeSpotModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char16_t* names[] = {u"観測点名", u"値", u"増"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= 3)
        return {};
    return QString::fromUtf16(names[section]);
}

QVariant TAnalyzeSpotModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const TKyoshinAverageRec& r = m_rows[std::size_t(index.row())];
    // A station inside a reacting prefecture uses the neighbour colour.
    if (role == Qt::BackgroundRole && r.PrefReacted)
        return PrefReactedColor(prNeighbour);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case 0: return r.Name;
    // Inactive stations show blank value and increase cells; the increase appears only when
    // positive, as "+" with one decimal: Diff 2.34 shows "+2.3".
    case 1: return r.Active ? QString::number(r.LastScale) : QString();
    case 2: return r.Active && r.Diff > 0 ? QStringLiteral("+") + QString::asprintf("%2.1f", r.Diff) : QString();
    }
    return {};
}

// ---- The window --------------------------------------------------------------------------------

TKyoshinAnalyzeForm::TKyoshinAnalyzeForm(TKMMonitorSettings& settings, const TKyoshinSettings& fetch, const TKyoshinList& stations,
                                         const std::vector<TPrefPosRec>& prefPos, int32_t userPrefCode, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_fetch(fetch), m_stations(stations), m_state(KMState()), m_engine(m_state),
      m_target(this, kListWaiting, 0)
{
    // Orders the window's own copy of the stations by Index; stations with equal Index keep their
    // given order.
    std::stable_sort(m_stations.begin(), m_stations.end(), [](const TKyoshinRec& a, const TKyoshinRec& b) { return a.Index < b.Index; });
    m_engine.SetRules(AnalyzeRulesFrom(settings));
    m_engine.Prepare(m_stations, prefPos, userPrefCode);
    m_engine.SetOutput(this);
    m_engine.SetEnvironment(this);
    m_engine.SetAddonJobs(&KMAddonJobs());
    // Each pool entry starts as a copy of the sorted stations; the fetcher takes lists from this
    // pool to fill.
    for (int i = 0; i < KyoshinListPoolSize; ++i)
        m_pool.Push(std::make_unique<TKyoshinList>(m_stations));
    BuildControls();
    // A 100 ms tick that drives the engine's clock; it runs only between StartMonitor and
    // StopMonitor.
    m_tick = new QTimer(this);
    m_tick->setInterval(100);
    connect(m_tick, &QTimer::timeout, this, [this] { Tick(CorrectedNow()); });
    m_reboot = new QTimer(this);
    m_reboot->setSingleShot(true);
    // When the delay set by Resume ends, the "restarting" text is cleared, the flag is dropped and
    // monitoring starts.
    connect(m_reboot, &QTimer::timeout, this, [this] {
        m_panels[0]->clear();
        FRebooting = false;
        StartMonitor();
    });
    ShowStatus();
}

TKyoshinAnalyzeForm::~TKyoshinAnalyzeForm()
{
    // The fetcher is stopped before the engine, so no more lists arrive while the engine shuts
    // down.
    m_fetcher.reset(); // stops and joins
    m_engine.Stop(CorrectedNow());
}

void TKyoshinAnalyzeForm::BuildControls()
{
    auto* top = new QVBoxLayout(this);
    auto* tools = new QHBoxLayout;
    auto tool = [&](const QString& caption, bool checked) {
        auto* b = new QToolButton(this);
        b->setText(caption);
        b->setCheckable(true);
        b->setChecked(checked);
        tools->addWidget(b);
        return b;
    };
    m_monitor = tool(QStringLiteral("強震モニタ監視"), false);
    m_popup = tool(QStringLiteral("ポップアップ"), m_settings.Popup);
    m_sound = tool(QStringLiteral("サウンド"), m_settings.Sound);
    tools->addStretch();
    m_timeLabel = new QLabel(this);
    tools->addWidget(m_timeLabel);
    top->addLayout(tools);

    // Stored values are clamped into each range, so a PrefDetect of 20 shows as 30; the setting
    // itself changes only when ApplyControls next runs.
    auto spin = [this](int lo, int hi, int step, int value) {
        auto* s = new QSpinBox(this);
        s->setRange(lo, hi);
        s->setSingleStep(step);
        s->setValue(std::clamp(value, lo, hi));
        return s;
    };
    auto* groups = new QHBoxLayout;
    auto* pref = new QGroupBox(QStringLiteral("都道府県単位検出"), this);
    auto* pl = new QVBoxLayout(pref);
    m_rate = spin(30, 100, 1, m_settings.PrefDetect);
    m_sagami = spin(100, 150, 10, m_settings.SagamiTemp);
    m_distance = new QComboBox(this);
    m_distance->addItems({QStringLiteral("すべて"), QStringLiteral("同一都道府県"), QStringLiteral("200km以内"),
                          QStringLiteral("400km以内"), QStringLiteral("800km以内")});
    // Clamped to the five entries above.
    m_distance->setCurrentIndex(std::clamp(m_settings.Distance, 0, 4));
    pl->addWidget(new QLabel(QStringLiteral("検出比率(%)"), this));
    pl->addWidget(m_rate);
    pl->addWidget(new QLabel(QStringLiteral("相模湾係数(%)"), this));
    pl->addWidget(m_sagami);
    pl->addWidget(m_distance);
    m_neighbour = new QCheckBox(QStringLiteral("近傍観測点で検出"), this);
    m_neighbour->setChecked(m_settings.NeighbourDetect);
    pl->addWidget(m_neighbour);
    groups->addWidget(pref);

    auto* spot = new QGroupBox(QStringLiteral("観測点閾値"), this);
    auto* sl = new QVBoxLayout(spot);
    m_byInc = new QRadioButton(QStringLiteral("増分で検出"), this);
    m_byValue = new QRadioButton(QStringLiteral("絶対値で検出"), this);
    // The group makes the two radio buttons exclusive.
    auto* radios = new QButtonGroup(this);
    radios->addButton(m_byInc);
    radios->addButton(m_byValue);
    (m_settings.ReactedByInc ? m_byInc : m_byValue)->setChecked(true);
    m_inc = spin(4, 16, 1, m_settings.IncValueSpot);
    m_value = spin(20, 80, 10, m_settings.MinValueSpot);
    m_block = new QCheckBox(QStringLiteral("ブロック単位検出"), this);
    m_block->setChecked(m_settings.BlockDetect);
    m_minSpots = spin(8, 32, 1, m_settings.MinSpotNumber);
    sl->addWidget(m_byInc);
    sl->addWidget(m_inc);
    sl->addWidget(m_byValue);
    sl->addWidget(m_value);
    sl->addWidget(m_block);
    sl->addWidget(new QLabel(QStringLiteral("最少観測点数:"), this));
    sl->addWidget(m_minSpots);
    groups->addWidget(spot);
    top->addLayout(groups);

    auto* lists = new QHBoxLayout;
    auto view = [&](QAbstractItemModel* model, const QString& name) {
        auto* v = new QTreeView(this);
        v->setObjectName(name);
        v->setRootIsDecorated(false);
        v->setUniformRowHeights(true);
        v->setModel(model);
        lists->addWidget(v);
        return v;
    };
    m_prefView = view(&m_prefModel, QStringLiteral("都道府県リスト"));
    m_spotView = view(&m_spotModel, QStringLiteral("観測点リスト"));
    top->addLayout(lists);

    auto* status = new QHBoxLayout;
    for (auto& panel : m_panels) {
        panel = new QLabel(this);
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setAutoFillBackground(true);
        status->addWidget(panel);
    }
    top->addLayout(status);

    // The connections are made only after every initial value is set, so building the controls
    // does not call ApplyControls. The monitor button uses clicked, which setChecked in
    // Start/StopMonitor does not emit.
    connect(m_monitor, &QToolButton::clicked, this, [this] { ToggleButton(); });
    for (QToolButton* b : {m_popup, m_sound})
        connect(b, &QToolButton::toggled, this, [this] { ApplyControls(); });
    for (QSpinBox* s : {m_rate, m_sagami, m_inc, m_value, m_minSpots})
        connect(s, &QSpinBox::valueChanged, this, [this] { ApplyControls(); });
    connect(m_distance, &QComboBox::currentIndexChanged, this, [this] { ApplyControls(); });
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{m_byInc, m_byValue, m_block, m_neighbour})
        connect(b, &QAbstractButton::toggled, this, [this] { ApplyControls(); });
}

// Control changes take effect at once and go into the settings (written at shutdown).
void TKyoshinAnalyzeForm::ApplyControls()
{
    m_settings.Popup = m_popup->isChecked();
    m_settings.Sound = m_sound->isChecked();
    m_settings.PrefDetect = m_rate->value();
    m_settings.SagamiTemp = m_sagami->value();
    m_settings.Distance = m_distance->currentIndex();
    m_settings.ReactedByInc = m_byInc->isChecked();
    m_settings.IncValueSpot = m_inc->value();
    m_settings.MinValueSpot = m_value->value();
    m_settings.BlockDetect = m_block->isChecked();
    m_settings.MinSpotNumber = m_minSpots->value();
    m_settings.NeighbourDetect = m_neighbour->isChecked();
    // Rules are rebuilt from all controls on every single change.
    m_engine.SetRules(AnalyzeRulesFrom(m_settings));
}

void TKyoshinAnalyzeForm::StartMonitor()
{
    try {
        // A second call while monitoring does nothing.
        if (FKyoshinButtonDown)
            return;
        FKyoshinButtonDown = true;
        m_monitor->setChecked(true);
        // The engine starts with the values the controls show now.
        ApplyControls();
        m_engine.Start(CorrectedNow());
        TKyoshinFetchSettings f;
        f.TimeOut = m_fetch.TimeOut;
        f.LoopCount = m_fetch.LoopCount;
        f.LoopWait = m_fetch.LoopWait;
        f.MaxErrorCount = m_fetch.MaxErrorCount;
        f.WaitTime = m_fetch.WaitTime;
        f.SafetyDelay = m_fetch.SafetyDelay;
        f.MaxSpotError = m_fetch.MaxSpotError;
        // The version is fixed here; every other fetch value comes from m_fetch.
        f.KyoshinVersion = 3;
        m_fetcher = std::make_unique<TKyoshin2>(f, m_stations, m_pool);
        // The target and the listener are attached before Start, so the first list fetched already
        // has somewhere to go.
        m_fetcher->AddTarget(&m_target);
        m_fetcher->AddListener(this);
        m_fetcher->SetEnabled(true);
        m_fetcher->Start();
        m_tick->start();
        m_state.Running = true;
        ShowStatus();
        if (RunningChanged)
            RunningChanged(true);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TKyoshinAnalyzeForm.StartMonitor"), ExceptionText(e));
    }
}

void TKyoshinAnalyzeForm::StopMonitor()
{
    try {
        // The button is unchecked even when monitoring was not running.
        m_monitor->setChecked(false);
        if (!FKyoshinButtonDown)
            return;
        FKyoshinButtonDown = false;
        m_tick->stop();
        // Joining the fetcher first means nothing new can be queued while the queue is emptied
        // into the pool below.
        m_fetcher.reset(); // stops and joins
        // -1 makes panel 3 show the waiting text.
        m_showTime.store(-1);
        for (auto& list : m_target.Queue().TakeAll())
            m_pool.Push(std::move(list));
        m_engine.Stop(CorrectedNow());
        m_state.Running = false;
        if (DetectingChanged)
            DetectingChanged(false, 10000);
        // Emptying the tables and the count makes the window show no results from before the stop.
        m_prefModel.SetRows({});
        m_spotModel.SetRows({});
        m_totalCount = 0;
        ShowStatus();
        if (RunningChanged)
            RunningChanged(false);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TKyoshinAnalyzeForm.StopMonitor"), ExceptionText(e));
    }
}

void TKyoshinAnalyzeForm::ToggleButton()
{
    if (FKyoshinButtonDown)
        StopMonitor();
    else
        StartMonitor();
}

// Monitoring that ran before a suspend restarts RebootTime seconds after the resume.
void TKyoshinAnalyzeForm::KMMonitorTerminate()
{
    // Only monitoring that is running is marked for restart; the flag is set after StopMonitor.
    if (!FKyoshinButtonDown)
        return;
    StopMonitor();
    FRebooting = true;
}

void TKyoshinAnalyzeForm::Resume()
{
    if (!FRebooting)
        return;
    m_panels[0]->setText(QStringLiteral("再起動中"));
    // A negative RebootTime becomes no delay; a value of 30 waits 30000 ms.
    m_reboot->start(std::max(0, m_settings.RebootTime) * 1000);
}

// Direct entry points that bypass the fetcher and call the same engine methods.
void TKyoshinAnalyzeForm::Feed(TKyoshinList list, TDateTime now)
{
    m_engine.OnImage(list, now);
}

void TKyoshinAnalyzeForm::Tick(TDateTime now)
{
    m_engine.Tick(now);
}

bool TKyoshinAnalyzeForm::event(QEvent* e)
{
    const TMessageEvent* m = TMessageEvent::From(e);
    if (m && m->Msg() == kListWaiting) {
        // Lists are fed only while monitoring, but every list goes back to the pool, including
        // ones that arrive after a stop.
        for (auto& list : m_target.Queue().TakeAll()) {
            if (FKyoshinButtonDown)
                m_engine.OnImage(*list, CorrectedNow());
            m_pool.Push(std::move(list));
        }
        return true;
    }
    if (m && m->Msg() == kShowTime) {
        ShowStatus();
        return true;
    }
    // A restart request from outside, handled like a resume.
    if (m && m->Msg() == AnalysisMsg::RestartMonitor) {
        Resume();
        return true;
    }
    return QWidget::event(e);
}

void TKyoshinAnalyzeForm::KyoshinShowTime(TKyoshinKind, double seconds)
{
    m_showTime.store(seconds);
    PostMessage(this, kShowTime);
}

QString TKyoshinAnalyzeForm::ShowTimeText(double seconds)
{
    if (seconds < 0)
        return QStringLiteral("待機中");
    // Zero shows dashes; negative values mean waiting.
    if (seconds == 0)
        return QStringLiteral("---");
    // Rounded to whole milliseconds, with the fraction padded to 3 digits: 1.2345 s gives 1235 ms
    // and shows "T:1.235"; 1.05 s gives "T:1.050".
    const int64_t ms = std::llround(seconds * 1000);
    return QStringLiteral("T:%1.%2").arg(ms / 1000).arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

void TKyoshinAnalyzeForm::DetectionStarted(bool reopened, bool popup, TDateTime now)
{
    // The main display is told only when the engine asks for a popup; observers are informed after
    // the window's own callbacks.
    if (popup && NotifyDisplay)
        NotifyDisplay(SimulationMsg::AnalyzeOn);
    if (DetectingChanged)
        DetectingChanged(true, m_state.NearestDistance.load());
    ShowStatus();
    for (IKyoshinAnalyzeOutput* o : m_episodeObservers)
        o->DetectionStarted(reopened, popup, now);
}

void TKyoshinAnalyzeForm::EpisodeOpened(bool sound, TDateTime now)
{
    if (BannerChanged)
        BannerChanged(true);
    if (sound && PlaySound)
        PlaySound();
    for (IKyoshinAnalyzeOutput* o : m_episodeObservers)
        o->EpisodeOpened(sound, now);
}

void TKyoshinAnalyzeForm::DetectionEnded(TDateTime now)
{
    if (DetectingChanged)
        DetectingChanged(false, m_state.NearestDistance.load());
    ShowStatus();
    for (IKyoshinAnalyzeOutput* o : m_episodeObservers)
        o->DetectionEnded(now);
}

void TKyoshinAnalyzeForm::EpisodeClosed(TDateTime now)
{
    if (BannerChanged)
        BannerChanged(false);
    // Unlike the opening, the close always notifies the display, whatever the popup setting.
    if (NotifyDisplay)
        NotifyDisplay(SimulationMsg::AnalyzeOff);
    ShowStatus();
    for (IKyoshinAnalyzeOutput* o : m_episodeObservers)
        o->EpisodeClosed(now);
}

void TKyoshinAnalyzeForm::ResultListChanged(const TKMPrefList& results)
{
    for (IKyoshinAnalyzeOutput* o : m_episodeObservers)
        o->ResultListChanged(results);
}

void TKyoshinAnalyzeForm::AddEpisodeObserver(IKyoshinAnalyzeOutput* observer)
{
    // Null and duplicate observers are ignored; observers are kept as raw pointers.
    if (observer && std::find(m_episodeObservers.begin(), m_episodeObservers.end(), observer) == m_episodeObservers.end())
        m_episodeObservers.push_back(observer);
}

void TKyoshinAnalyzeForm::RemoveEpisodeObserver(IKyoshinAnalyzeOutput* observer)
{
    // Removes every match; an observer that is not registered is a no-op.
    m_episodeObservers.erase(std::remove(m_episodeObservers.begin(), m_episodeObservers.end(), observer), m_episodeObservers.end());
}

void TKyoshinAnalyzeForm::ImageAnalysed(const std::vector<TKyoshinAverageRec>& spots, const std::vector<TKyoshinPrefRec>& prefs,
                                        int activeBuffer, int64_t totalCount)
{
    m_activeBuffer = activeBuffer;
    m_totalCount = totalCount;
    // The snapshot time comes from the first prefecture, but the first station with a nonzero time
    // stamp overrides it.
    if (!prefs.empty())
        m_snapshotTime = prefs.front().TimeStamp;
    for (const auto& s : spots)
        if (s.TimeStamp != 0) {
            m_snapshotTime = s.TimeStamp;
            break;
        }
    // Prefectures by rate, then reacting stations, then peak; stations by increase (within 0.1 equal).
    std::vector<TKyoshinPrefRec> p = prefs;
    // Descending by rate, then by reacting station count, then by peak.
    std::stable_sort(p.begin(), p.end(), [](const TKyoshinPrefRec& a, const TKyoshinPrefRec& b) {
        if (a.Rate != b.Rate)
            return a.Rate > b.Rate;
        if (a.ReactedSpotNo != b.ReactedSpotNo)
            return a.ReactedSpotNo > b.ReactedSpotNo;
        return a.MaxScale > b.MaxScale;
    });
    std::vector<TKyoshinAverageRec> s = spots;
    // a comes first only when its increase is more than 0.1 larger, so increases of 3.05 and 3.0
    // keep the order they arrived in.
    std::stable_sort(s.begin(), s.end(), [](const TKyoshinAverageRec& a, const TKyoshinAverageRec& b) { return a.Diff > b.Diff + 0.1; });
    m_prefModel.SetRows(std::move(p));
    m_spotModel.SetRows(std::move(s));
    ShowStatus();
}

void TKyoshinAnalyzeForm::NoiseReducedList(const TKyoshinList& list)
{
    if (NoiseReducedReady)
        NoiseReducedReady(list);
}

QString TKyoshinAnalyzeForm::TimeLabelText() const
{
    // Date and time on two lines; empty until the first snapshot arrives.
    return m_snapshotTime == 0 ? QString() : FormatDateTime(QStringLiteral("yyyy/mm/dd"), m_snapshotTime) + QLatin1Char('\n')
                                                 + FormatDateTime(QStringLiteral("hh:nn:ss"), m_snapshotTime);
}

QString TKyoshinAnalyzeForm::StatusText(int panel) const
{
    return panel >= 0 && panel < int(m_panels.size()) ? m_panels[std::size_t(panel)]->text() : QString();
}

void TKyoshinAnalyzeForm::ShowStatus()
{
    // Returns if the panels have not yet been created by BuildControls.
    if (!m_panels[0])
        return;
    const bool on = m_state.Detecting.load();
    // While the restart delay is pending, the "restarting" text stays in panel 0.
    if (!(FRebooting && m_reboot->isActive()))
        m_panels[0]->setText(on ? QStringLiteral("Status: On") : QStringLiteral("Status: Off"));
    QPalette pal = palette();
    // Orange while detecting, otherwise the normal window colour.
    pal.setColor(QPalette::Window, on ? QColor(0xFF, 0x80, 0x00) : palette().color(QPalette::Window));
    m_panels[0]->setPalette(pal);
    m_panels[1]->setText(QStringLiteral("ActBuf: %1").arg(m_activeBuffer));
    m_panels[2]->setText(QStringLiteral("Count: %1").arg(m_totalCount));
    // Shows the waiting text whenever monitoring is off, whatever the last stored time.
    m_panels[3]->setText(ShowTimeText(FKyoshinButtonDown ? m_showTime.load() : -1));
    // The number of lists now sitting in the pool.
    m_panels[4]->setText(QStringLiteral("%1").arg(m_pool.Count()));
    m_timeLabel->setText(TimeLabelText());
}
