// `seismora-cli replay ... --frames DIR [--every SECONDS]`: the main display's frame, composed
// by the display's own composer, written as PNG files named by virtual time
// (20110311144703.000.png) every SECONDS while any event is open and at every report.

#include "cli/command.h"
#include "cli/replay_output.h"
#include "core/datetime.h"
#include "core/globals.h"
#include "display/frame_composer.h"
#include "display/report_view.h"
#include "display/sim_state.h"

#include <QDir>
#include <cmath>
#include <memory>

namespace {

// Writes one frame at every taken report and, while the controller has open events, one frame
// every m_every on ticks. m_next is 0 whenever no schedule is running.
class TFramesOutput : public cli::TReplayOutput {
public:
    // every arrives in seconds and is kept as a fraction of a day, the unit m_next advances in, so
    // 1 s becomes 1/86400.
    TFramesOutput(const QString& folder, double every)
        : m_folder(folder)
        , m_every(every / 86400.0)
    {
    }

    // The last report's epicentre position, which OnPopup reads when it chooses the view.
    void OnReport(const TSokuhoRec& rec, TDateTime) override { m_lastPos = TPosReal{rec.Keido, rec.Ido}; }

    // The view that shows both the epicentre and the user's place, as the window chooses it.
    void OnPopup(const TEQView&, TPopupReason, TDateTime now) override
    {
        // ChooseAlternateView is given the current choice, and the base layer is redrawn only when
        // the answer changes. Repeated popups that keep the same view therefore cost no redraw.
        const bool alternate = m_composer.ChooseAlternateView(m_lastPos, UserPlace().Pos, m_alternate);
        if (alternate != m_alternate) {
            m_alternate = alternate;
            TBaseLayerOptions o;
            o.AlternateView = alternate;
            m_composer.DrawBase(nullptr, o);
        }
    }

    void OnReportTaken(const TEQView&, const TSokuhoRec&, int, TDateTime now) override
    {
        // The frame is written before the schedule starts, so the first tick-driven frame comes
        // one interval after the first taken report.
        Write(now);
        if (m_next == 0)
            m_next = now + m_every;
    }

    void OnAllFree(TDateTime) override { m_next = 0; }

    void OnTick(TDateTime now) override
    {
        // With no controller or no events, the schedule stops, and the next report taken starts it
        // again.
        if (!m_ctrl || m_ctrl->Count() == 0) {
            m_next = 0;
            return;
        }
        if (m_next == 0)
            m_next = now;
        // Missed slots are skipped rather than caught up. With 1 s steps, m_next at 10.0 and now
        // at 12.3, one frame is written and m_next becomes 13.0.
        if (DateTimeToMSecs(now) >= DateTimeToMSecs(m_next)) {
            Write(now);
            while (DateTimeToMSecs(m_next) <= DateTimeToMSecs(now))
                m_next += m_every;
        }
    }

    // 0 tells the replay that no frame is due.
    TDateTime NextDue() const override { return m_ctrl && m_ctrl->Count() > 0 ? m_next : 0; }

private:
    void Write(TDateTime now)
    {
        if (!m_ctrl)
            return;
        TFrameInput in;
        // The animation step comes from the virtual time at 200 ms per step and wraps after 16:
        // 3,400 ms gives 17 % 16 = 1.
        in.AnimeCount = int((DateTimeToMSecs(now) / 200) % 16);
        in.ControllerExists = true;
        in.ControllerPopup = m_ctrl->Popup();
        in.Events = MarksOf(*m_ctrl, now);
        in.Place = UserPlace().Pos;
        in.AlternateView = m_alternate;
        in.Indicator = IndicatorColour(true, false);
        m_composer.Compose(in);
        const QString name = FormatDateTime(QStringLiteral("yyyymmddhhnnss.zzz"), now) + QStringLiteral(".png");
        const QString path = QDir(m_folder).filePath(name);
        // A failed save is reported on the "frame" line as "saved": false, and the replay goes on.
        const bool ok = m_composer.Frame().save(path, "PNG");
        cli::ReplayLine(now, "frame", "\"file\": \"" + name.toUtf8() + "\", \"saved\": " + (ok ? "true" : "false"));
    }

    QString m_folder;
    TDateTime m_every;
    TDateTime m_next = 0;
    TFrameComposer m_composer;
    TPosReal m_lastPos;
    bool m_alternate = false;
};

} // namespace

SEISMORA_REPLAY_OUTPUT({QStringLiteral("frames"), QStringLiteral("[--frames DIR [--every SECONDS]]"),
                        [](QStringList& args, QString& error) -> std::unique_ptr<cli::TReplayOutput> {
                            // --every is taken even when --frames is absent, so it never reaches
                            // the replay's leftover-argument check.
                            const QString folder = cli::TakeOption(args, QStringLiteral("--frames"));
                            const QString everyText = cli::TakeOption(args, QStringLiteral("--every"), QStringLiteral("1"));
                            if (folder.isEmpty())
                                return nullptr;
                            bool ok = false;
                            const double every = everyText.toDouble(&ok);
                            // isfinite refuses inf and nan. The bounds allow at most five frames
                            // per virtual second and at least one per hour.
                            if (!ok || !std::isfinite(every) || every < 0.2 || every > 3600) {
                                error = QStringLiteral("--every wants seconds between 0.2 and 3600, not \"%1\"").arg(everyText);
                                return nullptr;
                            }
                            // The folder is created before the replay starts, so a bad path makes
                            // the replay command stop with status 2 before any replay.
                            if (!QDir().mkpath(folder)) {
                                error = QStringLiteral("cannot create the frames folder %1").arg(folder);
                                return nullptr;
                            }
                            return std::make_unique<TFramesOutput>(folder, every);
                        }});
