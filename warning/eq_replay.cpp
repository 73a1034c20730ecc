/*
 * Runs TEqReplay. Run splits the log into lines and, before each line, runs every controller step
 * due up to its stamp. It then hands the line to a TSnLogReader, drains the posted messages into
 * the controller, and ticks once at the line's time. NextDue picks the earlier of the controller's
 * clock and ExtraDue. Moment sets m_now and calls the hooks around each tick.
 */
#include "warning/eq_replay.h"

#include "warning/sn_log_reader.h"
#include "warning/sokuho_receiver.h"
#include "warning/sokuho_decode.h"

#include <QCoreApplication>
#include <algorithm>

namespace {
constexpr int64_t kDayMs = 86400000;
} // namespace

TEqReplay::TEqReplay(TEQCtrl& ctrl, TAppType appType) : m_ctrl(ctrl), m_appType(appType) {}

TDateTime TEqReplay::LineTime(const QString& line)
{
    // Lines shorter than the 19-character stamp give 0 without parsing.
    if (line.size() < 19)
        return 0;
    return S2D2(line.left(19));
}

TDateTime TEqReplay::NextDue() const
{
    TDateTime due = m_ctrl.NextDue();
    if (ExtraDue) {
        const TDateTime t = ExtraDue();
        // 0 from either clock means none, so a 0 from ExtraDue never wins.
        if (t != 0 && (due == 0 || t < due))
            due = t;
    }
    return due;
}

void TEqReplay::Moment(TDateTime t)
{
    m_now = t;
    if (BeforeMoment)
        BeforeMoment(t);
    m_ctrl.Tick(t);
    if (AfterTick)
        AfterTick(t);
}

void TEqReplay::RunDue(int64_t limitMs)
{
    int64_t lastMoment = -1;
    for (;;) {
        const TDateTime due = NextDue();
        if (due == 0 || DateTimeToMSecs(due) > limitMs)
            break;
        // A step due before the present moment runs now (time never goes backwards); a
        // clock that stays due after its moment ran is not run again.
        const int64_t at = std::max(DateTimeToMSecs(due), DateTimeToMSecs(m_now));
        if (at == lastMoment)
            break;
        lastMoment = at;
        Moment(MSecsToDateTime(at));
    }
}

TDateTime TEqReplay::Run(const QByteArray& log, double untilSeconds)
{
    // Stands in for the main display: reports and warning lines go to the controller.
    TSokuhoChannel channel;
    TSokuhoReceiver receiver(
        channel, [this](const TQueuedSokuho& item) { m_ctrl.OnReport(*item.Rec, m_now); },
        [this] { m_ctrl.OnWarningLine(m_now); });
    TSnLogReader reader(m_appType, channel, &receiver);

    const QString text = QString::fromUtf8(log);
    qsizetype start = 0;
    const qsizetype n = text.size();
    // i runs up to n inclusive, so the last line is handled even without a trailing newline. Both
    // CR and LF end a line, and the empty piece between CR and LF is skipped by i > start.
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && text[i] != u'\r' && text[i] != u'\n')
            continue;
        if (i > start) {
            const QString line = text.mid(start, i - start);
            const TDateTime t = LineTime(line);
            if (t != 0 && m_now != 0 && DateTimeToMSecs(t) >= DateTimeToMSecs(m_now))
                RunDue(DateTimeToMSecs(t));
            // Time only moves forward: an earlier stamp leaves m_now as it is, so that line
            // arrives at the present moment.
            if (t != 0 && (m_now == 0 || DateTimeToMSecs(t) > DateTimeToMSecs(m_now)))
                m_now = t;
            if (BeforeMoment)
                BeforeMoment(m_now);
            reader.HandleLine(line);
            QCoreApplication::sendPostedEvents(&receiver);
            Moment(m_now);
        }
        start = i + 1;
    }

    if (m_now == 0)
        return 0;
    const int64_t lastLine = DateTimeToMSecs(m_now);
    // Example: with untilSeconds 30 and the last line at 12:00:00, due steps run up to 12:00:30; a
    // negative value allows up to a day.
    const int64_t end = untilSeconds >= 0 ? lastLine + int64_t(untilSeconds * 1000) : lastLine + kDayMs;
    RunDue(end);
    // When events are still open at the limit, the returned time is the limit itself rather than
    // the last step that ran.
    if (untilSeconds >= 0 && m_ctrl.Count() > 0)
        m_now = MSecsToDateTime(end);
    return m_now;
}
