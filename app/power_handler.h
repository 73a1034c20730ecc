#pragma once
// What the program does on a power event: a line in the power log of the "電源管理" page,
// then, when "PC休止の前後で処理する" is on, the strong-motion threads are ended before a
// suspend and restarted after an automatic resume (by posted messages to the windows, which
// wait their own reboot times); a display power change sets the display-is-on flag.
//
// Events keep the numbers of the power broadcasts the program was first written for; the
// session's D-Bus signals are mapped onto them (EventsForSleep, EventForDisplay).

#include "core/datetime.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

class TSeismoraSettings;

enum TPowerEvent : int {
    PBT_APMQUERYSUSPEND = 0,
    PBT_APMQUERYSUSPENDFAILED = 2,
    PBT_APMSUSPEND = 4,
    PBT_APMRESUMECRITICAL = 6,
    PBT_APMRESUMESUSPEND = 7,
    PBT_APMBATTERYLOW = 9,
    PBT_APMPOWERSTATUSCHANGE = 10,
    PBT_APMOEMEVENT = 11,
    PBT_APMRESUMEAUTOMATIC = 18,
    PBT_POWERSETTINGCHANGE = 0x8013,
};

// The event's name in the power log; "PBT_APMQUERYSUSPEND" for any value not in the list.
QString PowerEventName(int event);
// "yyyy/mm/dd hh:nn:ss - NAME" on the corrected clock.
QString PowerLogLine(int event, TDateTime now);

// logind's PrepareForSleep(true) is a suspend; (false) an automatic resume followed by the
// resume the user sees.
std::vector<int> EventsForSleep(bool suspending);

// The windows a power event acts on; any of them may be missing.
struct TPowerTargets {
    std::function<void()> KyoshinTerminate;   // the main display's strong-motion threads
    std::function<void()> AnalysisTerminate;  // the analysis window's monitor threads
    std::function<void()> StartSelfPlacement; // the main display's self-placement timer
    QPointer<QObject> NtpWindow;
    QPointer<QObject> Display;
    QPointer<QObject> Analysis;
};

class TPowerHandler {
public:
    struct TResult {
        QString LogLine;
        int Answer = 0; // -1 for a suspend that was handled
    };

    TPowerHandler(const TSeismoraSettings& settings, TPowerTargets targets);
    void SetTargets(TPowerTargets targets) { m_targets = std::move(targets); }

    // data: for PBT_POWERSETTINGCHANGE, 1 when the display is on. mainShown: whether the main
    // window has been shown.
    TResult Handle(int event, int data, TDateTime now, bool mainShown);

private:
    const TSeismoraSettings& m_settings;
    TPowerTargets m_targets;
};
