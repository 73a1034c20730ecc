// loopetta make --from "yyyy/mm/dd hh:nn:ss" --to "yyyy/mm/dd hh:nn:ss"
//                [--sites Kyoshin.ini | --pictures DIR] [--kind KIND]
//                [--site URL [--info-wait SECONDS]] --out FILE.gif
// Makes one animation without windows. With --site, the intensity information of the span's
// start is fetched from that list page of the weather site (layout, user agent, time-out and
// retry from Loopetta's settings) and drawn at the right of every frame, and its message is
// written beside the GIF (same name, ".txt"); the command fails when it has not arrived
// within --info-wait seconds of the command's start (default 600). Standard output: one
// JSON line per step of progress, {"stage": "download" | "noise" | "info" | "frames" |
// "encode", "done": n, "of": m}, then {"file": ..., "frames": n, "bytes": n, "seconds": s}
// (seconds: how long the job took).
// A bad span (end before start, longer than MaxLength seconds), bad arguments and an
// unreachable site end with status 2; a job that fails otherwise with 1.
#include "addons/time_span.h"
#include "core/globals.h"
#include "loopetta/anime/anime_control.h"
#include "loopetta/commands.h"
#include "loopetta/options.h"
#include "loopetta/post/intensity_panel.h"
#include "monitor/kyoshin_sites.h"
#include "platform/http.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonArray>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

int Fail(int status, const QString& message)
{
    std::fprintf(stderr, "loopetta make: %s\n", qPrintable(message));
    return status;
}

// A JSON string (quotes, backslashes and control characters escaped).
QByteArray JsonText(const QString& s)
{
    const QByteArray doc = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return doc.mid(1, doc.size() - 2);
}

void PrintLine(const QByteArray& line)
{
    std::fprintf(stdout, "%s\n", line.constData());
    std::fflush(stdout);
}

int RunMake(const QStringList& args)
{
    QString from, to, sites, pictures, kind, out, infoSite, infoWait;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        QString* target = a == u"--from" ? &from : a == u"--to" ? &to : a == u"--sites" ? &sites
                        : a == u"--pictures" ? &pictures : a == u"--kind" ? &kind : a == u"--out" ? &out
                        : a == u"--site" ? &infoSite : a == u"--info-wait" ? &infoWait : nullptr;
        if (!target)
            return Fail(2, QStringLiteral("unknown argument %1").arg(a));
        if (i + 1 >= args.size())
            return Fail(2, QStringLiteral("%1 needs a value").arg(a));
        *target = args[++i];
    }
    if (from.isEmpty() || to.isEmpty() || out.isEmpty())
        return Fail(2, QStringLiteral("--from, --to and --out are required"));
    if (!sites.isEmpty() && !pictures.isEmpty())
        return Fail(2, QStringLiteral("give --sites or --pictures, not both"));
    int waitSeconds = 600;
    if (!infoWait.isEmpty() && infoSite.isEmpty())
        return Fail(2, QStringLiteral("--info-wait goes with --site"));
    if (!infoWait.isEmpty()) {
        bool ok = false;
        waitSeconds = infoWait.toInt(&ok);
        if (!ok || waitSeconds < 1)
            return Fail(2, QStringLiteral("--info-wait needs a number of seconds: %1").arg(infoWait));
    }
    const QUrl infoUrl(infoSite);
    if (!infoSite.isEmpty()
        && (!infoUrl.isValid() || (infoUrl.scheme() != u"http" && infoUrl.scheme() != u"https") || infoUrl.host().isEmpty()))
        return Fail(2, QStringLiteral("--site needs the http or https address of the list page: %1").arg(infoSite));
    const auto start = ParseWallTime(from);
    const auto end = ParseWallTime(to);
    if (!start || !end)
        return Fail(2, QStringLiteral("not a date and time (yyyy/mm/dd hh:nn:ss): %1").arg(!start ? from : to));

    anime::TAnimeSettings settings;
    if (!kind.isEmpty() && !settings.SetKind(kind))
        return Fail(2, QStringLiteral("unknown picture kind %1 (acmap_s, jma_s, vcmap_s, dcmap_s, rsp0125_s ... rsp1000_s, or _b)").arg(kind));
    // An explicit span: its age is not checked, its length is.
    const anime::TAnimePlan plan = anime::PlanAnime(*start, *end, 0, settings, false, true);
    if (!plan.IsValid)
        return Fail(2, plan.Error);

    anime::TPictureSource source;
    source.KindName = settings.KindName();
    if (!pictures.isEmpty()) {
        if (!QFileInfo(pictures).isDir())
            return Fail(2, QStringLiteral("no folder %1").arg(pictures));
        source.Folder = QDir(pictures).absolutePath();
    } else {
        QString base = TMonitorOptions::kDefaultBaseURL, templ = TMonitorOptions::kDefaultImageFile;
        if (!sites.isEmpty()) {
            const TKyoshinSiteList list = LoadKyoshinSites(sites);
            const TKyoshinSpotRec* site = KyoshinSite(list, 0);
            if (!site || site->BaseURL.isEmpty())
                return Fail(2, QStringLiteral("no site in %1").arg(sites));
            base = site->BaseURL; // Loopetta's own address template on the site's base
        }
        THttpClient probe;
        probe.SetConnectTimeout(5000);
        probe.SetReadTimeout(5000);
        const THttpResult r = probe.Get(base);
        if (!r.Completed())
            return Fail(2, QStringLiteral("cannot reach %1: %2").arg(base, r.Describe()));
        templ.replace(QStringLiteral("(BaseURL)"), base);
        templ.replace(QStringLiteral("[KyoshinType]"), source.KindName);
        source.UrlTemplate = templ;
    }

    std::unique_ptr<anime::IIntensityPanel> panel;
    const anime::IIntensityPanel* panelSeen = nullptr;
    if (!infoSite.isEmpty()) {
        TShindoConfig config;
        {
            TOptions options;
            config = TShindoConfig::FromOptions(options);
        }
        config.ListURL = infoSite;
        panel = std::make_unique<TShindoIntensityPanel>(plan.StartTime, std::move(config));
        panelSeen = panel.get();
    }

    const auto began = std::chrono::steady_clock::now();
    anime::TAnimeControl job(plan, settings, anime::LoadStations(ShippedDataPath(QStringLiteral("Kansokuten.dat"))), source,
                             QFileInfo(out).absoluteFilePath(), nullptr, nullptr, std::move(panel));
    // The wait for the intensity information ends at --info-wait seconds.
    std::mutex deadlineMutex;
    std::condition_variable deadlineWake;
    bool finished = false;
    std::atomic<bool> timedOut{false};
    std::thread deadline;
    if (panelSeen)
        deadline = std::thread([&] {
            std::unique_lock lock(deadlineMutex);
            if (!deadlineWake.wait_for(lock, std::chrono::seconds(waitSeconds), [&] { return finished || panelSeen->Ready(); })) {
                timedOut = true;
                job.Cancel();
            }
        });
    const anime::TAnimeResult r = job.Run([](anime::TAnimeStage stage, int done, int of) {
        PrintLine(QByteArray("{\"stage\": \"") + anime::StageName(stage) + "\", \"done\": " + QByteArray::number(done)
                  + ", \"of\": " + QByteArray::number(of) + "}");
    });
    if (deadline.joinable()) {
        {
            std::lock_guard lock(deadlineMutex);
            finished = true;
        }
        deadlineWake.notify_all();
        deadline.join();
    }
    if (!r.Ok && timedOut) {
        const QString why = panelSeen->LastError();
        return Fail(1, QStringLiteral("no intensity information within %1 seconds%2")
                           .arg(waitSeconds)
                           .arg(why.isEmpty() ? QString() : QStringLiteral(" (last attempt: %1)").arg(why)));
    }
    if (!r.Ok)
        return Fail(1, r.Error);
    // The posted copy and the services' size limits, for the user.
    if (!r.PostFile.isEmpty())
        std::fprintf(stderr, "loopetta make: %d frames are more than a post takes; posted copy %s: %d frames, %lld bytes\n",
                     r.Frames, qPrintable(r.PostFile), r.PostFrames, static_cast<long long>(r.PostBytes));
    const qint64 posted = r.PostFile.isEmpty() ? r.Bytes : r.PostBytes;
    if (posted > anime::kPostMaxBytes)
        std::fprintf(stderr, "loopetta make: %lld bytes: too large to post (at most %lld)\n", static_cast<long long>(posted),
                     static_cast<long long>(anime::kPostMaxBytes));
    else if (posted > anime::kChatMaxBytes)
        std::fprintf(stderr, "loopetta make: %lld bytes: too large for common chat services (at most %lld)\n",
                     static_cast<long long>(posted), static_cast<long long>(anime::kChatMaxBytes));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    PrintLine("{\"file\": " + JsonText(r.File) + ", \"frames\": " + QByteArray::number(r.Frames) + ", \"bytes\": "
              + QByteArray::number(r.Bytes) + ", \"seconds\": " + QByteArray::number(seconds, 'f', 2) + "}");
    return 0;
}

} // namespace

LOOPETTA_COMMAND({QStringLiteral("make"),
                  QStringLiteral("make --from \"yyyy/mm/dd hh:nn:ss\" --to \"...\" [--sites Kyoshin.ini | --pictures DIR] "
                                 "[--kind KIND] [--site URL [--info-wait SECONDS]] --out FILE.gif"),
                  true, RunMake});
