// seismora-cli monitor [--sites Kyoshin.ini] [--kind KIND] [--seconds N] [--place LON,LAT]
//                      [--stations FILE] [--record DIR [--keep-days N]]
// The live strong-motion acquisition as the program runs it: the delay measurement of site
// index 2 and the display fetch threads (the chosen kind and jma_s_B for the place), one JSON
// line per picture read, per failed second and per delay measurement.
// With --record, the analysis fetcher and the early-warning source run too (each queued
// report printed as "seismora-cli eew" prints it) and every answer downloaded is also
// written below DIR in the monitor's URL layout, for kmoni --recording.

#include "cli/command.h"
#include "cli/common.h"
#include "cli/report_receiver.h"
#include "core/globals.h"
#include "core/locked_queue.h"
#include "monitor/km_time_ctrl.h"
#include "monitor/kyoshin_fetch.h"
#include "monitor/kyoshin_sites.h"
#include "monitor/monitor_recorder.h"
#include "monitor/site_delays.h"
#include "platform/message.h"
#include "warning/eew_from_monitor.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <optional>

namespace {

// This private message number is posted to the printer each time a worker queues a line. Adding
// one to WM_USER keeps it outside the platform's reserved message range.
constexpr uint32_t kLinesWaiting = WM_USER + 1;

// Formats an image time or fetch time. msecs adds milliseconds and is used only for the fetch
// moment.
QString Stamp(TDateTime t, bool msecs)
{
    return FormatDateTime(msecs ? QStringLiteral("yyyy/mm/dd hh:nn:ss.zzz") : QStringLiteral("yyyy/mm/dd hh:nn:ss"), t);
}

// Lines are made on the worker threads and printed in order on the main thread: the workers
// queue them and post a message, the printer drains the queue.
class TMonitorPrinter : public QObject, public IKyoshinListener, public IKMTimeListener {
public:
    // The printer holds a reference to the caller's pointer variable, not its value. That lets
    // RunMonitor build the printer before the display fetcher and assign the pointer afterwards.
    // The variable must outlive the printer.
    explicit TMonitorPrinter(const TKyoshinFetcher*& fetcher) : m_fetcher(fetcher) {}

    // Called for each picture read. Image time plus the site's time difference is the publication
    // moment. For example, image 12:00:00.000 with a 1000 ms difference, queued at 12:00:01.250,
    // gives after_publication_ms 250.
    void KyoshinListReady(const TKyoshinList& list, const TKyoshinCycle& c) override
    {
        const int64_t published = DateTimeToMSecs(c.ImageTime) + SiteTimeDifferMs(c.Site);
        // A MaxScale equal to NoScale is written as JSON null rather than as its number.
        QJsonObject o{
            {QStringLiteral("time"), Stamp(c.ImageTime, false)},
            {QStringLiteral("kind"), QLatin1String(KyoshinKindURLNames[std::size_t(c.Kind)])},
            {QStringLiteral("site"), c.Site},
            {QStringLiteral("fetched_at"), Stamp(c.FetchedAt, true)},
            {QStringLiteral("after_publication_ms"), qint64(DateTimeToMSecs(c.QueuedAt) - published)},
            {QStringLiteral("stations"), c.Valid},
            {QStringLiteral("max"), c.MaxScale == NoScale ? QJsonValue() : QJsonValue(int(c.MaxScale))},
            {QStringLiteral("place_shaking"), KMStateInSpot()},
        };
        Queue(o);
    }
    void KyoshinShowTime(TKyoshinKind kind, double seconds) override
    {
        // Only a zero show time is reported, as a failed second. A null fetcher pointer also
        // suppresses the line, because the error text is read from that fetcher.
        if (seconds != 0 || !m_fetcher)
            return;
        Queue(QJsonObject{{QStringLiteral("event"), QStringLiteral("failed")},
                          {QStringLiteral("kind"), QLatin1String(KyoshinKindURLNames[std::size_t(kind)])},
                          {QStringLiteral("error"), m_fetcher->Stats().LastError}});
    }
    void KMTimeChanged(const TKMTimeStatus& s) override
    {
        // Only a change in the status count produces a line, so repeated calls for one measurement
        // print once. Because m_lastCount starts at 0, a status whose count is still 0 prints
        // nothing.
        if (s.Count == m_lastCount)
            return;
        m_lastCount = s.Count;
        Queue(QJsonObject{{QStringLiteral("event"), QStringLiteral("delay")},
                          {QStringLiteral("site"), s.Site},
                          {QStringLiteral("ok"), s.LastOk},
                          {QStringLiteral("measured_ms"), s.LastOk ? QJsonValue(qint64(DateTimeToMSecs(s.Measured))) : QJsonValue()},
                          {QStringLiteral("delay_ms"), qint64(DateTimeToMSecs(s.Offset))},
                          {QStringLiteral("error"), s.LastError},
                          {QStringLiteral("requests"), s.ACount}});
    }

protected:
    // Runs on the main thread and drains every queued line at once. One message may therefore
    // print several lines, and later messages may find the queue already empty.
    bool event(QEvent* e) override
    {
        if (const TMessageEvent* m = TMessageEvent::From(e); m && m->Msg() == kLinesWaiting) {
            for (const auto& line : m_lines.TakeAll())
                cli::Out(*line);
            return true;
        }
        return QObject::event(e);
    }

private:
    void Queue(const QJsonObject& o)
    {
        // The line is serialized on the calling worker thread and pushed before the message is
        // posted, so it is already queued when the main thread handles that message.
        m_lines.Push(std::make_unique<QByteArray>(QJsonDocument(o).toJson(QJsonDocument::Compact)));
        PostMessage(this, kLinesWaiting);
    }

    const TKyoshinFetcher*& m_fetcher;
    // Lines pass from worker threads to the main thread only through this locked queue.
    TLockedQueue<QByteArray> m_lines;
    int m_lastCount = 0; // time thread only
};

std::optional<TKyoshinKind> KindOfName(const QString& name)
{
    // Accepts kinds 0 through rsp1000_b except jma_s_B, which the place fetcher reads on its own.
    for (int k = 0; k <= int(rsp1000_b); ++k)
        if (k != int(jma_s_B) && name == QLatin1String(KyoshinKindURLNames[std::size_t(k)]))
            return TKyoshinKind(k);
    return std::nullopt;
}

int RunMonitor(QStringList args)
{
    const QString sitesPath = cli::TakeOption(args, QStringLiteral("--sites"), KyoshinIniPath());
    const QString kindName = cli::TakeOption(args, QStringLiteral("--kind"), QStringLiteral("acmap_s"));
    const QString secondsText = cli::TakeOption(args, QStringLiteral("--seconds"), QStringLiteral("0"));
    // The default place goes through the same parsing below as a value the user supplies.
    const QString placeText = cli::TakeOption(args, QStringLiteral("--place"), QStringLiteral("139.6917,35.6894"));
    const QString stations = cli::TakeOption(args, QStringLiteral("--stations"), ShippedDataPath(QStringLiteral("Kansokuten.dat")));
    const QString recordFolder = cli::TakeOption(args, QStringLiteral("--record"));
    const QString keepDaysText = cli::TakeOption(args, QStringLiteral("--keep-days"), QStringLiteral("7"));
    if (!args.isEmpty()) {
        cli::Err(QStringLiteral("unexpected argument '%1'").arg(args[0]));
        return 2;
    }
    bool keepOk = false;
    // toInt fails on empty or non-numeric text. Zero is allowed and means nothing is deleted.
    const int keepDays = keepDaysText.toInt(&keepOk);
    if (!keepOk || keepDays < 0) {
        cli::Err(QStringLiteral("--keep-days must be a whole number of days (0: keep everything)"));
        return 2;
    }
    const auto kind = KindOfName(kindName);
    if (!kind) {
        cli::Err(QStringLiteral("--kind '%1' is not a picture kind (acmap_s, jma_s, acmap_b, jma_b, vcmap_s, ... rsp1000_b)").arg(kindName));
        return 2;
    }
    bool ok = false;
    const int seconds = secondsText.toInt(&ok);
    if (!ok || seconds < 0) {
        cli::Err(QStringLiteral("--seconds must be a whole number of seconds (0: until interrupted)"));
        return 2;
    }
    const QStringList lonLat = placeText.split(u',');
    // Both parts are trimmed, so a space after the comma, as in "139.7, 35.7", is accepted.
    const auto lon = lonLat.size() == 2 ? Currency::Parse(lonLat[0].trimmed()) : std::nullopt;
    const auto lat = lonLat.size() == 2 ? Currency::Parse(lonLat[1].trimmed()) : std::nullopt;
    if (!lon || !lat) {
        cli::Err(QStringLiteral("--place must be LON,LAT in degrees, e.g. 139.6917,35.6894"));
        return 2;
    }
    // The site file is used only after every option has passed its checks.
    if (!cli::UseSiteFile(sitesPath))
        return 2;

    // The chosen point is written into the global user place before any fetcher is created or
    // started.
    TUserPlace place = UserPlace();
    place.Pos = TPosReal{*lon, *lat};
    SetUserPlace(place);
    TKyoshinListQueue pool;
    // Fills the pool with station lists for the 480 x 485 map and reports the station nearest the
    // place, which the place fetcher uses.
    const TKyoshinListSet set = PrepareKyoshinQueue(stations, TPos{480, 485}, pool);
    if (!set.Loaded) {
        cli::Err(QStringLiteral("%1 is not a station list").arg(stations));
        return 2;
    }
    // One list is taken out as the template handed to every fetcher, and a copy is pushed back so
    // the pool keeps the same number of lists.
    const TKyoshinList stationList = *pool.Pop();
    pool.Push(std::make_unique<TKyoshinList>(stationList));

    const TKyoshinFetcher* userFetcher = nullptr;
    TMonitorPrinter printer(userFetcher);
    // Site index 2 is the site whose delay is measured; its status callbacks go to the printer.
    TKMTimeCtrl timeCtrl(2, TKMTimeCtrlOptions{}, &printer);
    TKyoshin user(*kind, TKyoshinFetchSettings{}, stationList, pool);
    // The place fetcher reads jma_s_B at the station nearest the place. It has no listener, so it
    // prints nothing itself.
    TKyoshin placeFetcher(jma_s_B, TKyoshinFetchSettings{}, stationList, pool, set.NearestSpotIndex);
    userFetcher = &user;
    // Only the display fetcher reports pictures and failures to the printer.
    user.AddListener(&printer);

    // Recording: the analysis fetcher and the early-warning source as well, so that the
    // folder holds everything the program downloads.
    std::shared_ptr<TMonitorRecorder> recorder;
    // These stay empty without --record. They are declared at function scope so they live until
    // after the event loop ends.
    std::unique_ptr<TKyoshin2> analysis;
    // The channel is declared before reports and eew, which are built with it, so it is destroyed
    // after both.
    TSokuhoChannel channel;
    std::unique_ptr<cli::TReportPrinter> reports;
    std::unique_ptr<TEewFromMonitor> eew;
    if (!recordFolder.isEmpty()) {
        recorder = std::make_shared<TMonitorRecorder>(TMonitorRecordingOptions{recordFolder, keepDays});
        QString error;
        // If the recorder cannot start, the command ends with status 2 and the recorder's message
        // before any fetcher runs.
        if (!recorder->Start(&error)) {
            cli::Err(error);
            return 2;
        }
        // The recorder is installed as the global recorder before any fetcher starts.
        SetMonitorRecorder(recorder);
        analysis = std::make_unique<TKyoshin2>(TKyoshinFetchSettings{}, stationList, pool);
        reports = std::make_unique<cli::TReportPrinter>(channel, cli::TReportPrinter::TDrain::Whole, true);
        TEewSourceConfig config;
        config.Place.Pos = place.Pos;
        eew = std::make_unique<TEewFromMonitor>(reports.get(), channel, std::move(config));
    }

    // Stop signals quit the event loop so the shutdown code below still runs. If they cannot be
    // set up, the command ends with status 2.
    if (!cli::QuitOnStopSignals())
        return 2;
    // With --seconds N the loop quits after N seconds. With 0, only a stop signal ends it.
    if (seconds > 0)
        QTimer::singleShot(seconds * 1000, qApp, &QCoreApplication::quit);
    timeCtrl.Start();
    for (TKyoshinFetcher* f : {static_cast<TKyoshinFetcher*>(&user), static_cast<TKyoshinFetcher*>(&placeFetcher),
                               static_cast<TKyoshinFetcher*>(analysis.get())}) {
        // analysis is null without --record, and this check skips it.
        if (!f)
            continue;
        f->SetEnabled(true);
        f->Start();
    }
    // A missing early-warning address is reported, but the monitor keeps running without the
    // early-warning source.
    if (eew && !eew->Start())
        cli::Err(QStringLiteral("no monitor site with an early-warning address in %1: early warnings are not recorded").arg(sitesPath));
    const int status = QCoreApplication::exec();
    user.Stop();
    placeFetcher.Stop();
    if (analysis)
        analysis->Stop();
    if (eew)
        eew->Stop();
    timeCtrl.Stop();
    // The recorder is detached and stopped only after every fetcher and the early-warning source
    // have been stopped.
    if (recorder) {
        SetMonitorRecorder(nullptr);
        recorder->Stop();
        // The summary goes to stderr, so standard output holds only JSON lines.
        std::fprintf(stderr, "seismora-cli: recorded %llu answers below %s (%llu failed)\n",
                     static_cast<unsigned long long>(recorder->Written()), qPrintable(recordFolder),
                     static_cast<unsigned long long>(recorder->Failed()));
    }
    // Delivers messages still posted when the loop ended, so lines queued by the last fetches are
    // printed before the command returns.
    QCoreApplication::sendPostedEvents(&printer);
    if (reports)
        QCoreApplication::sendPostedEvents(reports.get());
    return status;
}

} // namespace

SEISMORA_CLI_COMMAND({QStringLiteral("monitor"),
                      QStringLiteral("monitor [--sites Kyoshin.ini] [--kind KIND] [--seconds N] [--place LON,LAT] [--stations FILE] [--record DIR [--keep-days N]]   live strong-motion pictures, one JSON line per second; --record writes every answer below DIR"),
                      false, [](const QStringList& a) { return RunMonitor(a); }});
