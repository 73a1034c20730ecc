#include "app/window_table.h"

#include "analysis/widgets/est_shindo_form.h"
#include "analysis/widgets/kyoshin_analyze_form.h"
#include "app/main_form_link.h"
#include "app/motion_capture_form.h"
#include "settings/settings.h"
#include "core/log.h"
#include "display/sim_state.h"
#include "display/widgets/record/eq_data_form.h"
#include "display/widgets/record/sokuho_copy_form.h"
#include "display/widgets/simulation_form.h"
#include "monitor/widgets/km_ctrl_form.h"
#include "monitor/publication.h"
#include "core/globals.h"
#include "monitor/pref_tables.h"
#include "monitor/station_list.h"

#include <QTimer>
#include "views/widgets/kyoshin_views_feed.h"
#include "views/widgets/view_windows.h"

#include <QPointer>
#include "monitor/widgets/ntp_client_form.h"
#include "views/widgets/diagnosis_form.h"
#include "analysis/detect_hooks.h"
#include "display/widgets/map_area.h"
#include "platform/message.h"
#include "platform/messages.h"

#include <QApplication>
#include <algorithm>

namespace {

// The main display: the hub of the running program (watchers, event controller, frames).
TAppWindow MakeSimulationForm(TWindowContext& c)
{
    auto form = std::make_unique<TSimulationForm>(c.Settings);
    TSimulationForm* f = form.get();
    IMainFormLink* main = &c.MainForm;
    f->ShowSettings = [main] { main->ShowSettingsWindow(); };
    f->TrayHintChanged = [main](const QString& hint) { main->ChangeHint(hint); };
    f->PowerLogAppended = [main](const QString& line) { main->AppendPowerLog(line); };
    f->SetClientEnabled(apExpress, main->EnabledSNExpress());
    f->SetClientEnabled(apProfessional, main->EnabledSNProfessional());
    main->ConnectDisplay(f);
    c.Display = f;
    f->Start();
    c.Display = f;
    if (main->FirstStart())
        f->StartSNMonitor(); // a first start watches at once

    TAppWindow w;
    w.WriteIni = [f](TSeismoraSettings& s) { f->WriteIni(s); };
    w.Close = [f] { f->HideMeNow(); };
    w.Terminate = [f] { f->Shutdown(); };
    w.OpenForUser = [f] { f->OpenByUser(); };
    w.KyoshinTerminate = [f] { f->KyoshinTerminate(); };
    w.Widget = std::move(form);
    return w;
}

// The estimated intensity per prefecture: its threads read the estimate pictures and the
// main display's real-time intensity lists (jma_s_B) while the display shows a report.
TAppWindow MakeEstShindoForm(TWindowContext& c)
{
    TSimulationForm* display = c.Display;
    if (!display)
        return {};
    TKyoshinList stations;
    if (auto list = display->KyoshinListPool().Pop()) {
        stations = *list;
        display->KyoshinListPool().Push(std::move(list));
    }
    TEstShindoHubOptions o;
    o.Est.KyoshinVersion = NormalizeKyoshinVersion(c.Settings.Kyoshin.KyoshinVersion);
    o.Est.SafetyDelay = c.Settings.Kyoshin.SafetyDelay;
    o.Est.TimeOut = c.Settings.Kyoshin.TimeOut;
    o.ReportShown = [] { return SokuhoModesCopy().Has(smSokuho); };
    auto form = std::make_unique<TEstShindoForm>(c.Settings.EstShindoForm, std::move(o), display->KyoshinListPool(), std::move(stations));
    TEstShindoForm* f = form.get();
    f->MainGeometry = [display] { return display->frameGeometry(); };
    display->AddJmaBTarget(&f->Feed());
    display->AddEqObserver(&f->ArrivalFeed());
    display->SetEstShindoWindow(f);
    TAppWindow w;
    w.WriteIni = [f](TSeismoraSettings& s) { f->WriteIni(s.EstShindoForm); };
    w.Terminate = [f] { f->Terminate(); };
    w.OpenForUser = [f] { f->OpenByUser(); };
    w.Widget = std::move(form);
    return w;
}

// The monitor time control: the clock synchronisation and the publication-delay measurement
// the fetch threads are scheduled by. It lives in its settings page.
TAppWindow MakeKMCtrlForm(TWindowContext& c)
{
    TKMCtrlOptions o;
    o.StartTimeMonitor = c.Settings.Kyoshin.StartTimeMonitor;
    o.TimeCtrl.TimeOutMs = c.Settings.Kyoshin.TimeOut;
    const TNtpClientSettings& ntp = c.Settings.NtpClient;
    bool portOk = false;
    const int port = ntp.Port.toInt(&portOk);
    if (!ntp.Host.trimmed().isEmpty() && portOk && port > 0 && port < 65536)
        o.UserServer = TNtpServer{ntp.Host.trimmed(), port};
    auto form = std::make_unique<TKMCtrlForm>(std::move(o));
    TAppWindow w;
    w.Widget = std::move(form);
    return w;
}

// The report log window ("速報ログ"): its training playback starts the display's training
// watcher and ends when the display's training ends.
TAppWindow MakeEqLogForm(TWindowContext& c)
{
    auto form = std::make_unique<TEqDataForm>(c.Settings);
    TEqDataForm* f = form.get();
    if (TSimulationForm* display = c.Display) {
        f->RealReportShown = [display] { return display->SokuhoMode().Has(smSokuho); };
        f->StartKunrenWatcher = [display] { display->StartKunren(); };
        // The display outlives this window; the guard keeps a late call harmless.
        display->KunrenStopped = [form = QPointer<TEqDataForm>(f)] {
            if (form)
                form->StopKunren();
        };
    }
    TAppWindow w;
    w.WriteIni = [f](TSeismoraSettings& s) { f->WriteIni(s); };
    w.Terminate = [f] { f->StopKunren(); };
    w.Widget = std::move(form);
    return w;
}

// The report copy page's window ("速報コピー"): it collects every event's reports as an
// observer of the display's event engine.
TAppWindow MakeSokuhoCopyForm(TWindowContext& c)
{
    auto form = std::make_unique<TSokuhoCopyForm>(c.Settings);
    TSokuhoCopyForm* f = form.get();
    if (TSimulationForm* display = c.Display) {
        display->AddEqObserver(&f->Engine());
        f->Detach = [display = QPointer<TSimulationForm>(display), f] {
            if (display)
                display->RemoveEqObserver(&f->Engine());
        };
    }
    TAppWindow w;
    w.WriteIni = [f](TSeismoraSettings& s) { f->WriteIni(s); };
    w.Widget = std::move(form);
    return w;
}

// The shaking detector's control page ("強震モニタ監視"), over the shipped station list and
// the prefecture areas' distances from the user's place; it starts monitoring at program start
// when the settings page's check box says so.
TAppWindow MakeKMAnalyzeForm(TWindowContext& c)
{
    TKyoshinListQueue pool;
    PrepareKyoshinQueue2(TPos{480, 485}, pool);
    const std::unique_ptr<TKyoshinList> stations = pool.Pop();
    const TUserPlace place = UserPlace();
    auto form = std::make_unique<TKyoshinAnalyzeForm>(c.Settings.KMMonitor, c.Settings.Kyoshin, stations ? *stations : TKyoshinList{},
                                                      MakePrefList(PrefPosText(), place.Pos), place.PrefCode);
    TKyoshinAnalyzeForm* f = form.get();
    if (c.Settings.KyoshinAnalyze.Enabled)
        QTimer::singleShot(8000, f, [f] { f->StartMonitor(); });
    TAppWindow w;
    TKMMonitorSettings* own = &c.Settings.KMMonitor;
    w.WriteIni = [own](TSeismoraSettings& s) {
        if (&s.KMMonitor != own)
            s.KMMonitor = *own;
    };
    w.Terminate = [f] { f->StopMonitor(); };
    w.KyoshinTerminate = [f] { f->KMMonitorTerminate(); };
    w.Widget = std::move(form);
    return w;
}

// The strong-motion views take their lists from the main display's views queue through one
// feed, a child of the main display (made by the first view).
TKyoshinViewsFeed* ViewsFeed(TWindowContext& c)
{
    if (!c.Display)
        return nullptr;
    if (auto* feed = c.Display->findChild<QObject*>(QStringLiteral("KyoshinViewsFeed"), Qt::FindDirectChildrenOnly))
        return static_cast<TKyoshinViewsFeed*>(feed);
    auto* feed = new TKyoshinViewsFeed(c.Display->KyoshinMapQueue(), c.Display->KyoshinListPool(), c.Display);
    feed->setObjectName(QStringLiteral("KyoshinViewsFeed"));
    c.Display->SetKyoshinMapWanted(true);
    return feed;
}

// Shows a view window for the user (raised when already shown).
void ShowView(QWidget* w)
{
    w->show();
    w->raise();
}

// The main display's kind-menu entry `view` (0 detail map, 1 prefecture map, 2 time slider)
// opens `w`.
void OpenFromKindMenu(TWindowContext& c, int view, QWidget* w)
{
    if (!c.Display)
        return;
    QPointer<QWidget> window(w);
    c.Display->OpenStrongMotionView = [previous = c.Display->OpenStrongMotionView, view, window](int wanted) {
        if (wanted == view && window)
            ShowView(window);
        else if (previous)
            previous(wanted);
    };
}

// The detail map's part of the events: a report's epicentre pixel moves it to the nearest
// prefecture centre (WM_USER+74). A child of the main display.
class TDetailMapEqObserver : public QObject, public IEqObserver {
public:
    TDetailMapEqObserver(TDetailMapForm* detail, QObject* parent) : QObject(parent), m_detail(detail) {}
    void OnEpiCenterPx(const TEQView&, TPos px, TDateTime) override
    {
        if (m_detail)
            PostMessage(m_detail, DetailMapMsg::CenterOnPrefecture, px.X, px.Y);
    }

private:
    QPointer<TDetailMapForm> m_detail;
};

// The shaking detector's ties to the views, called on its thread: the detail map is moved by
// a posted WM_USER+69; the time slider's calls are queued to its thread. Each is a child of
// its window, which outlives the detector (the detector's window is destroyed first).
class TDetailMapDetectorHook : public QObject, public IKMDetailMapHook {
public:
    explicit TDetailMapDetectorHook(TDetailMapForm* detail) : QObject(detail), m_detail(detail) {}
    void FocusOn(TPos posXY) override { PostMessage(m_detail, DetailMapMsg::CenterOnQuake, posXY.X, posXY.Y); }

private:
    TDetailMapForm* m_detail;
};

class TTimeSliderDetectorHook : public QObject, public IKMTimeSliderHook {
public:
    explicit TTimeSliderDetectorHook(TKyoshinTimeSliderForm* slider) : QObject(slider), m_slider(slider) {}
    void ForceTimeZero() override
    {
        QMetaObject::invokeMethod(m_slider, [s = m_slider] { s->ForceTimeZero(); }, Qt::QueuedConnection);
    }
    void AddMMonitor(const TMMonitorRec& rec) override
    {
        QMetaObject::invokeMethod(m_slider, [s = m_slider, rec] { s->AddMMonitor(rec); }, Qt::QueuedConnection);
    }
    // The detector's noise-reduced lists (a copy each, handed over on the slider's thread).
    bool WantsStationLists() const override { return true; }
    void StationList(const TKyoshinList& list) override
    {
        auto copy = std::make_shared<TKyoshinList>(list);
        QMetaObject::invokeMethod(m_slider, [s = m_slider, copy] { s->TakeDetectorList(*copy); }, Qt::QueuedConnection);
    }

private:
    TKyoshinTimeSliderForm* m_slider;
};

TAppWindow MakeDetailMapForm(TWindowContext& c)
{
    auto form = std::make_unique<TDetailMapForm>(c.Settings.DetailMapForm);
    TDetailMapForm* f = form.get();
    if (TKyoshinViewsFeed* feed = ViewsFeed(c))
        feed->Add(f, [f](TKyoshinList& list) {
            TKyoshinList copy = list; // the map sorts its own copy
            f->TakeList(copy);
        });
    if (c.Display)
        c.Display->AddEqObserver(new TDetailMapEqObserver(f, c.Display));
    OpenFromKindMenu(c, 0, f);
    TAppWindow w;
    w.WriteIni = [f](TSeismoraSettings& s) { f->WriteIni(s.DetailMapForm); };
    w.OpenForUser = [f] { ShowView(f); };
    w.Widget = std::move(form);
    return w;
}

TAppWindow MakePrefMapForm(TWindowContext& c)
{
    const TKyoshinList stations = c.Display ? c.Display->StationList() : TKyoshinList{};
    auto form = std::make_unique<TPrefMapForm>(c.Settings.PrefMapForm, stations);
    TPrefMapForm* f = form.get();
    if (TKyoshinViewsFeed* feed = ViewsFeed(c))
        feed->Add(f, [f](TKyoshinList& list) {
            TKyoshinList copy = list;
            f->TakeList(copy);
        });
    OpenFromKindMenu(c, 1, f);
    TAppWindow w;
    w.WriteIni = [f](TSeismoraSettings& s) { f->WriteIni(s.PrefMapForm); };
    w.OpenForUser = [f] { ShowView(f); };
    w.Widget = std::move(form);
    return w;
}

// The time slider's part of the events: a new earthquake brings it back to live, an ended
// one leaves its marker. A child of the main display, so it lives as long as the calls come.
class TSliderEqObserver : public QObject, public IEqObserver {
public:
    TSliderEqObserver(TKyoshinTimeSliderForm* slider, QObject* parent) : QObject(parent), m_slider(slider) {}
    void OnEventOpen(const TEQView&, TDateTime) override
    {
        if (m_slider)
            m_slider->ForceTimeZero();
    }
    void OnHistoryRec(const THistoryRec& rec, TDateTime) override
    {
        if (m_slider)
            m_slider->AddSokuhoHistory(rec);
    }

private:
    QPointer<TKyoshinTimeSliderForm> m_slider;
};

// The time slider: until the detector hands it its lists, it takes the display fetchers'
// lists; its rewind offset goes to both display fetch threads.
TAppWindow MakeTimeSliderForm(TWindowContext& c)
{
    TSimulationForm* display = c.Display;
    auto form = std::make_unique<TKyoshinTimeSliderForm>(c.Settings.KyoshinTimeCtrl, [display](TTime rewind) {
        if (display)
            display->SetKyoshinRewind(rewind);
    });
    TKyoshinTimeSliderForm* f = form.get();
    if (TKyoshinViewsFeed* feed = ViewsFeed(c))
        feed->Add(f, [f](TKyoshinList& list) {
            if (!list.empty() && list.front().Kind != jma_s_B)
                f->TakeFetcherList(list);
        });
    if (display)
        display->AddEqObserver(new TSliderEqObserver(f, display));
    OpenFromKindMenu(c, 2, f);
    TAppWindow w;
    w.WriteIni = [f](TSeismoraSettings& s) { f->WriteIni(s.KyoshinTimeCtrl); };
    w.OpenForUser = [f] { ShowView(f); };
    w.Widget = std::move(form);
    return w;
}

// The clock window: it measures the user's time server while active and notices changes of
// the PC clock for the whole run. It lives in its settings page.
TAppWindow MakeNTPClientForm(TWindowContext& c)
{
    auto form = std::make_unique<TNTPClientForm>();
    form->SetWaitTime(c.Settings.Kyoshin.WaitTime);
    TAppWindow w;
    w.Widget = std::move(form);
    return w;
}

// The motion-capture link: it records the main display and the estimated-intensity window
// (looked up when the tool is found).
TAppWindow MakeMotionCaptureForm(TWindowContext& c)
{
    auto form = std::make_unique<TMotionCaptureForm>(c.Settings);
    TMotionCaptureForm* f = form.get();
    f->WindowsToRecord = [] {
        qint64 display = 0, estimate = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (dynamic_cast<TSimulationForm*>(w))
                display = qint64(w->winId());
            if (dynamic_cast<TEstShindoForm*>(w))
                estimate = qint64(w->winId());
        }
        return std::make_pair(display, estimate);
    };
    TAppWindow w;
    w.WriteIni = [f](TSeismoraSettings& s) { f->WriteIni(s); };
    w.Terminate = [f] { f->CloseTool(); };
    w.Widget = std::move(form);
    return w;
}

} // namespace

void WireViewWindows(TAppWindows& windows)
{
    auto* display = dynamic_cast<TSimulationForm*>(windows.Widget(TWindowId::SimulationForm));
    auto* detail = dynamic_cast<TDetailMapForm*>(windows.Widget(TWindowId::DetailMapForm));
    auto* slider = dynamic_cast<TKyoshinTimeSliderForm*>(windows.Widget(TWindowId::TimeSliderForm));
    auto* pref = dynamic_cast<TPrefMapForm*>(windows.Widget(TWindowId::PrefMapForm));
    auto* analysis = dynamic_cast<TKyoshinAnalyzeForm*>(windows.Widget(TWindowId::KMAnalyzeForm));
    if (slider) {
        slider->MainDisplay = display;
        if (analysis)
            analysis->SetTimeSlider(new TTimeSliderDetectorHook(slider));
    }
    if (!detail)
        return;
    if (analysis)
        analysis->SetDetailMap(new TDetailMapDetectorHook(detail));
    // A double click on the main display's map (unless the prefecture map is shown) moves the
    // detail map there, to the nearest prefecture centre with Ctrl, and shows it 3 s later.
    // (The map area has no meta-object of its own: found by its C++ type.)
    TMapArea* area = nullptr;
    if (display)
        for (QWidget* w : display->findChildren<QWidget*>())
            if ((area = dynamic_cast<TMapArea*>(w)))
                break;
    if (!area)
        return;
    area->DoubleClicked = [display, detail = QPointer<TDetailMapForm>(detail), pref = QPointer<TPrefMapForm>(pref)](QPoint at, bool ctrl) {
        if (!detail || (pref && pref->isVisible()))
            return;
        const TSimMap& map = display->Composer().Map();
        const int x = at.x() + map.Offset_X - 25, y = at.y() + map.Offset_Y - 25;
        if (ctrl)
            PostMessage(detail, DetailMapMsg::CenterOnPrefecture, x, y);
        else
            detail->SetOrgPos({x, y});
        if (!detail->isVisible())
            detail->ShowDelay();
    };
}

void WireClockWindows(TAppWindows& windows)
{
    auto* ntp = dynamic_cast<TNTPClientForm*>(windows.Widget(TWindowId::NTPClientForm));
    auto* ctrl = dynamic_cast<TKMCtrlForm*>(windows.Widget(TWindowId::KMCtrlForm));
    if (!ntp || !ctrl)
        return;
    ntp->HardClockModified = [ctrl] { ctrl->HardClockModified(); };
    ntp->ForceInternalNtp = [ctrl] { ctrl->Ctrl().ForceNtp(); };
}

void WireDiagnosisClockRow(TAppWindows& windows)
{
    WireDiagnosisClockRow(dynamic_cast<TApplicationDiagnosisForm*>(windows.Widget(TWindowId::DiagnosisForm)),
                          dynamic_cast<TKMCtrlForm*>(windows.Widget(TWindowId::KMCtrlForm)));
}

void WireDiagnosisClockRow(TApplicationDiagnosisForm* diagnosis, TKMCtrlForm* ctrl)
{
    if (!diagnosis || !ctrl)
        return;
    diagnosis->ClockThreadRuns = [ctrl] { return ctrl->Ctrl().Ntp() != nullptr; };
    diagnosis->ForceClockWrite = [ctrl] {
        if (TGetNTPTime* ntp = ctrl->Ctrl().Ntp())
            ntp->SetForceWrite();
    };
    ctrl->NtpDiagnosisWritten = [diagnosis = QPointer<TApplicationDiagnosisForm>(diagnosis)](const TNtpDiagnosis& row) {
        if (diagnosis)
            diagnosis->SetClockRow(row.Text, row.Level);
    };
}

const std::vector<TWindowEntry>& WindowCreationOrder()
{
    static const std::vector<TWindowEntry> order = {
        {TWindowId::SimulationForm, "TSimulationForm", MakeSimulationForm},
        {TWindowId::NTPClientForm, "TNTPClientForm", MakeNTPClientForm},
        {TWindowId::EqLogForm, "TEqLogForm", MakeEqLogForm},
        {TWindowId::MotionCaptureForm, "TMotionCaptureForm", MakeMotionCaptureForm},
        {TWindowId::DiagnosisForm, "TApplicationDiagnosisForm", [](TWindowContext&) {
                                                   TAppWindow w;
                                                   auto form = std::make_unique<TApplicationDiagnosisForm>();
                                                   TApplicationDiagnosisForm* f = form.get();
                                                   w.Terminate = [f] { f->EndGetSiteInfo(); }; // the reachability test
                                                   w.Widget = std::move(form);
                                                   return w;
                                               }},
        {TWindowId::EstShindoForm, "TEstShindoForm", MakeEstShindoForm},
        {TWindowId::DetailMapForm, "TDetailMapForm", MakeDetailMapForm},
        {TWindowId::TimeSliderForm, "TTimeSliderForm", MakeTimeSliderForm},
        {TWindowId::KMCtrlForm, "TKMCtrlForm", MakeKMCtrlForm},
        {TWindowId::PrefMapForm, "TPrefMapForm", MakePrefMapForm},
        {TWindowId::SokuhoCopyForm, "TSokuhoCopyForm", MakeSokuhoCopyForm},
        {TWindowId::KMAnalyzeForm, "TKMAnalyzeForm", MakeKMAnalyzeForm},
        {TWindowId::TimeSetForm, "TTimeSetForm", {}},
        {TWindowId::DummyForm, "DummyForm", [](TWindowContext&) {
                                                   TAppWindow w;
                                                   w.Widget = MakeDummyForm();
                                                   return w;
                                               }},
    };
    return order;
}

void TAppWindows::CreateAll(TWindowContext& context, const std::vector<TWindowEntry>& order)
{
    for (const auto& entry : order) {
        if (!entry.Create)
            continue;
        try {
            TAppWindow w = entry.Create(context);
            if (w.Widget)
                m_windows.emplace_back(entry.Id, std::move(w));
        } catch (const std::exception& e) {
            LogError(QString::fromLatin1(entry.Name) + QStringLiteral(".Create"), QString::fromLocal8Bit(e.what()));
        }
    }
}

TAppWindow* TAppWindows::Find(TWindowId id)
{
    auto it = std::find_if(m_windows.begin(), m_windows.end(), [id](const auto& e) { return e.first == id; });
    return it == m_windows.end() ? nullptr : &it->second;
}

QWidget* TAppWindows::Widget(TWindowId id)
{
    TAppWindow* w = Find(id);
    return w ? w->Widget.get() : nullptr;
}

void TAppWindows::CloseAll()
{
    for (auto& [id, w] : m_windows) {
        if (w.Close)
            w.Close();
        else if (w.Widget)
            w.Widget->hide();
    }
}

void TAppWindows::WriteIni(TSeismoraSettings& settings)
{
    static const TWindowId kOrder[] = {TWindowId::SimulationForm, TWindowId::EstShindoForm, TWindowId::DetailMapForm,
                                       TWindowId::TimeSliderForm, TWindowId::EqLogForm,    TWindowId::SokuhoCopyForm,
                                       TWindowId::PrefMapForm,    TWindowId::KMAnalyzeForm, TWindowId::MotionCaptureForm};
    for (TWindowId id : kOrder) {
        TAppWindow* w = Find(id);
        if (w && w->WriteIni)
            w->WriteIni(settings);
    }
}

void TAppWindows::TerminateAll()
{
    for (auto& [id, w] : m_windows)
        if (w.Terminate)
            w.Terminate();
}

void TAppWindows::DestroyAll()
{
    while (!m_windows.empty())
        m_windows.pop_back();
}

std::unique_ptr<QWidget> MakeDummyForm()
{
    auto w = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowDoesNotAcceptFocus);
    w->setObjectName(QStringLiteral("DummyForm"));
    w->setGeometry(0, 0, 1, 1);
    w->setWindowOpacity(0.0);
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    return w;
}
