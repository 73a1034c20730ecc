#pragma once
// Training playback: one earthquake of a client log written again, line by line, into
// Seismora's own training log ("KunrenFolder/snk.log"), shifted so that the origin of its last
// report with an origin time is the moment the playback starts, each report at the pace at
// which it was first issued. The training watcher (apKunren) reads the lines like a client
// log, so the whole alert chain runs with real data.
//
// No clock and no timer: Start(now) and Tick(now) carry the time; the window calls Tick from
// a timer on CorrectedNow, `seismora-cli training` in virtual time.

#include "core/records.h"
#include "warning/eq_log_book.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class TKunrenPlayer {
public:
    // Prepares the playback (the records are copied). False when no report has an origin
    // time. place: the user's place written into the information lines.
    bool Start(const TLogEarthquake& eq, TPosReal place, TDateTime now);
    // The header: an empty line and the "Start Training" line (each ended by CR LF).
    QString Header() const { return m_header; }
    // Every line due by now, each stamped with now and ended by CR LF; empty when nothing is due.
    QString Tick(TDateTime now);
    bool Finished() const { return m_next >= m_recs.size(); }
    // When the next report is due (0 when finished): at its shifted issue time, but no later
    // than ten minutes after the shifted origin.
    TDateTime NextDue() const;
    // The index (in the earthquake) of the report written last; -1 before the first.
    int Current() const { return m_current; }
    void Stop() { m_next = m_recs.size(); }
    // The shift applied to every time, in milliseconds (whole seconds).
    int64_t ShiftMs() const { return m_shiftMs; }

    // The line layouts (without the stamp and line end), for one record shifted by shiftMs.
    static QString MakeDataLine(const TSokuhoRec& r, int64_t shiftMs, bool cancel = false);
    static QString MakeInfoLine(const TSokuhoRec& r, int64_t shiftMs, TPosReal place);
    static QString ShiftedID(const QString& id, int64_t shiftMs);

private:
    QString Lines(const TSokuhoRec& r, TDateTime now);

    std::vector<TSokuhoRec> m_recs;
    std::vector<int> m_index; // each record's index in the earthquake
    std::size_t m_next = 0;
    int m_current = -1;
    int64_t m_shiftMs = 0;
    int64_t m_lastDueMs = 0; // no report is due later (ten minutes after the shifted origin)
    bool m_cancel = false; // a cancellation line follows the last report
    bool m_alarm3 = false; // the warning display line is still to be written
    TPosReal m_place;
    QString m_header;
};
