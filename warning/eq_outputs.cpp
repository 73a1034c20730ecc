/*
 * Holds the out-of-line parts of the engine's output types: the pop-up reason names, removal from
 * the observer list, and the history logger.
 */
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
    // Every copy of o is removed, not just the first.
    m_list.erase(std::remove(m_list.begin(), m_list.end(), o), m_list.end());
}

void TEqHistoryLog::OnHistoryLine(const QString& line, TDateTime)
{
    LogHistory(line);
}
