#include "app/window_table.h"

#include "app/main_form.h"
#include "app/motion_capture_form.h"
#include "settings/settings.h"
#include "core/log.h"
#include "display/widgets/simulation_form.h"
#include "monitor/km_ctrl_form.h"
#include "monitor/ntp_client_form.h"
#include "views/widgets/diagnosis_form.h"

#include <QApplication>
#include <algorithm>

namespace {

// The main display: the hub of the running program (watchers, event controller, frames).
TAppWindow MakeSimulationForm(TWindowContext& c)
{
    auto form = std::make_unique<TSimulationForm>(c.Settings);
    TSimulationForm* f = form.get();
    TSeismoraMainForm* main = &c.MainForm;
    f->ShowSettings = [main] { main->ShowSettingsWindow(); };
    f->TrayHintChanged = [main](const QString& hint) { main->ChangeHint(hint); };
    f->PowerLogAppended = [main](const QString& line) { main->AppendPowerLog(line); };
    f->SetClientEnabled(apExpress, main->EnabledSNExpress());
    f->SetClientEnabled(apProfessional, main->EnabledSNProfessional());
    main->ConnectDisplay(f);
    f->Start();
    TAppWindow w;
    w.WriteIni = [f](TSeismoraSettings& s) { f->WriteIni(s); };
    w.Close = [f] { f->HideMeNow(); };
    w.Terminate = [f] { f->Shutdown(); };
    w.OpenForUser = [f] { f->OpenByUser(); };
    w.KyoshinTerminate = [f] { f->KyoshinTerminate(); };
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

// The motion-capture link: it records the main display (created before it).
TAppWindow MakeMotionCaptureForm(TWindowContext& c)
{
    auto form = std::make_unique<TMotionCaptureForm>(c.Settings);
    TMotionCaptureForm* f = form.get();
    f->WindowsToRecord = [] {
        qint64 display = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (dynamic_cast<TSimulationForm*>(w))
                display = qint64(w->winId());
        return std::make_pair(display, qint64(0));
    };
    TAppWindow w;
    w.WriteIni = [f](TSeismoraSettings& s) { f->WriteIni(s); };
    w.Terminate = [f] { f->CloseTool(); };
    w.Widget = std::move(form);
    return w;
}

} // namespace

void WireClockWindows(TAppWindows& windows)
{
    auto* ntp = dynamic_cast<TNTPClientForm*>(windows.Widget(TWindowId::NTPClientForm));
    auto* ctrl = dynamic_cast<TKMCtrlForm*>(windows.Widget(TWindowId::KMCtrlForm));
    if (!ntp || !ctrl)
        return;
    ntp->HardClockModified = [ctrl] { ctrl->HardClockModified(); };
    ntp->ForceInternalNtp = [ctrl] { ctrl->Ctrl().ForceNtp(); };
}

const std::vector<TWindowEntry>& WindowCreationOrder()
{
    static const std::vector<TWindowEntry> order = {
        {TWindowId::SimulationForm, "TSimulationForm", MakeSimulationForm},
        {TWindowId::NTPClientForm, "TNTPClientForm", MakeNTPClientForm},
        {TWindowId::EqLogForm, "TEqLogForm", {}},
        {TWindowId::MotionCaptureForm, "TMotionCaptureForm", MakeMotionCaptureForm},
        {TWindowId::DiagnosisForm, "TApplicationDiagnosisForm", [](TWindowContext&) {
                                                   TAppWindow w;
                                                   w.Widget = std::make_unique<TApplicationDiagnosisForm>();
                                                   return w;
                                               }},
        {TWindowId::EstShindoForm, "TEstShindoForm", {}},
        {TWindowId::DetailMapForm, "TDetailMapForm", {}},
        {TWindowId::TimeSliderForm, "TTimeSliderForm", {}},
        {TWindowId::KMCtrlForm, "TKMCtrlForm", MakeKMCtrlForm},
        {TWindowId::PrefMapForm, "TPrefMapForm", {}},
        {TWindowId::SokuhoCopyForm, "TSokuhoCopyForm", {}},
        {TWindowId::KMAnalyzeForm, "TKMAnalyzeForm", {}},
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
