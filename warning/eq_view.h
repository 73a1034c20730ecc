#pragma once
// Read-only views of the earthquake events and of their controller. The main display, the
// countdown and speech, the report copy window and the epicentre-name sources read the
// engine only through these; they never change it. Every value is what the engine holds
// after its last call (OnReport, Tick, ...); values that move with time take `now`.
//
// A view reference stays valid until the observer has been told that the event is freed
// (IEqObserver::OnEventFree); do not keep it past that call.

#include "core/records.h"

#include <QString>

// Which end of an event starts its close countdown (the settings' three choices).
enum class TEqCloseMode : uint8_t {
    AfterKMonitor, // after the strong-motion detection ends   (label "Monitor: ")
    AfterSWave,    // after the S wave has reached the place    (label "S-Wave: ")
    AfterSokuho,   // after the final report                     (label "Sokuho: ")
};
// "Monitor: ", "S-Wave: " or "Sokuho: ".
QString CloseModeLabel(TEqCloseMode mode);

// Image index of a report row (and of a history line's field 2): 3 warning, 2 cancellation,
// otherwise by source 4 Express, 5 Professional, 6 training, -1 others and placeholders.
int SokuhoImageIndex(const TSokuhoRec& rec);

class TEQView {
public:
    virtual ~TEQView() = default;

    // ---- identity ----
    virtual QString ID() const = 0;            // event identifier (14 digits from a real client)
    virtual int EQIndex() const = 0;           // the controller's event count when it was created (shown only)
    // Unique for the life of the process and never given to another event: what voices and
    // anything else kept per event are keyed by (an index is reused once an event is freed).
    virtual quint64 EventKey() const = 0;
    virtual TDateTime CreatedTime() const = 0; // time of its first report (the engine's `now`)
    virtual bool IsKunren() const = 0;         // a training event

    // ---- reports ----
    // Row i (0-based) belongs to report number i + 1. A placeholder row (a number not
    // received yet) has no report: Row(i) is null and RowImageIndex(i) is -1.
    virtual int RowCount() const = 0;
    virtual const TSokuhoRec* Row(int i) const = 0;
    virtual int RowImageIndex(int i) const = 0;
    // The latest accepted report (what the report panel shows); AppType apNone before the
    // first report. A report that only fills a gap below the last row does not change it.
    virtual const TSokuhoRec& LastRec() const = 0;
    virtual bool HasReport() const = 0; // LastRec().AppType != apNone

    // ---- epicentre ----
    virtual QString EpiCenterName() const = 0;  // empty until known
    virtual QString EpiCenterCode() const = 0;  // decimal text, empty until known
    virtual QString MaxShindo() const = 0;      // maximum-intensity text, empty until known
    virtual TECType LastECType() const = 0;     // source of the name in use
    // Map pixels at the map geometry set on the controller; X = 0 means unknown.
    virtual TPos EpiCenterPx() const = 0;
    virtual TPos CurrentPlacePx() const = 0;

    // ---- waves at the user's place ----
    // Arrival times (TDateTime) of the P and S waves at the user's place (origin time plus
    // the client's arrival seconds of the latest report); 0 until a report came. They stay
    // as they were after a cancellation.
    virtual TDateTime PWaveReachTime() const = 0;
    virtual TDateTime SWaveReachTime() const = 0;
    // The P and S circle radii in map pixels at `now`. The circle grows linearly from the
    // origin time and touches the user's place exactly at the arrival time, staying at the
    // epicentre-to-place distance afterwards. Never negative; 0 before the origin time,
    // without a report, without arrival seconds, or when a pixel is unknown.
    virtual int PWaveRadius(TDateTime now) const = 0;
    virtual int SWaveRadius(TDateTime now) const = 0;
    // Whether circles are drawn at all at `now`: not cancelled, a report with SWave > 0,
    // both pixels known and the P wave due (now at or after the origin time).
    virtual bool DrawCircles(TDateTime now) const = 0;
    virtual bool SWaveReached() const = 0;   // the S wave has reached the user's place
    virtual Currency Shindo() const = 0;     // estimated intensity at the place (latest report)
    virtual bool AbnormalCalcResult() const = 0; // the client's calculation is not "正常"

    // ---- state ----
    virtual bool Alarmed() const = 0;   // a warning display line came for this event
    virtual bool Canceled() const = 0;  // a cancellation was taken in
    virtual bool Last() const = 0;      // final (final report, or 40 s without a report)
    virtual bool CanFree() const = 0;   // the event is done and is freed at this tick
    // Close countdown: seconds left until the display may close (meaningful once a report
    // was taken in), the rule counting it and the text the display shows ("Sokuho: 30").
    virtual int CloseCount() const = 0;
    virtual TEqCloseMode CloseMode() const = 0;
    virtual QString CloseCountText() const = 0;
    virtual int LastHoCount() const = 0; // seconds of silence left before it counts as final
    // The countdown and speech were started for this event, and whether the user (or the
    // controller, for an older event) stopped them.
    virtual bool CountDownStarted() const = 0;
    virtual bool CountDownStoppedByUser() const = 0;
    // Accuracy text of the latest report: DataAccuracy + KStateLabels[State]; empty without one.
    virtual QString AccuracyText() const = 0;
};

class TEQCtrlView {
public:
    virtual ~TEQCtrlView() = default;

    virtual int Count() const = 0;                   // events, in creation order
    virtual const TEQView& Event(int i) const = 0;   // 0 <= i < Count()
    virtual const TEQView* FindEQ(const QString& id) const = 0; // the first with that identifier
    virtual const TEQView* CurrentEQ() const = 0;    // the event of the latest report; none at first
    virtual bool Popup() const = 0;                  // the display was popped up in this episode
    virtual TSoundLevel SoundLevel() const = 0;      // highest level whose sound was played (episode)
    virtual TSoundLevel ExeFileLevel() const = 0;    // highest level whose program was started (episode)
    virtual bool CheckLast() const = 0;              // no event, or every event final
    virtual bool HasKunren() const = 0;              // a training event is open
};
