// seismora-cli detect (--pictures DIR [--kind KIND] | --lists FILE | --sites Kyoshin.ini --seconds N)
//                     [--set SECTION.KEY=VALUE]... [--rules part|all] [--place LON,LAT] [--area CODE]
// The shaking detector on monitor pictures or station lists, one image per second in virtual
// time (live through the analysis fetcher with --sites): a JSON line per image and per
// episode event. Logs go to the data folder as the program writes them.

#include "analysis/kyoshin_analyze2.h"
#include "analysis/kyoshin_lists.h"
#include "cli/command.h"
#include "cli/common.h"
#include "core/area_list.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/locked_queue.h"
#include "core/log.h"
#include "core/wall_time.h"
#include "monitor/km_time_ctrl.h"
#include "monitor/kyoshin_fetch.h"
#include "monitor/kyoshin_sites.h"
#include "monitor/picture_reader.h"
#include "monitor/pref_tables.h"
#include "platform/message.h"
#include "settings/settings.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimer>
#include <map>
#include <optional>

namespace {

constexpr double kSecond = 1.0 / 86400.0;
// The message posted from the fetcher's thread to TLiveDetect when lists are queued.
constexpr uint32_t kListWaiting = WM_USER + 1;

// Quotes and escapes s as a JSON string: a one-element array serialised compactly gives ["s"], and
// dropping its first and last bytes leaves "s" with its quotes.
QByteArray Json(const QString& s)
{
    const QByteArray array = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray Stamp(TDateTime t)
{
    return "\"" + FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), t).toLatin1() + "\"";
}

QByteArray Rate(double r)
{
    // Rounds to two decimals before printing: 0.6667 gives round(66.67) = 67, then 0.67, and 'g'
    // with 6 significant digits prints it as 0.67.
    return QByteArray::number(std::round(r * 100) / 100, 'g', 6);
}

const char* StateName(TKMEpisodeState s)
{
    // Quiet and any state not named here both print as "quiet".
    switch (s) {
    case TKMEpisodeState::Detecting: return "detecting";
    case TKMEpisodeState::Tail: return "tail";
    default: return "quiet";
    }
}

// Prints what the detector does: the events of a turn are collected and printed after the
// turn's image line, with the results as they stand then.
class TDetectPrinter : public IKyoshinAnalyzeOutput {
public:
    // Keeps a reference to the engine, so the engine must outlive the printer; both owners declare
    // the engine before the printer, so it is built first.
    explicit TDetectPrinter(const TKyoshinAnalyze2& engine) : m_engine(engine) {}

    // The second flag is not used; events only record a name and time here and are printed later
    // by PrintEvents, after the image line of the same turn.
    void DetectionStarted(bool reopened, bool, TDateTime now) override { m_events.push_back({reopened ? "reopen" : "open", now}); }
    void DetectionEnded(TDateTime now) override { m_events.push_back({"quiet", now}); }
    void EpisodeClosed(TDateTime now) override { m_events.push_back({"close", now}); }

    void PrintImage(TDateTime time) const
    {
        // Counts stations with Active set and those with Reacted set; a station can count in both.
        int stations = 0, reacting = 0;
        for (const TKyoshinAverageRec& s : m_engine.Spots()) {
            stations += s.Active ? 1 : 0;
            reacting += s.Reacted ? 1 : 0;
        }
        QByteArray prefs;
        for (const TKyoshinPrefRec& p : m_engine.Prefs()) {
            // Prefectures that have not reacted are left out, so "prefs" is an empty array on a
            // quiet image.
            if (p.Reacted == prNone)
                continue;
            if (!prefs.isEmpty())
                prefs += ", ";
            prefs += "{\"code\": " + QByteArray::number(p.Code) + ", \"name\": " + Json(p.Name) + ", \"how\": \""
                     + PrefReactedName(p.Reacted) + "\", \"rate\": " + Rate(p.Rate) + ", \"max\": " + QByteArray::number(p.MaxScale) + "}";
        }
        cli::Out("{\"time\": " + Stamp(time) + ", \"stations\": " + QByteArray::number(stations) + ", \"reacting\": "
                 + QByteArray::number(reacting) + ", \"prefs\": [" + prefs + "], \"state\": \"" + StateName(m_engine.State()) + "\"}");
    }

    void PrintEvents()
    {
        // Each event line carries Results as they stand at printing time, so all events of one
        // turn show the same result list.
        for (const auto& [name, time] : m_events) {
            QByteArray result;
            for (const TKMPrefRec& r : m_engine.Results()) {
                if (!result.isEmpty())
                    result += ", ";
                result += "{\"code\": " + QByteArray::number(r.Code) + ", \"name\": " + Json(r.Name) + ", \"max\": "
                          + QByteArray::number(r.MaxScale) + ", \"gal\": " + Json(r.ScaleStr) + ", \"first\": \""
                          + PrefReactedName(r.FirstDetect) + "\", \"at\": " + Stamp(r.ReactedTime) + "}";
            }
            cli::Out("{\"time\": " + Stamp(time) + ", \"event\": \"" + name + "\", \"nearest_km\": "
                     + QByteArray::number(m_engine.NearestDistance()) + ", \"result\": [" + result + "]}");
        }
        // Cleared after printing so each event is printed exactly once.
        m_events.clear();
    }

private:
    const TKyoshinAnalyze2& m_engine;
    std::vector<std::pair<const char*, TDateTime>> m_events;
};

struct TDetectSetup {
    TKyoshinList Stations; // by Index
    TKyoshinAnalyzeRules Rules;
    std::vector<TPrefPosRec> PrefPos;
    // Replaced by the prefecture code of the place in TakeSetup.
    int32_t UserPrefCode = 35;
};

// The options every source shares; false (with a message) on a bad one.
bool TakeSetup(QStringList& args, TDetectSetup& setup)
{
    QStringList sets;
    // Collects every --set value; the loop ends once TakeOption returns an empty string.
    for (QString v; !(v = cli::TakeOption(args, QStringLiteral("--set"))).isEmpty();)
        sets << v;
    const QString rules = cli::TakeOption(args, QStringLiteral("--rules"), QStringLiteral("all"));
    const QString placeText = cli::TakeOption(args, QStringLiteral("--place"));
    const QString area = cli::TakeOption(args, QStringLiteral("--area"));
    // Checked before the settings are read, so a bad --rules stops the run early.
    if (rules != u"all" && rules != u"part") {
        cli::Err(QStringLiteral("--rules must be part or all, not '%1'").arg(rules));
        return false;
    }
    // The user's settings file (when there is one) with the overrides of this run.
    TMemIniFile ini = OpenSettingsFile();
    // The section runs to the first '.', the key to the first '=', and the rest is the value:
    // "A.B.C=1" gives section A, key B.C and value 1, and "A.B=" sets an empty value.
    static const QRegularExpression setForm(QStringLiteral("^([^.=]+)\\.([^=]+)=(.*)$"));
    for (const QString& s : sets) {
        const QRegularExpressionMatch m = setForm.match(s);
        if (!m.hasMatch()) {
            cli::Err(QStringLiteral("--set must be SECTION.KEY=VALUE, not '%1'").arg(s));
            return false;
        }
        // Written into the in-memory ini before Load, so an override is read exactly as a value
        // from the settings file would be.
        ini.WriteString(m.captured(1), m.captured(2), m.captured(3));
    }
    TSeismoraSettings settings;
    settings.Load(ini);
    setup.Rules = AnalyzeRulesFrom(settings.KMMonitor);
    // With part the neighbour rule is switched off; all keeps it as the settings have it.
    if (rules == u"part")
        setup.Rules.Neighbour.Enabled = false;

    // The user's place: the program's (Tokyo until the user sets one), or the options.
    TUserPlace place = UserPlace();
    // Pos and area code 350 replace whatever UserPlace returned; only --place and --area change
    // them after this.
    place.Pos = TPosReal{Currency::FromRaw(1396917), Currency::FromRaw(356894)};
    place.AreaCode = QStringLiteral("350");
    if (!placeText.isEmpty()) {
        const QStringList parts = placeText.split(u',');
        // Exactly two comma-separated parts are needed and each is trimmed, so " 139.7, 35.7" is
        // accepted while "1,2,3" is refused.
        const auto lon = parts.size() == 2 ? Currency::Parse(parts[0].trimmed()) : std::nullopt;
        const auto lat = parts.size() == 2 ? Currency::Parse(parts[1].trimmed()) : std::nullopt;
        if (!lon || !lat) {
            cli::Err(QStringLiteral("--place must be LON,LAT, not '%1'").arg(placeText));
            return false;
        }
        place.Pos = TPosReal{*lon, *lat};
    }
    if (!area.isEmpty())
        place.AreaCode = area;
    // The area code list is loaded only when none is set yet, and it must exist before GetPrefCode
    // maps the area code to a prefecture.
    if (!AreaCodeList())
        SetAreaCodeList(std::make_shared<const TAreaCodeList>(LoadAreaCodeList(ShippedDataPath(QStringLiteral("AreaCode.txt")))));
    place.PrefCode = GetPrefCode(place.AreaCode);
    // The place is stored before MakePrefList is built from its position.
    SetUserPlace(place);
    setup.UserPrefCode = place.PrefCode;
    setup.PrefPos = MakePrefList(PrefPosText(), place.Pos);

    QByteArray bytes;
    if (!cli::ReadInput(ShippedDataPath(QStringLiteral("Kansokuten.dat")), bytes))
        return false;
    TKansokutenParse parsed = ParseKansokuten(bytes, TPos{480, 485});
    if (!parsed.HeaderOk) {
        cli::Err(QStringLiteral("the shipped station list cannot be read"));
        return false;
    }
    setup.Stations = std::move(parsed.Stations);
    // Sorted by Index so a station's position in the list equals its order by Index; RunLists
    // writes scales by position and relies on this order, and a stable sort keeps file order for
    // equal Index values.
    std::stable_sort(setup.Stations.begin(), setup.Stations.end(),
                     [](const TKyoshinRec& a, const TKyoshinRec& b) { return a.Index < b.Index; });
    return true;
}

// Runs the detector over images keyed by time, one second at a time, and 31 seconds on.
class TVirtualRun {
public:
    // Members are built in declaration order, so m_state and the engine exist before the printer
    // takes the engine.
    explicit TVirtualRun(TDetectSetup& setup) : m_setup(setup), m_engine(m_state), m_printer(m_engine)
    {
        m_engine.SetRules(setup.Rules);
        m_engine.Prepare(setup.Stations, setup.PrefPos, setup.UserPrefCode);
        m_engine.SetOutput(&m_printer);
    }

    // fill(list) fills the scales of the image at that second; false: no image that second.
    template <typename Fill>
    void Run(TDateTime first, TDateTime last, Fill fill)
    {
        // Whole seconds since the epoch; milliseconds are dropped, matching the keys the image
        // maps use.
        const int64_t firstS = DateTimeToMSecs(first) / 1000, lastS = DateTimeToMSecs(last) / 1000;
        m_engine.Start(first);
        TKyoshinList list = m_setup.Stations;
        // Runs CloseSeconds + 1 seconds past the last image; those seconds only tick the engine,
        // giving an open episode time to end and close.
        for (int64_t s = firstS; s <= lastS + int64_t(TKyoshinAnalyze2::CloseSeconds) + 1; ++s) {
            const TDateTime t = MSecsToDateTime(s * 1000);
            // Fixes "now" at the virtual second so code reading the clock sees the run's time, not
            // the wall clock.
            SetFixedNowForTesting(t);
            m_engine.Tick(t);
            // Events raised by the tick alone are printed before any image line of this second.
            m_printer.PrintEvents();
            // After the last image second, or in a second with no image, only the tick runs and no
            // image line is printed.
            if (s > lastS || !fill(t, list))
                continue;
            // Every station is stamped with this second before the image is analysed.
            for (TKyoshinRec& r : list)
                r.Time = t;
            m_engine.OnImage(list, t);
            m_printer.PrintImage(t);
            m_printer.PrintEvents();
        }
        // The engine is stopped 32 seconds after the last image second.
        m_engine.Stop(MSecsToDateTime((lastS + 32) * 1000));
    }

    TKyoshinAnalyze2& Engine() { return m_engine; }
    TDetectPrinter& Printer() { return m_printer; }

private:
    TDetectSetup& m_setup;
    TKMState m_state;
    TKyoshinAnalyze2 m_engine;
    TDetectPrinter m_printer;
};

int RunLists(const QString& path, TDetectSetup& setup)
{
    QFile file(path);
    // isFile refuses a folder or a missing path before opening.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        cli::Err(QStringLiteral("cannot read %1").arg(path));
        return 2;
    }
    // Read and check every line first: a bad line is an error before anything runs.
    std::map<int64_t, std::vector<uint8_t>> images;
    int lineNo = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        ++lineNo;
        if (line.isEmpty())
            continue;
        QString error;
        // Each line is parsed against the station count, so a line that does not fit the station
        // list is an error with its line number.
        auto parsed = ParseKyoshinListLine(line, int(setup.Stations.size()), error);
        if (!parsed) {
            cli::Err(QStringLiteral("%1: line %2: %3").arg(path).arg(lineNo).arg(error));
            return 2;
        }
        // A second already in the map is replaced, so with two lines for one second the later line
        // wins.
        images[DateTimeToMSecs(parsed->Time) / 1000] = std::move(parsed->Scales);
    }
    if (images.empty()) {
        cli::Err(QStringLiteral("%1 holds no station lists").arg(path));
        return 2;
    }
    TVirtualRun run(setup);
    run.Run(MSecsToDateTime(images.begin()->first * 1000), MSecsToDateTime(images.rbegin()->first * 1000),
            [&](TDateTime t, TKyoshinList& list) {
                const auto it = images.find(DateTimeToMSecs(t) / 1000);
                if (it == images.end())
                    return false;
                // Scales are copied by position, relying on the Index order that TakeSetup sorted.
                for (std::size_t i = 0; i < list.size(); ++i)
                    list[i].Scale = it->second[i];
                return true;
            });
    return 0;
}

int RunPictures(const QString& folder, const QString& kind, TDetectSetup& setup)
{
    if (!QFileInfo(folder).isDir()) {
        cli::Err(QStringLiteral("cannot read the folder %1").arg(folder));
        return 2;
    }
    // Matches a 14-digit stamp, a dot, the kind and ".gif"; the kind is escaped so "acmap_s"
    // matches literally.
    const QRegularExpression nameForm(QStringLiteral("^(\\d{14})\\.%1\\.gif$").arg(QRegularExpression::escape(kind)));
    std::map<int64_t, QString> pictures;
    // Subfolders are searched too; two pictures with the same second leave only the one found
    // last.
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QRegularExpressionMatch m = nameForm.match(QFileInfo(path).fileName());
        if (!m.hasMatch())
            continue;
        // Names whose stamp ParseSecondStamp rejects are skipped without a message.
        if (const auto t = ParseSecondStamp(m.capturedView(1)))
            pictures[DateTimeToMSecs(*t) / 1000] = path;
    }
    if (pictures.empty()) {
        cli::Err(QStringLiteral("no pictures <yyyyMMddhhmmss>.%1.gif under %2").arg(kind, folder));
        return 2;
    }
    TPictureReader reader;
    TPictureReadOptions options; // read as the analysis fetcher reads
    TVirtualRun run(setup);
    run.Run(MSecsToDateTime(pictures.begin()->first * 1000), MSecsToDateTime(pictures.rbegin()->first * 1000),
            [&](TDateTime t, TKyoshinList& list) {
                const auto p = pictures.find(DateTimeToMSecs(t) / 1000);
                if (p == pictures.end())
                    return false;
                QFile f(p->second);
                // An unreadable or refused picture is reported and its second runs as one without
                // an image; the run goes on.
                if (!f.open(QIODevice::ReadOnly)) {
                    cli::Err(QStringLiteral("cannot read %1: a second without an image").arg(p->second));
                    LogError(QStringLiteral("seismora-cli detect"), QStringLiteral("cannot read %1").arg(p->second));
                    return false;
                }
                // One reader serves every second, and each read fills the list reused across
                // seconds.
                const TPictureReadResult r = reader.Read(f.readAll(), list, options);
                if (!r.Ok) {
                    cli::Err(QStringLiteral("%1 refused (%2): a second without an image").arg(p->second, r.Error));
                    LogError(QStringLiteral("seismora-cli detect"), QStringLiteral("%1 refused: %2").arg(p->second, r.Error));
                    return false;
                }
                return true;
            });
    return 0;
}

// Live: the analysis fetcher's lists arrive on its thread, are queued and analysed here.
class TLiveDetect : public QObject, public IKyoshinListener {
public:
    // The engine starts as soon as the object is built, at the corrected clock.
    explicit TLiveDetect(TDetectSetup& setup) : m_engine(m_state), m_printer(m_engine)
    {
        m_engine.SetRules(setup.Rules);
        m_engine.Prepare(setup.Stations, setup.PrefPos, setup.UserPrefCode);
        m_engine.SetOutput(&m_printer);
        m_engine.Start(CorrectedNow());
        // Ticks every 200 ms so episode timing advances even while no list arrives.
        m_tick.setInterval(200);
        QObject::connect(&m_tick, &QTimer::timeout, this, [this] {
            m_engine.Tick(CorrectedNow());
            m_printer.PrintEvents();
        });
        m_tick.start();
    }
    void KyoshinListReady(const TKyoshinList& list, const TKyoshinCycle&) override
    {
        // The list is copied on the fetcher's thread and only a message is posted, so the analysis
        // runs on this object's thread.
        m_lists.Push(std::make_unique<TKyoshinList>(list));
        PostMessage(this, kListWaiting);
    }

protected:
    bool event(QEvent* e) override
    {
        if (const TMessageEvent* m = TMessageEvent::From(e); m && m->Msg() == kListWaiting) {
            // TakeAll drains every queued list, so a later message may find the queue empty and
            // print nothing.
            for (auto& list : m_lists.TakeAll()) {
                // The image line uses the first station's time, or now when the list is empty,
                // while the engine is given the corrected now.
                const TDateTime t = list->empty() ? CorrectedNow() : list->front().Time;
                m_engine.OnImage(*list, CorrectedNow());
                m_printer.PrintImage(t);
                m_printer.PrintEvents();
            }
            return true;
        }
        return QObject::event(e);
    }

private:
    TKMState m_state;
    TKyoshinAnalyze2 m_engine;
    TDetectPrinter m_printer;
    TLockedQueue<TKyoshinList> m_lists;
    QTimer m_tick;
};

int RunLive(const QString& sitesPath, int seconds, TDetectSetup& setup)
{
    if (!cli::UseSiteFile(sitesPath))
        return 2;
    TKyoshinListQueue pool;
    // The pool is seeded with one list holding every station.
    pool.Push(std::make_unique<TKyoshinList>(setup.Stations));
    TLiveDetect live(setup);
    TKMTimeCtrl timeCtrl(2, TKMTimeCtrlOptions{}, nullptr);
    TKyoshin2 fetcher(TKyoshinFetchSettings{}, setup.Stations, pool);
    fetcher.AddListener(&live);
    if (!cli::QuitOnStopSignals())
        return 2;
    // With 0 seconds no timer is set and the run lasts until a stop signal.
    if (seconds > 0)
        QTimer::singleShot(seconds * 1000, qApp, &QCoreApplication::quit);
    timeCtrl.Start();
    fetcher.SetEnabled(true);
    fetcher.Start();
    const int status = QCoreApplication::exec();
    // After the loop ends, the fetcher and time control stop and lists posted before the stop are
    // still delivered and analysed.
    fetcher.Stop();
    timeCtrl.Stop();
    QCoreApplication::sendPostedEvents(&live);
    return status;
}

int RunDetect(QStringList args)
{
    const QString pictures = cli::TakeOption(args, QStringLiteral("--pictures"));
    const QString kind = cli::TakeOption(args, QStringLiteral("--kind"), QStringLiteral("acmap_s"));
    const QString lists = cli::TakeOption(args, QStringLiteral("--lists"));
    const QString sites = cli::TakeOption(args, QStringLiteral("--sites"));
    const QString secondsText = cli::TakeOption(args, QStringLiteral("--seconds"), QStringLiteral("0"));
    TDetectSetup setup;
    // TakeSetup runs before the source is checked, so it reads the shipped station list even when
    // the source options are wrong.
    if (!TakeSetup(args, setup))
        return 2;
    if (!args.isEmpty()) {
        cli::Err(QStringLiteral("unexpected argument '%1'").arg(args[0]));
        return 2;
    }
    // Exactly one source is allowed: none or two of them is an error.
    if (int(!pictures.isEmpty()) + int(!lists.isEmpty()) + int(!sites.isEmpty()) != 1) {
        cli::Err(QStringLiteral("detect takes one of --pictures DIR, --lists FILE or --sites Kyoshin.ini"));
        return 2;
    }
    // The logging thread writes what the detector logs; stopping it writes what is queued.
    TLog log;
    // The logging thread starts before any source, so every source's logs are written.
    log.SleepTime = 0;
    log.Start();
    if (!lists.isEmpty())
        return RunLists(lists, setup);
    if (!pictures.isEmpty())
        return RunPictures(pictures, kind, setup);
    bool ok = false;
    // --seconds is checked only for the live source; with --lists or --pictures it is ignored.
    const int seconds = secondsText.toInt(&ok);
    if (!ok || seconds < 0) {
        cli::Err(QStringLiteral("--seconds must be a whole number of seconds (0: until interrupted)"));
        return 2;
    }
    return RunLive(sites, seconds, setup);
}

} // namespace

SEISMORA_CLI_COMMAND({QStringLiteral("detect"),
                      QStringLiteral("detect (--pictures DIR [--kind KIND] | --lists FILE | --sites Kyoshin.ini --seconds N) "
                                     "[--set SECTION.KEY=VALUE]... [--rules part|all] [--place LON,LAT] [--area CODE]   "
                                     "shaking detection, one JSON line per image and per episode event"),
                      false, [](const QStringList& a) { return RunDetect(a); }});
