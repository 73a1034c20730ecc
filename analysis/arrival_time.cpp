/*
 * Keeps the process-wide travel-speed table and the latest report's inputs in guarded globals, and
 * computes each prefecture's epicentral distance and S-wave arrival from them. A worker loads the
 * table once, then polls the request flag every 100 ms. It borrows a list from the pool and hands
 * it to the result queue, or back to the pool when it cannot fill it. A reload publishes a new
 * table instead of writing into the one readers hold.
 */
#include "analysis/arrival_time.h"

#include "analysis/thread_cpu.h"
#include "core/geodesy.h"
#include "core/globals.h"
#include "core/log.h"
#include "platform/message.h"
#include "platform/messages.h"
#include "warning/eq_view.h"

#include <QFile>
#include <QList>
#include <cmath>
#include <exception>

namespace {

// Until a load, every speed is 0 and ComputeArrival leaves Arrival at 0.
TGuarded<std::shared_ptr<const TSojihyo>> g_table{std::make_shared<const TSojihyo>()};
TGuarded<TArrivalInput> g_input;
std::atomic<bool> g_request{false};

} // namespace

bool TSojihyo::Load(const QByteArray& text, QString* error)
{
    QList<QByteArray> lines = text.split('\n');
    // Trailing blank lines, such as the one after a final newline, are dropped before the line
    // count is checked.
    while (!lines.isEmpty() && lines.back().trimmed().isEmpty())
        lines.removeLast();
    QString problem;
    if (lines.size() != SojihyoRows)
        problem = QStringLiteral("%1 lines instead of %2").arg(lines.size()).arg(SojihyoRows);
    for (int row = 0; row < std::min<int>(int(lines.size()), SojihyoRows); ++row) {
        const QList<QByteArray> cells = lines[row].trimmed().split(',');
        // Only the first problem is reported, but reading goes on so every valid cell in range is
        // still stored.
        if (cells.size() != SojihyoColumns && problem.isEmpty())
            problem = QStringLiteral("line %1 has %2 fields instead of %3").arg(row + 1).arg(cells.size()).arg(SojihyoColumns);
        for (int col = 0; col < std::min<int>(int(cells.size()), SojihyoColumns); ++col) {
            bool ok = false;
            const double v = cells[col].trimmed().toDouble(&ok);
            if (ok && std::isfinite(v) && v > 0)
                m_speed[std::size_t(col)][std::size_t(row)] = v;
            else if (problem.isEmpty())
                problem = QStringLiteral("line %1 field %2 is not a speed").arg(row + 1).arg(col + 1);
        }
    }
    if (error)
        *error = problem;
    return problem.isEmpty();
}

std::shared_ptr<const TSojihyo> SojihyoTable() { return g_table.Get(); }

bool MakeSojihyo(const QString& path)
{
    const QString file = path.isEmpty() ? ShippedDataPath(QStringLiteral("Sojihyo.txt")) : path;
    try {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) {
            LogError(QStringLiteral("TEstShindoForm.MakeSojihyo"), file + QStringLiteral(": ") + f.errorString());
            return false;
        }
        // Loads over a copy of the current table, so cells the file lacks keep their earlier
        // values and readers never see a half-written table.
        auto table = std::make_shared<TSojihyo>(*SojihyoTable());
        QString error;
        const bool ok = table->Load(f.readAll(), &error);
        // Published even when loading failed, keeping whatever cells were read.
        g_table.Set(std::move(table));
        if (!ok)
            LogError(QStringLiteral("TEstShindoForm.MakeSojihyo"), file + QStringLiteral(": ") + error);
        return ok;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEstShindoForm.MakeSojihyo"), QString::fromLocal8Bit(e.what()));
        return false;
    }
}

TArrivalRow ComputeArrival(const TPosReal& place, const TArrivalInput& in, const TSojihyo& table)
{
    TArrivalRow r;
    // A depth of 0 (or a nonsensical negative one) is taken as 1 km for every row.
    const double h = in.Depth > 0 ? in.Depth : 1.0;
    const double e = std::round(GetHubenyDistance(place.Lng.ToDouble(), place.Lat.ToDouble(), in.Longitude, in.Latitude));
    r.Distance = int32_t(e);
    // Example: a depth of 10 km at 100 km gives ceil(sqrt(100 + 10000)) = 101 km, column
    // ceil(10/10) - 1 = 0 and row ceil(101/50) - 1 = 2, so the arrival is 101 / speed seconds
    // after the origin.
    const double dd = std::ceil(std::sqrt(h * h + e * e));
    if (!std::isfinite(dd) || dd >= 2000 || dd < 0)
        return r;
    const int d = std::max(1, int(dd));
    r.Hypocentral = d;
    // Depths up to 150 km reach column 14 at most.
    const int col = int(std::ceil(h / 10.0)) - 1;
    const int row = int(std::ceil(double(d) / 50.0)) - 1;
    if (col < 0 || col >= SojihyoColumns || row < 0 || row >= SojihyoRows)
        return r;
    const double speed = table.Speed(col, row);
    if (!(speed > 0))
        return r;
    r.Arrival = AddSec(double(d) / speed, in.OccurTime);
    return r;
}

bool ComputeArrivals(TPrefList& prefs, const TArrivalInput& in, const TSojihyo& table)
{
    // Written as a negation so that a NaN depth also fails the check.
    if (!(in.Depth <= 150))
        return false;
    for (TPrefRec& p : prefs) {
        const TArrivalRow r = ComputeArrival(p.LonLat, in, table);
        p.Distance = r.Distance;
        p.ArrivalTime = r.Arrival;
    }
    return true;
}

void SetArrivalInput(const TArrivalInput& in)
{
    g_input.Set(in);
    g_request.store(true);
}
TArrivalInput ArrivalInput() { return g_input.Get(); }
bool ArrivalCalcRequest() { return g_request.load(); }
void SetArrivalCalcRequest(bool on) { g_request.store(on); }
// Exchange reads and clears in one step, so several reports set before a take yield one
// calculation.
bool TakeArrivalCalcRequest() { return g_request.exchange(false); }

void TArrivalFeed::OnReportTaken(const TEQView&, const TSokuhoRec& rec, int, TDateTime)
{
    SetArrivalInput(TArrivalInput{rec.Keido.ToDouble(), rec.Ido.ToDouble(), rec.Depth.ToDouble(), rec.OccurTime});
}

TCalcArrivalTime::TCalcArrivalTime(TArrivalLinks links) : m_links(std::move(links))
{
    // Drops any request left from before, so the worker does not compute on old inputs when it
    // starts.
    SetArrivalCalcRequest(false);
}

void TCalcArrivalTime::Start()
{
    m_running.store(true);
    m_worker.Start([this] { Execute(); });
}

void TCalcArrivalTime::Execute()
{
    TStopSignal& stop = m_worker.Signal();
    try {
        MakeSojihyo(m_links.SojihyoPath);
        while (!stop.Requested()) {
            // While the program closes, the loop idles in 10 ms steps until it is stopped.
            if (IsClosing()) {
                stop.SleepFor(10);
                continue;
            }
            // The request is taken even when no report is shown, so in that case it is dropped
            // rather than kept for later.
            if (TakeArrivalCalcRequest() && m_links.ReportShown && m_links.ReportShown())
                DoMainJob();
            m_cpuNs.store(ThreadCpuNs());
            stop.SleepFor(100);
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TCalcArrivalTime.Execute"), QString::fromLocal8Bit(e.what()));
    }
    m_cpuNs.store(ThreadCpuNs());
    m_running.store(false);
}

bool TCalcArrivalTime::DoMainJob()
{
    std::unique_ptr<TPrefList> prefs;
    try {
        const TArrivalInput in = ArrivalInput();
        // Deeper than 150 km, or NaN: nothing is computed and no pool list is taken.
        if (!(in.Depth <= 150))
            return false;
        prefs = m_links.PrefPool->Pop();
        if (!prefs || prefs->empty()) {
            // An empty list is put back so it stays in circulation.
            if (prefs)
                m_links.PrefPool->Push(std::move(prefs));
            return false;
        }
        ComputeArrivals(*prefs, in, *SojihyoTable());
        m_links.Results->Push(std::move(prefs));
        PostMessage(m_links.Window, EstShindoMsg::EEWCountDown);
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TCalcArrivalTime.DoMainJob"), QString::fromLocal8Bit(e.what()));
    }
    // After an exception the borrowed list is returned so the pool does not lose it.
    if (prefs)
        m_links.PrefPool->Push(std::move(prefs));
    return false;
}
