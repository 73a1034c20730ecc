/*
 * Turns a scenario into timed log lines and plays them into the client's log. BuildTimeline
 * produces the start line and each report's data, information and display lines, with an optional
 * burst group, sorted by scenario second. RunClient writes Setting.xml, then walks that list,
 * sleeping until each line's scaled time and appending it whole, in two pieces or with its group.
 * It echoes every write on out. The timeline must be sorted by At, because each wait is measured
 * from one fixed start and a time already passed is not waited for.
 */
#include "standins/snclient/client_run.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <thread>

namespace snclient {

namespace {

using Clock = std::chrono::steady_clock;

// Scenario start plus the offset, rounded to milliseconds: at 2.5 gives Start + 2500 ms.
TDateTime AtToTime(const TScenario& s, double at)
{
    return MSecsToDateTime(DateTimeToMSecs(s.Start) + std::llround(at * 1000));
}

// Flushed at once so a process reading out sees each message before the next sleep.
void Say(std::FILE* out, const QString& text)
{
    std::fputs((text + u'\n').toUtf8().constData(), out);
    std::fflush(out);
}

// One append: open, write, close, so that every watcher sees the file grow.
bool Append(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const bool ok = f.write(bytes) == bytes.size();
    f.close();
    return ok;
}

// Every kind but the start line counts toward TruncateAfter, display lines included.
bool IsReportLine(TLineKind k) { return k != TLineKind::Start; }

} // namespace

QString LineKindName(TLineKind k)
{
    switch (k) {
    case TLineKind::Start: return QStringLiteral("start");
    case TLineKind::Data: return QStringLiteral("data");
    case TLineKind::Info: return QStringLiteral("info");
    case TLineKind::Display: return QStringLiteral("display");
    }
    return {};
}

std::vector<TTimedLine> BuildTimeline(const TScenario& s, const TScenarioPlace& place, const TTravelTimeTable& table,
                                      int burst, const std::function<QString(const QString&)>& areaName)
{
    std::vector<TTimedLine> lines;
    lines.push_back({0, TLineKind::Start, StartLine(s.Start)});
    const auto reports = s.ReportsInOrder();
    // Capped at the number of reports: burst 5 with 3 reports holds 3, and burst 0 or 1 holds
    // none.
    const int held = burst > 1 ? std::min<int>(burst, int(reports.size())) : 0;
    const double burstAt = held > 0 ? reports[held - 1].Report->At : 0;
    for (size_t i = 0; i < reports.size(); ++i) {
        const TScenarioQuake& q = *reports[i].Quake;
        const TScenarioReport& r = *reports[i].Report;
        // Every line of a held report is moved to the time of the last held report and shares
        // group 0, while its text keeps its own time stamps. With reports at 1, 4 and 9 s and
        // burst 3, all their lines sit at 9 s.
        const int group = int(i) < held ? 0 : -1;
        auto add = [&](double at, TLineKind kind, const QString& text) {
            lines.push_back({group == 0 ? burstAt : at, kind, text, group});
        };
        add(r.At, TLineKind::Data, DataLine(AtToTime(s, r.At), q, r));
        // Cancelled reports and those marked NoInfoLine get only their data line.
        if (r.Cancelled() || r.NoInfoLine)
            continue;
        const double infoAt = r.At + r.InfoDelay;
        add(infoAt, TLineKind::Info, InfoLine(AtToTime(s, infoAt), q, r, place, ClientEstimate(r, place, table)));
        if (r.Display != QLatin1String("none"))
            add(infoAt, TLineKind::Display, DisplayLine(AtToTime(s, infoAt), q, r, areaName));
    }
    // Stable, so lines at equal times keep build order: data, then information, then display, and
    // group 0 stays together.
    std::stable_sort(lines.begin(), lines.end(), [](const TTimedLine& a, const TTimedLine& b) { return a.At < b.At; });
    return lines;
}

bool RunClient(const TClientOptions& o, const TScenario& s, const TScenarioPlace& place,
               const std::vector<TTimedLine>& timeline, std::FILE* out)
{
    const QString folder = o.AppDataRoot + u'/' + EditionFolderName(o.Edition);
    const QString settingPath = folder + QStringLiteral("/Setting.xml");
    const QString logPath = folder + u'/' + EditionLogName(o.Edition);
    auto fail = [](const QString& what) {
        std::fputs((QStringLiteral("snclient: ") + what + u'\n').toUtf8().constData(), stderr);
        return false;
    };
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("cannot create ") + folder);
    QFile setting(settingPath);
    const QByteArray xml = SettingXml(o.Edition, place.Lon, place.Lat, place.Area);
    if (!setting.open(QIODevice::WriteOnly | QIODevice::Truncate) || setting.write(xml) != xml.size())
        return fail(QStringLiteral("cannot write ") + settingPath);
    setting.close();
    Say(out, QStringLiteral("setting ") + settingPath);
    Say(out, QStringLiteral("log ") + logPath);

    // Scenario second zero is the moment after Setting.xml is written. Sleeping until absolute
    // targets keeps write time from adding up as drift; at speed 2 a line at 10 s is due 5 s after
    // t0.
    const auto t0 = Clock::now();
    const auto pause = std::chrono::milliseconds(o.PauseMs);
    auto waitFor = [&](double at) {
        std::this_thread::sleep_until(t0 + std::chrono::microseconds(std::llround(at / o.Speed * 1e6)));
    };
    int reportLines = 0;
    bool truncated = false;
    for (size_t i = 0; i < timeline.size();) {
        size_t end = i + 1;
        if (timeline[i].Group >= 0)
            while (end < timeline.size() && timeline[end].Group == timeline[i].Group)
                ++end;
        waitFor(timeline[i].At);
        const TTimedLine& first = timeline[i];
        // Only a lone data or information line is split; grouped, start and display lines are
        // always written whole.
        const bool split = o.SplitLines && end == i + 1
            && (first.Kind == TLineKind::Data || first.Kind == TLineKind::Info);
        if (split) {
            // The first half by QString length goes first with no line end, then the rest with CR
            // LF after the pause: a 41-unit line splits 20 + 21.
            const QString head = first.Text.left(first.Text.size() / 2);
            if (!Append(logPath, head.toUtf8()))
                return fail(QStringLiteral("cannot append to ") + logPath);
            Say(out, QStringLiteral("piece ") + LineKindName(first.Kind) + u' ' + head);
            std::this_thread::sleep_for(pause);
            if (!Append(logPath, (first.Text.mid(head.size()) + QStringLiteral("\r\n")).toUtf8()))
                return fail(QStringLiteral("cannot append to ") + logPath);
        } else {
            QByteArray bytes;
            for (size_t k = i; k < end; ++k)
                bytes += (timeline[k].Text + QStringLiteral("\r\n")).toUtf8();
            if (end > i + 1)
                Say(out, QStringLiteral("burst ") + QString::number(end - i));
            if (!Append(logPath, bytes))
                return fail(QStringLiteral("cannot append to ") + logPath);
        }
        for (size_t k = i; k < end; ++k) {
            Say(out, QStringLiteral("line ") + LineKindName(timeline[k].Kind) + u' ' + timeline[k].Text);
            reportLines += IsReportLine(timeline[k].Kind) ? 1 : 0;
        }
        // Happens at most once, after the write that brings the count to TruncateAfter or past it:
        // with 3 and a group of four lines, the log is emptied after the whole group. The restart
        // line takes the last written line's time and is not counted.
        if (o.TruncateAfter > 0 && !truncated && reportLines >= o.TruncateAfter) {
            // The client empties its log and starts it again (a restart: never within
            // moments of a write, so a reader has seen everything written before).
            truncated = true;
            std::this_thread::sleep_for(pause);
            if (!QFile::resize(logPath, 0))
                return fail(QStringLiteral("cannot empty ") + logPath);
            Say(out, QStringLiteral("truncate"));
            std::this_thread::sleep_for(pause);
            const QString restart = StartLine(AtToTime(s, timeline[end - 1].At));
            if (!Append(logPath, (restart + QStringLiteral("\r\n")).toUtf8()))
                return fail(QStringLiteral("cannot append to ") + logPath);
            Say(out, QStringLiteral("line start ") + restart);
        }
        i = end;
    }
    Say(out, QStringLiteral("done"));
    return true;
}

} // namespace snclient
