/*
 * Turns one power event into a log line and its effects. Handle always formats the line first and
 * then acts by event kind. A display change sets the display flag and may restart self-placement.
 * A suspend, with hibernation handling on, ends the strong-motion and analysis threads through the
 * TPowerTargets callbacks and answers -1. An automatic resume posts restart messages to the NTP,
 * display and analysis windows. Settings are read through a reference on each call, so the handler
 * sees values changed after it was built.
 */
#include "app/power_handler.h"

#include "settings/settings.h"
#include "core/globals.h"
#include "core/log.h"
#include "platform/messages.h"

QString PowerEventName(int event)
{
    switch (event) {
    case PBT_APMQUERYSUSPENDFAILED: return QStringLiteral("PBT_APMQUERYSUSPENDFAILED");
    case PBT_APMSUSPEND: return QStringLiteral("PBT_APMSUSPEND");
    case PBT_APMRESUMECRITICAL: return QStringLiteral("PBT_APMRESUMECRITICAL");
    case PBT_APMRESUMESUSPEND: return QStringLiteral("PBT_APMRESUMESUSPEND");
    case PBT_APMBATTERYLOW: return QStringLiteral("PBT_APMBATTERYLOW");
    case PBT_APMPOWERSTATUSCHANGE: return QStringLiteral("PBT_APMPOWERSTATUSCHANGE");
    case PBT_APMOEMEVENT: return QStringLiteral("PBT_APMOEMEVENT");
    case PBT_APMRESUMEAUTOMATIC: return QStringLiteral("PBT_APMRESUMEAUTOMATIC");
    case PBT_POWERSETTINGCHANGE: return QStringLiteral("PBT_POWERSETTINGCHANGE");
    default: return QStringLiteral("PBT_APMQUERYSUSPEND");
    }
}

QString PowerLogLine(int event, TDateTime now)
{
    return FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss - "), now) + PowerEventName(event);
}

std::vector<int> EventsForSleep(bool suspending)
{
    if (suspending)
        return {PBT_APMSUSPEND};
    // A resume yields two events in this order, so the automatic-resume restarts run before the
    // resume event, which Handle only logs.
    return {PBT_APMRESUMEAUTOMATIC, PBT_APMRESUMESUSPEND};
}

TPowerHandler::TPowerHandler(const TSeismoraSettings& settings, TPowerTargets targets)
    : m_settings(settings), m_targets(std::move(targets))
{
}

TPowerHandler::TResult TPowerHandler::Handle(int event, int data, TDateTime now, bool mainShown)
{
    TResult result;
    result.LogLine = PowerLogLine(event, now);
    try {
        const bool onHibernation = m_settings.PowerManagement.ProcOnHibernation;
        switch (event) {
        case PBT_POWERSETTINGCHANGE: {
            // Any data value other than 1 counts as display off.
            const bool on = data == 1;
            SetDisplayOn(on);
            if (on) {
                if (m_settings.SimulationForm.CheckFormPos && mainShown && m_targets.StartSelfPlacement)
                    m_targets.StartSelfPlacement();
                LogInfo(QStringLiteral("電源管理"), QStringLiteral("ディスプレイ電源ON"));
            } else {
                LogInfo(QStringLiteral("電源管理"), QStringLiteral("ディスプレイ電源OFF"));
            }
            break;
        }
        case PBT_APMSUSPEND:
            if (onHibernation) {
                if (m_targets.KyoshinTerminate)
                    m_targets.KyoshinTerminate();
                if (m_targets.AnalysisTerminate)
                    m_targets.AnalysisTerminate();
                // With hibernation handling off, a suspend is only logged and Answer stays 0.
                result.Answer = -1;
            }
            break;
        case PBT_APMRESUMEAUTOMATIC:
            if (onHibernation) {
                PostMessage(m_targets.NtpWindow, NtpMsg::RestartTimer);
                PostMessage(m_targets.Display, SimulationMsg::RebootKyoshin);
                PostMessage(m_targets.Analysis, AnalysisMsg::RestartMonitor);
            }
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        // An exception ends the handling early, but the log line and any Answer already set are
        // still returned.
        LogError(QStringLiteral("TSeismoraMainForm.PowerBroadcast"), QString::fromLocal8Bit(e.what()));
    }
    return result;
}
