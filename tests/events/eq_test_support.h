/*
 * Builds virtual time, hand-made reports and a recording observer so event engine tests can drive
 * TEQCtrl step by step. Every moment is given as seconds after At(0), and SecondsOf maps a time
 * back, so each recorded line starts with that offset. Report and Cancellation build TSokuhoRec
 * values. Feed hands one to the controller only after RunUntil has ticked everything due up to
 * that moment. TRecorder turns each observer callback into one text line that tests filter with
 * Of, History and FirstAt, and two flags make chosen callbacks throw.
 */
#pragma once
// Virtual time, hand-made reports and a recording observer for the event engine tests.

#include "warning/eq_ctrl.h"

#include <QString>
#include <QStringList>
#include <stdexcept>

namespace eqtest {

// 2011/03/11 14:46:16 (an origin time) plus seconds.
inline TDateTime At(double seconds)
{
    // TryEncodeDateTime writes through the reference and its result is not checked, so base starts
    // at a defined value.
    TDateTime base = 0;
    TryEncodeDateTime({2011, 3, 11, 14, 46, 16, 0}, base);
    // The int64_t cast truncates below a millisecond: At(1.5) is 1500 ms after the origin, while
    // At(0.0004) equals At(0). Negative offsets give earlier times, e.g. At(-0.5) is 500 ms
    // before.
    return MSecsToDateTime(DateTimeToMSecs(base) + int64_t(seconds * 1000));
}
// Inverse of At at millisecond resolution, e.g. SecondsOf(At(2.25)) is 2.25. At(0) is recomputed
// on each call.
inline double SecondsOf(TDateTime t) { return double(DateTimeToMSecs(t) - DateTimeToMSecs(At(0))) / 1000.0; }

// Every field is fixed except id, ho, shindo and last, so two reports differ only where a test
// sets them.
inline TSokuhoRec Report(const QString& id, int ho, double shindo = 2.0, bool last = false)
{
    TSokuhoRec r;
    r.AppType = apExpress;
    r.ID = id;
    r.Ho = ho;
    r.Last = last;
    r.State = ksNormal;
    r.OccurTime = At(0);
    // Sending lags the occurrence by ho + 20 seconds, e.g. ho 3 is sent at At(23), so later
    // numbers carry later send times.
    r.SendTime = At(ho + 20);
    r.Ido = *Currency::Parse("38.1");
    r.Keido = *Currency::Parse("142.9");
    r.Magnitude = *Currency::Parse("7.6");
    r.Depth = *Currency::Parse("10");
    // Unlike the parsed fields, shindo arrives as a plain double, so tests can pass a number
    // directly (default 2.0).
    r.Shindo = Currency::FromDouble(shindo);
    r.PWave = 56.3;
    r.SWave = 98.1;
    r.DataAccuracy = "66444";
    r.CalcResult = QStringLiteral("正常");
    r.ShinnoCode = -1;
    return r;
}

// Uses the default shindo and last false, and switches only State, so the cancellation keeps the
// same ID, Ho and times as a matching report.
inline TSokuhoRec Cancellation(const QString& id, int ho)
{
    TSokuhoRec r = Report(id, ho);
    r.State = ksCanceled;
    return r;
}

// Every call of the engine as one text "<seconds> <what> <details>".
class TRecorder : public IEqObserver {
public:
    // One entry per recorded call, in call order, formatted by Add; e.g. a report with Ho 3 at
    // At(23) gives "23 report <ID> 3".
    QStringList Lines;
    bool ThrowInCloseCount = false;   // the next OnCloseCount throws once
    // Unlike ThrowInCloseCount, this flag is never cleared, so every call throws while it is set.
    bool ThrowInCountDownEnd = false; // OnCountDownEnd throws

    // Compares the whole second space-separated field, so "cd" matches no "cdstart" line; the
    // order of Lines is kept.
    QStringList Of(const QString& what) const
    {
        QStringList out;
        for (const QString& l : Lines)
            if (l.section(u' ', 1, 1) == what)
                out << l;
        return out;
    }
    // The history lines, without time.
    QStringList History() const
    {
        QStringList out;
        for (const QString& l : Of("history"))
            out << l.section(u' ', 2);
        return out;
    }
    // Seconds (from At(0)) of the first line of a kind, -1 when none.
    double FirstAt(const QString& what) const
    {
        const QStringList l = Of(what);
        // The first match is the earliest call, because Lines only ever grows by appending.
        return l.isEmpty() ? -1 : l.first().section(u' ', 0, 0).toDouble();
    }

    void Add(TDateTime now, const QString& what, const QString& details = QString())
    {
        // QString::number prints whole seconds without a fraction ("23", not "23.0"). Empty
        // details add no trailing space, so field 1 is always the kind.
        Lines << QString::number(SecondsOf(now)) + u' ' + what + (details.isEmpty() ? QString() : u' ' + details);
    }

    void OnReport(const TSokuhoRec& r, TDateTime now) override { Add(now, "report", r.ID + u' ' + QString::number(r.Ho)); }
    void OnEventOpen(const TEQView& eq, TDateTime now) override { Add(now, "open", eq.ID() + u' ' + QString::number(eq.EQIndex())); }
    void OnReportTaken(const TEQView& eq, const TSokuhoRec& r, int row, TDateTime now) override
    {
        Add(now, "taken", eq.ID() + u' ' + QString::number(r.Ho) + u' ' + QString::number(row));
    }
    void OnEventCanceled(const TEQView& eq, TDateTime now) override { Add(now, "cancel", eq.ID()); }
    void OnEventFinal(const TEQView& eq, TDateTime now) override { Add(now, "final", eq.ID()); }
    void OnCloseCount(const TEQView& eq, TDateTime now) override
    {
        // Records no line. When the flag is set, it clears it before throwing, so only the next
        // call fails and later ones return normally.
        if (ThrowInCloseCount) {
            ThrowInCloseCount = false;
            throw std::runtime_error("display gone");
        }
    }
    void OnEventFree(const TEQView& eq, TDateTime now) override { Add(now, "free", eq.ID()); }
    void OnAllFree(TDateTime now) override { Add(now, "allfree"); }
    void OnKunrenEnd(TDateTime now) override { Add(now, "kunrenend"); }
    void OnPopup(const TEQView& eq, TPopupReason reason, TDateTime now) override
    {
        Add(now, "popup", eq.ID() + u' ' + QString::fromLatin1(PopupReasonName(reason)));
    }
    // Only the lamp's integer value is kept; which event it belongs to is not recorded.
    void OnLamp(const TEQView& eq, TEqLamp lamp, TDateTime now) override { Add(now, "lamp", QString::number(int(lamp))); }
    void OnFinalReportShown(const TEQView& eq, TDateTime now) override { Add(now, "finalshown", eq.ID()); }
    void OnCaptureRequest(const TEQView& eq, int caseBit, TDateTime now) override { Add(now, "capture", QString::number(caseBit)); }
    void OnCaptureSave(const TEQView& eq, const QString& stem, TDateTime now) override { Add(now, "capturesave", stem); }
    void OnSound(const QString& file, TSoundLevel level, TDateTime now) override { Add(now, "sound", file + u' ' + QString::number(level)); }
    void OnSoundStop(TDateTime now) override { Add(now, "soundstop"); }
    // The countdown type is not recorded.
    void OnCountDownStart(const TEQView& eq, int type, TDateTime now) override { Add(now, "cdstart", eq.ID()); }
    void OnCountDownEntry(const TEQView& eq, const TCountDownRec& e, TDateTime now) override
    {
        Add(now, "cdentry", eq.ID() + u' ' + QString::number(e.SWaveTime) + (e.Enabled ? " on" : " off"));
    }
    void OnSpeakInfo(const TEQView& eq, const TSpeakInfoRec& info, TDateTime now) override
    {
        Add(now, "speak", eq.ID() + u' ' + QString::number(info.Ho));
    }
    void OnSpeechAlarmed(const TEQView& eq, TDateTime now) override { Add(now, "speechalarm", eq.ID()); }
    void OnCountDownCancel(const TEQView& eq, TDateTime now) override { Add(now, "cdcancel", eq.ID()); }
    void OnCountDownStop(const TEQView& eq, TDateTime now) override { Add(now, "cdstop", eq.ID()); }
    void OnCountDownEnd(const TEQView& eq, TDateTime now) override
    {
        Add(now, "cdend", eq.ID());
        // The cdend line is added before the throw, so it appears in Lines even though the call
        // fails.
        if (ThrowInCountDownEnd)
            throw std::runtime_error("speech thread stuck");
    }
    void OnProgram(const QString& cmd, TSoundLevel level, TDateTime now) override { Add(now, "program", cmd + u' ' + QString::number(level)); }
    void OnEventsActive(bool active, TDateTime now) override { Add(now, "active", active ? "1" : "0"); }
    void OnAddonJob(const TAddonManagerRec& job, TDateTime now) override { Add(now, "addon", QString::number(job.JobType)); }
    void OnEEWSourceStart(const TEQView& eq, TDateTime now) override { Add(now, "eewstart", eq.ID()); }
    void OnEEWSourceStop(const TEQView& eq, TDateTime now) override { Add(now, "eewstop", eq.ID()); }
    void OnHistoryLine(const QString& line, TDateTime now) override { Add(now, "history", line); }
    void OnHistoryRec(const THistoryRec& rec, TDateTime now) override { Add(now, "historyrec", rec.ID); }
};

// Runs every moment something is due up to and including `until`.
inline void RunUntil(TEQCtrl& ctrl, TDateTime until)
{
    // The step cap makes RunUntil throw rather than hang when NextDue keeps reporting moments
    // inside the horizon, e.g. if a Tick never advances it.
    for (int guard = 0; guard < 100000; ++guard) {
        const TDateTime due = ctrl.NextDue();
        // A NextDue of 0 means nothing is scheduled. The comparison is in milliseconds, so work
        // due exactly at until still runs.
        if (due == 0 || DateTimeToMSecs(due) > DateTimeToMSecs(until))
            return;
        // Ticks at the due moment itself, not at until, so callbacks record the time each step was
        // scheduled for.
        ctrl.Tick(due);
    }
    throw std::runtime_error("the engine never settles");
}

// Hands a report over at `seconds` and takes it in at once.
inline void Feed(TEQCtrl& ctrl, const TSokuhoRec& r, double seconds)
{
    // Work due at or before the report's moment runs first, so the report arrives after it.
    RunUntil(ctrl, At(seconds));
    ctrl.OnReport(r, At(seconds));
    // A Tick at the same moment follows, so whatever the report triggers is recorded with the
    // report's own time.
    ctrl.Tick(At(seconds));
}

// Two distinct event IDs for tests that need more than one event.
inline const QString kId = QStringLiteral("20110311144640");
inline const QString kId2 = QStringLiteral("20110311144700");

} // namespace eqtest
