#pragma once
// What the earthquake engine (TEQCtrl, TEQ) does to the world goes out through IEqObserver;
// what it needs to know about the world comes in through IEqEnvironment. The program
// implements them (display, sounds, countdown and speech, program launcher, add-on manager,
// logs, power); tests and `seismora-cli replay` record them. Every call happens on the
// thread that drives the engine, inside OnReport / OnWarningLine / Tick / ..., and carries
// the engine's `now`. An implementation must not call back into the controller from inside
// a call (queue the work instead) and must not throw; an exception is caught and logged.
//
// Several observers are joined with TEqObserverList (each call goes to all, in order).

#include "core/records.h"
#include "warning/eq_view.h"

#include <QString>
#include <QStringList>
#include <vector>

// One report as the speech sees it; the event hands one per taken-in report (while the
// countdown runs for the event).
struct TSpeakInfoRec {
    int32_t EQIndex = 0;
    int32_t Ho = 0;
    bool Last = false;
    TKState State = ksNormal;
    TDateTime OccurTime = 0;
    double PWaveTime = 0; // seconds from the origin to the arrival at the user's place
    double SWaveTime = 0;
    double Magnitude = 0;
    int32_t Depth = 0; // whole km
    Currency Shindo;
    Currency CPShindo; // always 0
    QString Result;    // the client's calculation result
    int32_t EpicenterCode = 0;
    QString AlarmedCode;
};
using PSpeakInfoRec = TSpeakInfoRec*;

// One entry of an event's countdown list: a new arrival time (kind 0) or a volume request.
struct TCountDownRec {
    enum TKind : uint8_t { cdNewTime = 0, cdLower = 1, cdRestore = 2 };
    TKind Kind = cdNewTime;
    bool Enabled = false;  // kind 0: the client's calculation is normal
    TDateTime OccurTime = 0; // kind 0
    double SWaveTime = 0;    // kind 0: seconds from the origin to the S-wave arrival
};

// Why the display popped up.
enum class TPopupReason : uint8_t { Magnitude, Shindo, Warning };
const char* PopupReasonName(TPopupReason reason); // "magnitude", "shindo", "warning"

// The lamps of the display's report panel the events light.
enum class TEqLamp : uint8_t { Warning /* "警報発令" */, Canceled /* "キャンセル" */, Training /* "訓  練" */ };

class IEqObserver {
public:
    virtual ~IEqObserver() = default;

    // ---- events -------------------------------------------------------------------------
    // The controller handed a report over (before the event takes it in).
    virtual void OnReport(const TSokuhoRec& rec, TDateTime now) {}
    // A new event for a new identifier (its report list is still empty).
    virtual void OnEventOpen(const TEQView& eq, TDateTime now) {}
    // The event took a report in: a new row or a gap filled (duplicates are dropped
    // silently); `rec` is the event's own record, ShinnoCode/ShinnoName/MaxShindo filled.
    virtual void OnReportTaken(const TEQView& eq, const TSokuhoRec& rec, int row, TDateTime now) {}
    // The event was cancelled (a cancellation was taken in).
    virtual void OnEventCanceled(const TEQView& eq, TDateTime now) {}
    // The event became final (final report taken in, or 40 s of silence).
    virtual void OnEventFinal(const TEQView& eq, TDateTime now) {}
    // The close countdown changed (the display's "Sokuho: 29" label).
    virtual void OnCloseCount(const TEQView& eq, TDateTime now) {}
    // The event is being freed: its history block has been written; the view is valid
    // during this call only. The display drops its tab, the copy window forgets it.
    virtual void OnEventFree(const TEQView& eq, TDateTime now) {}
    // The last event was freed (the display leaves the report state; WM_USER+9). The next
    // report starts a new episode (pop-up, sound and program levels start again).
    virtual void OnAllFree(TDateTime now) {}
    // A training event was freed and none is left (WM_USER+10).
    virtual void OnKunrenEnd(TDateTime now) {}

    // ---- display ------------------------------------------------------------------------
    // Pop the main display up (ShowMeNow). Once per episode.
    virtual void OnPopup(const TEQView& eq, TPopupReason reason, TDateTime now) {}
    virtual void OnLamp(const TEQView& eq, TEqLamp lamp, TDateTime now) {}
    // A final report was taken in while popped up with image capture on (WM_USER+25).
    virtual void OnFinalReportShown(const TEQView& eq, TDateTime now) {}
    // The epicentre pixel changed and no shaking is being detected (WM_USER+74 to the
    // detail map).
    virtual void OnEpiCenterPx(const TEQView& eq, TPos px, TDateTime now) {}
    // Start the motion capture for an event at pop-up (setting MotionCapture).
    virtual void OnMotionCapture(const TEQView& eq, TDateTime now) {}

    // ---- captures -----------------------------------------------------------------------
    // Capture the display for this event when it next paints. caseBit: 1 P-wave arrival,
    // 2 epicentre name known, 4 final report, 8 warning. Once per case and event.
    virtual void OnCaptureRequest(const TEQView& eq, int caseBit, TDateTime now) {}
    // The event ends: save its captures as <data folder>/Capture/<fileStem>_<i>.png. Only
    // called when the identifier is exactly 14 digits (fileStem is the identifier).
    virtual void OnCaptureSave(const TEQView& eq, const QString& fileStem, TDateTime now) {}

    // ---- sounds, countdown and speech ----------------------------------------------------
    // Play a level sound (path expanded) on the shared audio player; level 1..4.
    virtual void OnSound(const QString& file, TSoundLevel level, TDateTime now) {}
    // Stop the shared audio player (sound-stop button, cancellation) with the countdown off.
    virtual void OnSoundStop(TDateTime now) {}
    // Start the event's countdown and speech (once per event; type 0 = A, 1 = B). WM_USER+18.
    virtual void OnCountDownStart(const TEQView& eq, int type, TDateTime now) {}
    virtual void OnCountDownEntry(const TEQView& eq, const TCountDownRec& entry, TDateTime now) {}
    virtual void OnSpeakInfo(const TEQView& eq, const TSpeakInfoRec& info, TDateTime now) {}
    // The speech's epicentre code (when it is still 0, from the converter; later from a name source).
    virtual void OnSpeechEpicenterCode(const TEQView& eq, int code, TDateTime now) {}
    // A warning came for the event (speech says "Alarmed").
    virtual void OnSpeechAlarmed(const TEQView& eq, TDateTime now) {}
    // Cancellation: the speech is told and forgotten, the countdown stops at once.
    virtual void OnCountDownCancel(const TEQView& eq, TDateTime now) {}
    // The countdown and speech of the event are stopped (user, older event). WM_USER+12.
    virtual void OnCountDownStop(const TEQView& eq, TDateTime now) {}
    // The event ends: end its countdown and speech if they run.
    virtual void OnCountDownEnd(const TEQView& eq, TDateTime now) {}

    // ---- programs, power, add-ons, epicentre sources -------------------------------------
    // Append a command text to the program-start queue (TExecFile): a path, or a path,
    // a space and the arguments in double quotation marks (SplitCommandText).
    virtual void OnProgram(const QString& commandText, TSoundLevel level, TDateTime now) {}
    // True when the first event of an episode opens, false when the last one is freed
    // (the program's power management keeps the display on meanwhile).
    virtual void OnEventsActive(bool active, TDateTime now) {}
    // A job for the add-on manager (amjtAddRec per report, amjtPopupCon per episode,
    // amjtAddGifAnimeRec when an event ends). The receiver copies what it keeps.
    virtual void OnAddonJob(const TAddonManagerRec& job, TDateTime now) {}
    // Start / stop the strong-motion early-warning source for a real event (setting EEWInfo).
    virtual void OnEEWSourceStart(const TEQView& eq, TDateTime now) {}
    virtual void OnEEWSourceStop(const TEQView& eq, TDateTime now) {}
    // The event took an epicentre name (from the converter or a name source; the latest wins):
    // the panel, the copy window and the replay show it.
    virtual void OnEpiCenter(const TEQView& eq, const TEpiCenterRec& rec, TDateTime now) {}

    // ---- history --------------------------------------------------------------------------
    // One line of the report history log ("EqSokuhoHistory.log"), without the time stamp:
    // the program writes it with LogHistory. Lines of one event come in order.
    virtual void OnHistoryLine(const QString& line, TDateTime now) {}
    // The ended event's summary for the time slider, and its identifier for the display's
    // history list (AddSokuhoHistory).
    virtual void OnHistoryRec(const THistoryRec& rec, TDateTime now) {}
};

// Several observers as one: each call goes to every observer, in the order added. The list
// does not own them.
class TEqObserverList : public IEqObserver {
public:
    void Add(IEqObserver* o) { if (o) m_list.push_back(o); }
    void Remove(IEqObserver* o);
    bool Empty() const { return m_list.empty(); }

    void OnReport(const TSokuhoRec& rec, TDateTime now) override { Each(&IEqObserver::OnReport, rec, now); }
    void OnEventOpen(const TEQView& eq, TDateTime now) override { Each(&IEqObserver::OnEventOpen, eq, now); }
    void OnReportTaken(const TEQView& eq, const TSokuhoRec& rec, int row, TDateTime now) override { Each(&IEqObserver::OnReportTaken, eq, rec, row, now); }
    void OnEventCanceled(const TEQView& eq, TDateTime now) override { Each(&IEqObserver::OnEventCanceled, eq, now); }
    void OnEventFinal(const TEQView& eq, TDateTime now) override { Each(&IEqObserver::OnEventFinal, eq, now); }
    void OnCloseCount(const TEQView& eq, TDateTime now) override { Each(&IEqObserver::OnCloseCount, eq, now); }
    void OnEventFree(const TEQView& eq, TDateTime now) override { Each(&IEqObserver::OnEventFree, eq, now); }
    void OnAllFree(TDateTime now) override { Each(&IEqObserver::OnAllFree, now); }
    void OnKunrenEnd(TDateTime now) override { Each(&IEqObserver::OnKunrenEnd, now); }
    void OnPopup(const TEQView& eq, TPopupReason reason, TDateTime now) override { Each(&IEqObserver::OnPopup, eq, reason, now); }
    void OnLamp(const TEQView& eq, TEqLamp lamp, TDateTime now) override { Each(&IEqObserver::OnLamp, eq, lamp, now); }
    void OnFinalReportShown(const TEQView& eq, TDateTime now) override { Each(&IEqObserver::OnFinalReportShown, eq, now); }
    void OnEpiCenterPx(const TEQView& eq, TPos px, TDateTime now) override { Each(&IEqObserver::OnEpiCenterPx, eq, px, now); }
    void OnMotionCapture(const TEQView& eq, TDateTime now) override { Each(&IEqObserver::OnMotionCapture, eq, now); }
    void OnCaptureRequest(const TEQView& eq, int caseBit, TDateTime now) override { Each(&IEqObserver::OnCaptureRequest, eq, caseBit, now); }
    void OnCaptureSave(const TEQView& eq, const QString& fileStem, TDateTime now) override { Each(&IEqObserver::OnCaptureSave, eq, fileStem, now); }
    void OnSound(const QString& file, TSoundLevel level, TDateTime now) override { Each(&IEqObserver::OnSound, file, level, now); }
    void OnSoundStop(TDateTime now) override { Each(&IEqObserver::OnSoundStop, now); }
    void OnCountDownStart(const TEQView& eq, int type, TDateTime now) override { Each(&IEqObserver::OnCountDownStart, eq, type, now); }
    void OnCountDownEntry(const TEQView& eq, const TCountDownRec& entry, TDateTime now) override { Each(&IEqObserver::OnCountDownEntry, eq, entry, now); }
    void OnSpeakInfo(const TEQView& eq, const TSpeakInfoRec& info, TDateTime now) override { Each(&IEqObserver::OnSpeakInfo, eq, info, now); }
    void OnSpeechEpicenterCode(const TEQView& eq, int code, TDateTime now) override { Each(&IEqObserver::OnSpeechEpicenterCode, eq, code, now); }
    void OnSpeechAlarmed(const TEQView& eq, TDateTime now) override { Each(&IEqObserver::OnSpeechAlarmed, eq, now); }
    void OnCountDownCancel(const TEQView& eq, TDateTime now) override { Each(&IEqObserver::OnCountDownCancel, eq, now); }
    void OnCountDownStop(const TEQView& eq, TDateTime now) override { Each(&IEqObserver::OnCountDownStop, eq, now); }
    void OnCountDownEnd(const TEQView& eq, TDateTime now) override { Each(&IEqObserver::OnCountDownEnd, eq, now); }
    void OnProgram(const QString& commandText, TSoundLevel level, TDateTime now) override { Each(&IEqObserver::OnProgram, commandText, level, now); }
    void OnEventsActive(bool active, TDateTime now) override { Each(&IEqObserver::OnEventsActive, active, now); }
    void OnAddonJob(const TAddonManagerRec& job, TDateTime now) override { Each(&IEqObserver::OnAddonJob, job, now); }
    void OnEEWSourceStart(const TEQView& eq, TDateTime now) override { Each(&IEqObserver::OnEEWSourceStart, eq, now); }
    void OnEEWSourceStop(const TEQView& eq, TDateTime now) override { Each(&IEqObserver::OnEEWSourceStop, eq, now); }
    void OnEpiCenter(const TEQView& eq, const TEpiCenterRec& rec, TDateTime now) override { Each(&IEqObserver::OnEpiCenter, eq, rec, now); }
    void OnHistoryLine(const QString& line, TDateTime now) override { Each(&IEqObserver::OnHistoryLine, line, now); }
    void OnHistoryRec(const THistoryRec& rec, TDateTime now) override { Each(&IEqObserver::OnHistoryRec, rec, now); }

private:
    template <typename... P, typename... A>
    void Each(void (IEqObserver::*call)(P...), const A&... args)
    {
        for (IEqObserver* o : m_list)
            (o->*call)(args...);
    }

    std::vector<IEqObserver*> m_list;
};

// Writes the history lines into "EqSokuhoHistory.log" with LogHistory, as the program does.
class TEqHistoryLog : public IEqObserver {
public:
    void OnHistoryLine(const QString& line, TDateTime now) override;
};

// What the engine asks of the world. Defaults: no strong-motion monitoring, nothing
// detected, nothing spoken.
class IEqEnvironment {
public:
    virtual ~IEqEnvironment() = default;
    // Strong-motion monitoring runs (the "close after the detection ends" rule applies).
    virtual bool KMMonitoring() const { return false; }
    // Shaking is being detected somewhere (KMDetecting).
    virtual bool KMDetecting() const { return false; }
    // The user's place is shaking (KMStateInSpot).
    virtual bool KMStateInSpot() const { return false; }
    // The event's speech has spoken its final report (LastHoSpoken).
    virtual bool LastHoSpoken(const TEQView& eq) const { return false; }
    // The display shows a real or training report (smSokuho or smKunren in its modes).
    virtual bool DisplayShowsReport() const { return true; }
};
