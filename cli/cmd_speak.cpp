// seismora-cli speak [--type A|B] [--play] [--app ...] LOG
// For each report of a client log (read, decoded and paired as the watcher does), what the
// speech announces: one JSON line {"id", "ho", "t", "clips": [...]} per announcement, the clip
// files under the Sounds folder in order. Each event has its own speech; a report is
// announced in full before the next is taken in, at the report's time (or after the previous
// announcement). --play also plays it on the default output device, in real time.

#include "alert/audio.h"
#include "alert/clip_names.h"
#include "alert/speak_info.h"
#include "alert/virtual_player.h"
#include "cli/command.h"
#include "cli/common.h"
#include "core/epicenter.h"
#include "core/globals.h"
#include "platform/audio/qt_audio.h"
#include "warning/report_json.h"
#include "warning/sn_log_reader.h"
#include "warning/sokuho_decode.h"

#include <chrono>
#include <map>
#include <thread>

namespace {

// Copies the report fields the speech engine reads into a new record. The magnitude becomes a
// double and the depth is truncated, so a depth of 10.9 is passed as 10.
TSpeakInfoRec SpeakInfoOf(const TSokuhoRec& r)
{
    TSpeakInfoRec info;
    info.Ho = r.Ho;
    info.Last = r.Last;
    info.State = r.State;
    info.OccurTime = r.OccurTime;
    info.PWaveTime = r.PWave;
    info.SWaveTime = r.SWave;
    info.Magnitude = r.Magnitude.ToDouble();
    info.Depth = int32_t(r.Depth.Trunc());
    info.Shindo = r.Shindo;
    info.Result = r.CalcResult;
    info.EpicenterCode = r.ShinnoCode;
    info.AlarmedCode = r.AlarmedAreas;
    return info;
}

// One event's speech.
struct TVoice {
    TSpeakInfoList speakList;
    TCountDownList countDownList; // the volume requests go nowhere
    std::unique_ptr<IClipPlayer> player;
    std::unique_ptr<TSpeakInfoEngine> engine;
    // Set on the event's first alarm report, so SetAlarmed is called once per event however many
    // alarm reports follow.
    bool alarmed = false;
    TDateTime free = 0; // virtual time when its last announcement ended
};

// Each Take call removes its own option from args. What is left afterwards must be exactly the LOG
// path.
int RunSpeak(QStringList args)
{
    const auto app = cli::TakeAppType(args);
    if (!app)
        return 2;
    // Defaults to A. Any value other than A or B is rejected below with status 2.
    const QString typeText = cli::TakeOption(args, QStringLiteral("--type"), QStringLiteral("A"));
    const bool play = cli::TakeFlag(args, QStringLiteral("--play"));
    if (typeText != QLatin1String("A") && typeText != QLatin1String("B")) {
        cli::Err(QStringLiteral("--type must be A or B, not '%1'").arg(typeText));
        return 2;
    }
    // A leftover argument that starts with "--" is an unknown option, and it is reported rather
    // than read as a file name.
    if (args.size() != 1 || args[0].startsWith(QLatin1String("--"))) {
        cli::Err(args.isEmpty() ? QStringLiteral("speak takes one LOG") : QStringLiteral("unexpected argument '%1'").arg(args[0]));
        return 2;
    }
    QByteArray bytes;
    if (!cli::ReadInput(args[0], bytes))
        return 2;
    // Only the intro clip is checked. An empty path for it means the Sounds folder has no clips,
    // and the command stops with status 1 before it writes any line.
    if (SoundFile(clips::Intro()).isEmpty()) {
        cli::Err(QStringLiteral("no voice clips in %1").arg(SoundsFolder()));
        return 1;
    }
    const auto cnv = std::make_shared<TCnvPosToEpicenter>(ShippedDataPath(QStringLiteral("EpiCenter1.dat")),
                                                          ShippedDataPath(QStringLiteral("EpiCenter2.dat")),
                                                          ShippedDataPath(QStringLiteral("EpicenterMesh.dat")));
    // The whole log is fed before any speech starts, so the loop below takes every report from the
    // channel's queue in one pass.
    TSokuhoChannel channel;
    TSnLogReader reader(*app, channel, nullptr);
    reader.Feed(bytes);
    reader.FlushTail();

    std::unique_ptr<TAudioSystem> audio;
    if (play)
        audio = std::make_unique<TAudioSystem>();
    // These settings are shared by every event's engine. Volume is 0 and Closing always answers
    // false, so speech is never cut short for shutdown.
    TVoiceSettings settings;
    settings.Volume = 0;
    settings.AreaCode = UserPlace().AreaCode;
    settings.Closing = [] { return false; };
    const int type = typeText == QLatin1String("B") ? TSpeakInfoEngine::TypeB : TSpeakInfoEngine::TypeA;
    const QString folder = SoundsFolder() + u'/';

    // One TVoice per report ID, created by operator[] on the first report of that ID. It keeps the
    // event's engine and its free time across all of the event's reports.
    std::map<QString, TVoice> voices;
    for (TQueuedSokuho& item : channel.SokuhoQueue.TakeAll()) {
        const TSokuhoRec& r = *item.Rec;
        TVoice& v = voices[r.ID];
        const int ho = r.Ho;
        // The id/ho prefix of the JSON line. The callback below captures it by value when the
        // event's engine is made.
        const QByteArray id = "\"id\": " + JsonString(r.ID) + ", \"ho\": " + QByteArray::number(ho);
        if (!v.engine) {
            if (play)
                v.player = std::make_unique<TAudioEx>(audio->CreateOutput());
            else
                v.player = std::make_unique<TVirtualClipPlayer>();
            // The engine calls this once per announcement with its clips and their time. The clips
            // are joined into a JSON array, e.g. ["a", "b"].
            v.engine = std::make_unique<TSpeakInfoEngine>(*v.player, v.speakList, v.countDownList, type, settings, nullptr,
                                                          [id](const QStringList& clips, TDateTime at) {
                                                              QByteArray list;
                                                              for (const QString& c : clips)
                                                                  list += (list.isEmpty() ? "" : ", ") + JsonString(c);
                                                              cli::Out("{" + id + ", \"t\": " + JsonTime(at)
                                                                       + ", \"clips\": [" + list + "]}");
                                                          });
            // The engine's clock starts at the receive time of the event's first report.
            v.engine->Start(r.ReceivedTime);
        }
        // Once an event's speech has ended, its later reports are skipped without being spoken.
        if (v.engine->Ended())
            continue;
        // The epicentre region from the position, as the event does.
        if (v.engine->EpiCenterCode == 0) {
            // If GetEpicenter finds no region, code stays 0 and the lookup is tried again on the
            // event's next report.
            int code = 0;
            cnv->GetEpicenter(r.Keido, r.Ido, code, ectBosai);
            v.engine->EpiCenterCode = code;
        }
        if (r.State == ksAlarm && !v.alarmed) {
            v.alarmed = true;
            v.engine->SetAlarmed();
        }
        if (r.State == ksCanceled)
            v.engine->SetCanceled();
        // Every report that gets this far is queued for the engine, a cancellation included.
        v.speakList.Push(std::make_unique<TSpeakInfoRec>(SpeakInfoOf(r)));

        // Speak until the speech has nothing more to say for this report.
        const TDateTime start = std::max(r.ReceivedTime, v.free);
        // Wall-clock reference for --play. There, virtual time is start plus the real milliseconds
        // elapsed since this point.
        const auto realStart = std::chrono::steady_clock::now();
        TDateTime now = start;
        // quiet counts consecutive ticks in which the engine is neither speaking nor ended. Two
        // such ticks end this report, and an ended engine sets quiet straight to 2. The guard caps
        // the loop at a million ticks.
        int quiet = 0;
        for (int guard = 0; guard < 1000000 && quiet < 2; ++guard) {
            v.engine->Tick(now);
            quiet = v.engine->Speaking() || v.engine->Ended() ? (v.engine->Ended() ? 2 : 0) : quiet + 1;
            // With --play, time follows the real clock after a 1 ms sleep, so clips play at their
            // own pace. Without it, time jumps to the engine's next due moment. If nothing is due
            // later, it moves 1 ms, e.g. 10:00:00.000 becomes 10:00:00.001.
            if (play) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - realStart);
                now = MSecsToDateTime(DateTimeToMSecs(start) + ms.count());
            } else {
                const TDateTime due = v.engine->NextDue(now);
                now = due > now ? due : MSecsToDateTime(DateTimeToMSecs(now) + 1);
            }
        }
        // The event's next report starts no earlier than this, so announcements of one event never
        // overlap.
        v.free = now;
        // The record goes back to the channel's pool once its speech loop is done.
        channel.SokuhoRecPool.Return(std::move(item.Rec));
    }
    return 0;
}

} // namespace

// Registered during static initialisation. needsGui is false, so a core application runs the
// command.
SEISMORA_CLI_COMMAND({QStringLiteral("speak"),
                      QStringLiteral("speak [--type A|B] [--play] [--app express|professional] LOG   the clips each report "
                                     "of a client log is announced with (JSON lines); --play plays them"),
                      false, [](const QStringList& a) { return RunSpeak(a); }});
