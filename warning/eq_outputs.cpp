#include "warning/eq_outputs.h"

#include "core/log.h"

#include <algorithm>

const char* PopupReasonName(TPopupReason reason)
{
    switch (reason) {
    case TPopupReason::Magnitude: return "magnitude";
    case TPopupReason::Shindo: return "shindo";
    case TPopupReason::Warning: return "warning";
    }
    return "";
}

void TEqObserverList::Remove(IEqObserver* o)
{
    m_list.erase(std::remove(m_list.begin(), m_list.end(), o), m_list.end());
}

void TEqObserverList::OnReport(const TSokuhoRec& rec, TDateTime now)
{
    for (IEqObserver* o : m_list)
        o->OnReport(rec, now);
}

void TEqObserverList::OnEventOpen(const TEQView& eq, TDateTime now)
{
    for (IEqObserver* o : m_list)
        o->OnEventOpen(eq, now);
}

void TEqObserverList::OnReportTaken(const TEQView& eq, const TSokuhoRec& rec, int row, TDateTime now)
{
    for (IEqObserver* o : m_list)
        o->OnReportTaken(eq, rec, row, now);
}

void TEqObserverList::OnEventCanceled(const TEQView& eq, TDateTime now)
{
    for (IEqObserver* o : m_list)
        o->OnEventCanceled(eq, now);
}

void TEqObserverList::OnEventFinal(const TEQView& eq, TDateTime now)
{
    for (IEqObserver* o : m_list)
        o->OnEventFinal(eq, now);
}

void TEqObserverList::OnCloseCount(const TEQView& eq, TDateTime now)
{
    for (IEqObserver* o : m_list)
        o->OnCloseCount(eq, now);
}

void TEqObserverList::OnEventFree(const TEQView& eq, TDateTime now)
{
    for (IEqObserver* o : m_list)
        o->OnEventFree(eq, now);
}

void TEqObserverList::OnAllFree(TDateTime now)
{
    for (IEqObserver* o : m_list)
        o->OnAllFree(now);
}

void TEqObserverList::OnKunrenEnd(TDateTime now)
{
    for (IEqObserver* o : m_list)
        o->OnKunrenEnd(now);
}

void TEqObserverList::OnPopup(const TEQView& eq, TPopupReason reason, TDateTime now)
{
    for (IEqObserver* o : m_list)
        o->OnPopup(eq, reason, now);
}

void TEqObserverList::OnLamp(const TEQView& eq, TEqLamp lamp, TDateTime now)
{
    for (IEqObserver* o : m_list)
        o->OnLamp(eq, lamp, now);
}

void TEqObserverList::OnFinalReportShown(const TEQView& eq, TDateTime now)
{
    for (IEqObserver* o : m_list)
        o->OnFinalReportShown(eq, now);
}

void TEqObserverList::OnEpiCenterPx(const TEQView& eq, TPos px, TDateTime now)
{
    for (IEqObserver* o : m_list)
        o->OnEpiCenterPx(eq, px, now);
}

void TEqObserverList::OnMotionCapture(const TEQView& eq, TDateTime now)
{
    for (IEqObserver* o : m_list)
        o->OnMotionCapture(eq, now);
}

void TEqObserverList::OnCaptureRequest(const TEQView& eq, int caseBit, TDateTime now)
{
    for (IEqObserver* o : m_list)
        o->OnCaptureRequest(eq, caseBit, now);
}

void TEqObserverList::OnCaptureSave(const TEQView& eq, const QString& fileStem, TDateTime now)
{
    for (IEqObserver* o : m_list)
        o->OnCaptureSave(eq, fileStem, now);
}

void TEqObserverList::OnSound(const QString& file, TSoundLevel level, TDateTime now)
{
    for (IEqObserver* o : m_list)
        o->OnSound(file, level, now);
}

void TEqObserverList::OnSoundStop(TDateTime now)
{
    for (IEqObserver* o : m_list)
        o->OnSoundStop(now);
}

void TEqObserverList::OnCountDownStart(const TEQView& eq, int type, TDateTime now)
{
    for (IEqObserver* o : m_list)
        o->OnCountDownStart(eq, type, now);
}

void TEqObserverList::OnCountDownEntry(const TEQView& eq, const TCountDownRec& entry, TDateTime now)
{
    for (IEqObserver* o : m_list)
        o->OnCountDownEntry(eq, entry, now);
}

void TEqObserverList::OnSpeakInfo(const TEQView& eq, const TSpeakInfoRec& info, TDateTime now)
{
    for (IEqObserver* o : m_list)
        o->OnSpeakInfo(eq, info, now);
}

void TEqObserverList::OnSpeechEpicenterCode(const TEQView& eq, int code, TDateTime now)
{
    for (IEqObserver* o : m_list)
        o->OnSpeechEpicenterCode(eq, code, now);
}

void TEqObserverList::OnSpeechAlarmed(const TEQView& eq, TDateTime now)
{
    for (IEqObserver* o : m_list)
        o->OnSpeechAlarmed(eq, now);
}

void TEqObserverList::OnCountDownCancel(const TEQView& eq, TDateTime now)
{
    for (IEqObserver* o : m_list)
        o->OnCountDownCancel(eq, now);
}

void TEqObserverList::OnCountDownStop(const TEQView& eq, TDateTime now)
{
    for (IEqObserver* o : m_list)
        o->OnCountDownStop(eq, now);
}

void TEqObserverList::OnCountDownEnd(const TEQView& eq, TDateTime now)
{
    for (IEqObserver* o : m_list)
        o->OnCountDownEnd(eq, now);
}

void TEqObserverList::OnProgram(const QString& commandText, TSoundLevel level, TDateTime now)
{
    for (IEqObserver* o : m_list)
        o->OnProgram(commandText, level, now);
}

void TEqObserverList::OnEventsActive(bool active, TDateTime now)
{
    for (IEqObserver* o : m_list)
        o->OnEventsActive(active, now);
}

void TEqObserverList::OnAddonJob(const TAddonManagerRec& job, TDateTime now)
{
    for (IEqObserver* o : m_list)
        o->OnAddonJob(job, now);
}

void TEqObserverList::OnEEWSourceStart(const TEQView& eq, TDateTime now)
{
    for (IEqObserver* o : m_list)
        o->OnEEWSourceStart(eq, now);
}

void TEqObserverList::OnEEWSourceStop(const TEQView& eq, TDateTime now)
{
    for (IEqObserver* o : m_list)
        o->OnEEWSourceStop(eq, now);
}

void TEqObserverList::OnHistoryLine(const QString& line, TDateTime now)
{
    for (IEqObserver* o : m_list)
        o->OnHistoryLine(line, now);
}

void TEqObserverList::OnHistoryRec(const THistoryRec& rec, TDateTime now)
{
    for (IEqObserver* o : m_list)
        o->OnHistoryRec(rec, now);
}

void TEqHistoryLog::OnHistoryLine(const QString& line, TDateTime)
{
    LogHistory(line);
}
