// The countdown and speech lines of `seismora-cli replay`: each event's voice runs in virtual
// time on clips that last their real length, and prints
//   {"what": "countdown", "id": ..., "mark": 60, "file": "CountDown/60.ogg"}  when a mark's clip starts,
//   {"what": "speak", "id": ..., "clips": ["DetailedInfos/Intro.ogg", ...]}  when an announcement
// starts, with the clip files it plays as things stand then (paths under the Sounds folder).

#include "alert/clip_names.h"
#include "alert/eq_voices.h"
#include "settings/settings.h"
#include "cli/command.h"
#include "cli/replay_output.h"
#include "core/globals.h"
#include "warning/report_json.h"

#include <QFileInfo>

namespace cli {
namespace {

// Forwards the controller's voice events to m_voices, whose voices are the TVirtualVoice objects
// that Make builds. OnTick and OnCountDownStart advance them to the current virtual time.
class TVoiceLines : public TReplayOutput {
public:
    // The factory lambda calls Make on this object. m_shindoKaikyu is declared before m_voices, so
    // it is already set when m_voices is built.
    explicit TVoiceLines(bool shindoKaikyu)
        : m_shindoKaikyu(shindoKaikyu), m_voices([this](const TEQView& eq, int type, TDateTime now) { return Make(eq, type, now); })
    {
    }

    // Running right after the start lets a clip due at that very moment print without waiting for
    // the next tick.
    void OnCountDownStart(const TEQView& eq, int type, TDateTime now) override { m_voices.OnCountDownStart(eq, type, now); Run(now); }
    void OnCountDownEntry(const TEQView& eq, const TCountDownRec& e, TDateTime now) override { m_voices.OnCountDownEntry(eq, e, now); }
    void OnSpeakInfo(const TEQView& eq, const TSpeakInfoRec& i, TDateTime now) override { m_voices.OnSpeakInfo(eq, i, now); }
    void OnSpeechEpicenterCode(const TEQView& eq, int c, TDateTime now) override { m_voices.OnSpeechEpicenterCode(eq, c, now); }
    void OnSpeechAlarmed(const TEQView& eq, TDateTime now) override { m_voices.OnSpeechAlarmed(eq, now); }
    void OnCountDownCancel(const TEQView& eq, TDateTime now) override { m_voices.OnCountDownCancel(eq, now); }
    void OnCountDownStop(const TEQView& eq, TDateTime now) override { m_voices.OnCountDownStop(eq, now); }
    void OnCountDownEnd(const TEQView& eq, TDateTime now) override { m_voices.OnCountDownEnd(eq, now); }
    void OnEventFree(const TEQView& eq, TDateTime now) override { m_voices.OnEventFree(eq, now); }

    void OnTick(TDateTime now) override { Run(now); }
    // Returns the earliest non-zero due time of all voices, asked relative to m_now, the time of
    // the last Run; 0 means none is due. The cast holds because Make is the factory given to
    // m_voices.
    TDateTime NextDue() const override
    {
        TDateTime due = 0;
        m_voices.ForEach([&](IEventVoice& v) {
            const TDateTime t = static_cast<TVirtualVoice&>(v).NextDue(m_now);
            if (t != 0 && (due == 0 || t < due))
                due = t;
        });
        return due;
    }

private:
    std::unique_ptr<IEventVoice> Make(const TEQView& eq, int type, TDateTime now)
    {
        TVoiceSettings s;
        s.ShindoKaikyu = m_shindoKaikyu;
        s.AreaCode = UserPlace().AreaCode;
        // Closing always answers false.
        s.Closing = [] { return false; };
        const QByteArray id = "\"id\": " + JsonString(eq.ID());
        // Clip paths are printed relative to the Sounds folder. With the folder ".../Sounds/", the
        // file ".../Sounds/CountDown/60.ogg" prints as "CountDown/60.ogg".
        const QString folder = SoundsFolder() + u'/';
        return std::make_unique<TVirtualVoice>(
            type, s, nullptr,
            [id, folder](int mark, const QString& file, TDateTime at) {
                ReplayLine(at, "countdown", id + ", \"mark\": " + QByteArray::number(mark) + ", \"file\": "
                                                + JsonString(file.mid(folder.size())));
            },
            [id](const QStringList& clips, TDateTime at) {
                // Clips are joined with ", " and no trailing separator, and an empty list prints
                // "clips": [].
                QByteArray list;
                for (const QString& c : clips)
                    list += (list.isEmpty() ? "" : ", ") + JsonString(c);
                ReplayLine(at, "speak", id + ", \"clips\": [" + list + "]");
            },
            now);
    }
    void Run(TDateTime now)
    {
        m_now = now;
        m_voices.ForEach([now](IEventVoice& v) { static_cast<TVirtualVoice&>(v).Tick(now); });
        // Reap comes only after every voice has been ticked to now.
        m_voices.Reap();
    }

    const bool m_shindoKaikyu;
    TEqVoices m_voices;
    TDateTime m_now = 0;
};

// The value of --settings without taking it (the replay reads it too).
QString PeekSettings(const QStringList& args)
{
    // "--settings a.ini" and "--settings=a.ini" both give a.ini, because mid(11) skips the 11
    // characters of "--settings=". A trailing "--settings" with no value falls through to the
    // default path.
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--settings") && i + 1 < args.size())
            return args[i + 1];
        if (args[i].startsWith(QLatin1String("--settings=")))
            return args[i].mid(11);
    }
    return SettingsFilePath();
}

} // namespace
} // namespace cli

SEISMORA_REPLAY_OUTPUT({QStringLiteral("voice"), QString(),
                        [](QStringList& args, QString&) -> std::unique_ptr<cli::TReplayOutput> {
                            TSeismoraSettings settings;
                            const QString path = cli::PeekSettings(args);
                            // An unreadable path leaves the settings at their defaults without an
                            // error here; RunReplay reports a missing --settings file itself.
                            if (QFileInfo(path).isFile())
                                settings.Load(OpenSettingsFile(path));
                            // The factory never returns null, so voice lines are part of every
                            // replay.
                            return std::make_unique<cli::TVoiceLines>(settings.SimulationForm.ShindoKaikyu);
                        }});
