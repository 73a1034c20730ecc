// seismora-cli replay [--settings INI] [--place LON,LAT] [--area CODE]
//                     [--app express|professional] [--until SECONDS] LOG
// Plays a client log through the real reading, pairing, controller and events in virtual
// time and prints what the program would do as JSON lines; writes the program's logs
// (EqSokuhoHistory.log, EqSokuho.log, EqInfo.log, ...) into the data folder with the
// virtual time stamps.

#include "alert/exec_file.h"
#include "settings/settings.h"
#include "cli/command.h"
#include "cli/common.h"
#include "cli/replay_output.h"
#include "core/epicenter.h"
#include "core/geodesy.h"
#include "core/globals.h"
#include "core/log.h"
#include "warning/client_paths.h"
#include "warning/eq_ctrl.h"
#include "warning/eq_replay.h"
#include "warning/report_json.h"

#include <QFileInfo>
#include <algorithm>

namespace cli {
namespace {

// Each helper yields one `"name": value` fragment for ReplayLine. Only Str passes its value
// through JsonString, so Int("ho", 3) gives "ho": 3 and Bool("final", true) gives "final": true,
// both unquoted.
QByteArray Str(const char* name, const QString& v) { return "\"" + QByteArray(name) + "\": " + JsonString(v); }
QByteArray Int(const char* name, qint64 v) { return "\"" + QByteArray(name) + "\": " + QByteArray::number(v); }
QByteArray Bool(const char* name, bool v) { return "\"" + QByteArray(name) + "\": " + (v ? "true" : "false"); }

// The engine's own lines.
class TEngineLines : public TReplayOutput {
public:
    void OnReport(const TSokuhoRec& r, TDateTime now) override
    {
        // Level falls back to this ID when it cannot take one from the controller's current event.
        m_reportId = r.ID;
        ReplayLine(now, "report",
                   Str("id", r.ID) + ", " + Int("ho", r.Ho) + ", " + Str("state", QString::fromLatin1(KStateMemberNames[r.State]))
                       + ", " + Bool("final", r.Last) + ", " + Str("app", QString::fromLatin1(AppTypeMemberNames[r.AppType])));
    }
    void OnEventOpen(const TEQView& eq, TDateTime now) override
    {
        ReplayLine(now, "event-open", Str("id", eq.ID()) + ", " + Int("index", eq.EQIndex()));
    }
    void OnReportTaken(const TEQView& eq, const TSokuhoRec& r, int row, TDateTime now) override
    {
        ReplayLine(now, "report-taken", Str("id", eq.ID()) + ", " + Int("ho", r.Ho) + ", " + Int("row", row));
    }
    void OnEventCanceled(const TEQView& eq, TDateTime now) override { ReplayLine(now, "event-cancel", Str("id", eq.ID())); }
    void OnEventFinal(const TEQView& eq, TDateTime now) override { ReplayLine(now, "event-final", Str("id", eq.ID())); }
    void OnEventFree(const TEQView& eq, TDateTime now) override { ReplayLine(now, "event-free", Str("id", eq.ID())); }
    void OnAllFree(TDateTime now) override
    {
        // Resetting m_level to slNone lets the next episode print its levels again from the start.
        // Without it, a second episode that reaches the same level would print no level line.
        m_level = slNone;
        ReplayLine(now, "all-free");
    }
    void OnPopup(const TEQView& eq, TPopupReason reason, TDateTime now) override
    {
        ReplayLine(now, "popup", Str("id", eq.ID()) + ", " + Str("reason", QString::fromLatin1(PopupReasonName(reason))));
    }
    void OnLamp(const TEQView& eq, TEqLamp lamp, TDateTime now) override
    {
        // Only the Warning lamp gives a line; every other lamp is silent.
        if (lamp == TEqLamp::Warning)
            ReplayLine(now, "warning", Str("id", eq.ID()));
    }
    void OnCaptureRequest(const TEQView& eq, int caseBit, TDateTime now) override
    {
        ReplayLine(now, "capture", Str("id", eq.ID()) + ", " + Int("case", caseBit));
    }
    void OnSound(const QString& file, TSoundLevel level, TDateTime now) override
    {
        // Level runs before the sound line, so a rise prints "level" ahead of the "sound" that
        // raised it.
        Level(level, now);
        ReplayLine(now, "sound", Str("file", file) + ", " + Int("level", level));
    }
    void OnSoundStop(TDateTime now) override { ReplayLine(now, "sound-stop"); }
    void OnProgram(const QString& commandText, TSoundLevel level, TDateTime now) override
    {
        Level(level, now);
        // SplitCommandText separates the program from its arguments, and the arguments become a
        // JSON array: Args {"a","b"} gives ["a", "b"], and no arguments give [].
        const TCommandText c = SplitCommandText(commandText);
        QByteArray args = "[";
        for (qsizetype i = 0; i < c.Args.size(); ++i)
            args += (i ? ", " : "") + JsonString(c.Args[i]);
        args += "]";
        ReplayLine(now, "program", Str("path", c.Program) + ", \"args\": " + args + ", " + Int("level", level));
    }
    void OnHistoryLine(const QString& line, TDateTime now) override { ReplayLine(now, "history", Str("line", line)); }
    void OnEpiCenter(const TEQView& eq, const TEpiCenterRec& rec, TDateTime now) override
    {
        // "source" is "kmeew" only for ectKMEEW, and every other ECType prints "cnv". "max" comes
        // from the event, not from the record.
        ReplayLine(now, "epicentre",
                   Str("id", eq.ID()) + ", " + Str("name", rec.Name) + ", " + Str("code", rec.Code) + ", "
                       + Str("max", eq.MaxShindo()) + ", "
                       + Str("source", rec.ECType == ectKMEEW ? QStringLiteral("kmeew") : QStringLiteral("cnv")));
    }

private:
    // The alert level of the episode, printed each time it rises.
    void Level(TSoundLevel level, TDateTime now)
    {
        // Only rises print. After slAlarm, a later lower or equal level returns here and leaves
        // m_level unchanged until OnAllFree resets it.
        if (level <= m_level)
            return;
        m_level = level;
        // A report's level is raised while it is handed over; a warning's for the current event.
        const TEQView* eq = m_ctrl ? m_ctrl->CurrentEQ() : nullptr;
        // The event's ID is used only when the level is slAlarm and a current event exists.
        // Otherwise, including while m_ctrl is null, the ID last stored by OnReport is printed,
        // which is empty before any report.
        const QString id = level == slAlarm && eq ? eq->ID() : m_reportId;
        ReplayLine(now, "level", Str("id", id) + ", " + Int("level", level));
    }
    TSoundLevel m_level = slNone;
    QString m_reportId;
};

// Fills place in layers: the built-in position and area, then the installed client's current
// place, then --place for the position and --area for the area code. Both options are taken out of
// args first, so they are gone even when this returns false.
bool TakePlace(QStringList& args, TUserPlace& place, TAppType app)
{
    const QString placeText = TakeOption(args, QStringLiteral("--place"));
    const QString area = TakeOption(args, QStringLiteral("--area"));
    place = TUserPlace{};
    place.Pos = TPosReal{Currency::FromRaw(1396917), Currency::FromRaw(356894)};
    place.AreaCode = QStringLiteral("350");
    // The client's place replaces the default only if neither coordinate equals a default
    // Currency. Its area code comes along with it, even if that code is empty.
    if (IsClientInstalled(app)) {
        QString clientArea;
        const TPosReal p = GetCurrentPlace(app == apProfessional, clientArea);
        if (p.Lng != Currency() && p.Lat != Currency()) {
            place.Pos = p;
            place.AreaCode = clientArea;
        }
    }
    if (!placeText.isEmpty()) {
        const QStringList parts = placeText.split(u',');
        // Only exactly two comma-separated parts can parse. "139.7,35.7" passes, while "139.7" or
        // "1,2,3" leave both optionals empty and fail. --place leaves AreaCode as it was.
        const auto lon = parts.size() == 2 ? Currency::Parse(parts[0]) : std::nullopt;
        const auto lat = parts.size() == 2 ? Currency::Parse(parts[1]) : std::nullopt;
        if (!lon || !lat) {
            Err(QStringLiteral("--place must be LON,LAT, not '%1'").arg(placeText));
            return false;
        }
        place.Pos = TPosReal{*lon, *lat};
    }
    if (!area.isEmpty())
        place.AreaCode = area;
    return true;
}

// Status 2 marks every usage or input error; 0 is returned once the replay has run to its end.
int RunReplay(QStringList args)
{
    // Outputs added by other parts take their options first.
    std::vector<std::unique_ptr<TReplayOutput>> extra;
    // Each factory takes its own options out of args. A null result with an empty error means its
    // option was absent, and a set error stops the command before any other option is read.
    for (const TReplayOutputFactory& f : ReplayOutputs()) {
        QString error;
        auto out = f.make(args, error);
        if (!error.isEmpty()) {
            Err(error);
            return 2;
        }
        if (out)
            extra.push_back(std::move(out));
    }
    // settingsPath defaults to SettingsFilePath(), which the later check uses to tell an explicit
    // --settings from the default.
    const QString settingsPath = TakeOption(args, QStringLiteral("--settings"), SettingsFilePath());
    const QString untilText = TakeOption(args, QStringLiteral("--until"));
    const QString appText = TakeOption(args, QStringLiteral("--app"), QStringLiteral("express"));
    TAppType app = apExpress;
    if (appText == QStringLiteral("professional"))
        app = apProfessional;
    else if (appText != QStringLiteral("express")) {
        Err(QStringLiteral("--app must be express or professional, not '%1'").arg(appText));
        return 2;
    }
    // -1 reaches Run only when --until is absent. A given value below zero is refused, so the two
    // cannot be confused.
    double until = -1;
    if (!untilText.isEmpty()) {
        bool ok = false;
        until = untilText.toDouble(&ok);
        if (!ok || until < 0) {
            Err(QStringLiteral("--until must be a number of seconds, not '%1'").arg(untilText));
            return 2;
        }
    }
    TUserPlace place;
    if (!TakePlace(args, place, app))
        return 2;
    // Every known option has been taken by now, so any leftover "--" word is unknown. "--foo LOG"
    // leaves two words and reports '--foo', and "--foo" alone is reported as well.
    if (args.size() != 1 || args[0].startsWith(QStringLiteral("--"))) {
        Err(args.isEmpty() ? QStringLiteral("replay takes one LOG") : QStringLiteral("unexpected argument '%1'").arg(args[0]));
        return 2;
    }
    // A directory or a missing path fails here, before ReadInput is reached.
    if (!QFileInfo(args[0]).isFile()) {
        Err(QStringLiteral("cannot read %1").arg(args[0]));
        return 2;
    }
    QByteArray log;
    if (!ReadInput(args[0], log))
        return 2;

    TSeismoraSettings settings;
    // A missing default settings file is no error and leaves the settings at their defaults; a
    // missing file named by --settings is an error.
    if (!settingsPath.isEmpty() && QFileInfo::exists(settingsPath))
        settings.Load(OpenSettingsFile(settingsPath));
    else if (settingsPath != SettingsFilePath()) {
        Err(QStringLiteral("cannot read %1").arg(settingsPath));
        return 2;
    }
    // The map calibration, the user place and the epicentre names are global state, set here
    // before the controller and its outputs exist.
    SetMapCalibration(TMapCalibration{Currency::FromDouble(settings.Map1.X_Center), Currency::FromDouble(settings.Map1.Y_Center),
                                      settings.Map1.Zoom});
    SetUserPlace(place);
    PrepareShippedEpicenterNames();
    // Every log line is written at once, in this thread, stamped with the virtual time.
    SetClosing(true);

    // outputs receives pointers only. lines, history and the unique_ptrs in extra keep ownership
    // and live to the end of this function.
    TEqObserverList outputs;
    TEngineLines lines;
    TEqHistoryLog history;
    outputs.Add(&lines);
    outputs.Add(&history);
    for (auto& o : extra)
        outputs.Add(o.get());
    TEQCtrl ctrl(outputs);
    ctrl.SetSettings(EqSettingsFrom(settings));
    ctrl.SetCurrentPlace(place.Pos);
    // Only the outputs that read the controller are attached: TEngineLines and the extras, but not
    // the history log.
    lines.Attach(ctrl);
    for (auto& o : extra)
        o->Attach(ctrl);

    TEqReplay replay(ctrl, app);
    // Each virtual moment is handed to SetFixedNowForTesting before the replay processes it.
    replay.BeforeMoment = [](TDateTime now) { SetFixedNowForTesting(now); };
    replay.AfterTick = [&extra](TDateTime now) {
        for (auto& o : extra)
            o->OnTick(now);
    };
    // Returns the earliest due time among the extras, with 0 meaning none is due. Due times 0 and
    // t give t, and two non-zero times give the smaller.
    replay.ExtraDue = [&extra]() {
        TDateTime due = 0;
        for (auto& o : extra) {
            const TDateTime t = o->NextDue();
            if (t != 0 && (due == 0 || t < due))
                due = t;
        }
        return due;
    };
    // Run returns the virtual time the replay stopped at, and each extra receives that time in
    // OnEnd.
    const TDateTime end = replay.Run(log, until);
    for (auto& o : extra)
        o->OnEnd(end);
    // Events still open when the time ran out stay open: they are not freed and write no
    // history, so nothing is told when the controller goes.
    outputs = TEqObserverList{};
    return 0;
}

} // namespace
} // namespace cli

SEISMORA_CLI_COMMAND({QStringLiteral("replay"),
                      QStringLiteral("replay [--settings INI] [--place LON,LAT] [--area CODE] [--app express|professional] "
                                     "[--until SECONDS] LOG   what the program does with a client log, in virtual time (JSON lines)"),
                      false, [](const QStringList& a) { return cli::RunReplay(a); }});
