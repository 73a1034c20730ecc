#pragma once
// Plays an early-warning client's log through the real reading and pairing (TSnLogReader)
// and the real controller and events, in virtual time: each line arrives at its own time
// stamp, the controller is ticked at every moment something is due in between (so every
// one-second step happens at its own second), and after the last line time runs on until
// every event is freed or a limit is reached. Nothing waits in real time.
//
// Used by `seismora-cli replay` and the replay benchmark. Runs on the calling thread; the
// reader's posted messages go to a receiver that is drained after every line.

#include "core/records.h"
#include "warning/eq_ctrl.h"

#include <QByteArray>
#include <functional>

class TEqReplay {
public:
    TEqReplay(TEQCtrl& ctrl, TAppType appType);

    // Called before anything happens at a moment (the replay command pins the clock there,
    // so the logs carry the virtual time).
    std::function<void(TDateTime now)> BeforeMoment;
    // Called after the controller's tick at each moment.
    std::function<void(TDateTime now)> AfterTick;
    // Another clock to stop at (for example a countdown's next step); 0 for none.
    std::function<TDateTime()> ExtraDue;

    // Replays the log. untilSeconds: how long time may run on after the last line (< 0: until
    // every event is freed, at most a day). Lines without a readable time stamp arrive at the
    // time of the line before. Returns the virtual time at the end (0 for a log without a
    // time stamp).
    TDateTime Run(const QByteArray& log, double untilSeconds = -1);

    // The time stamp a client log line starts with ("yyyy/mm/dd hh:nn:ss"); 0 when none.
    static TDateTime LineTime(const QString& line);

private:
    // Runs every moment something is due, up to and including limitMs.
    void RunDue(int64_t limitMs);
    void Moment(TDateTime t);
    TDateTime NextDue() const;

    TEQCtrl& m_ctrl;
    const TAppType m_appType;
    TDateTime m_now = 0;
};
