#pragma once
// The receiving end of the log watchers' messages, as the main display handles them:
// WM_USER+5 takes the reports waiting in the received-report queue (all of them, or one per
// message), WM_USER+7 is a warning display line. Each report is handed to OnReport and then
// goes back to the pool. Lives on the thread whose event loop delivers the messages.

#include "warning/sokuho_queue.h"

#include <QObject>
#include <functional>

class TSokuhoReceiver : public QObject {
public:
    enum class TDrain { Whole, OnePerMessage };
    TSokuhoReceiver(TSokuhoChannel& channel, std::function<void(const TQueuedSokuho&)> onReport,
                    std::function<void()> onAlarm, TDrain drain = TDrain::Whole);

    int DataMessages = 0; // WM_USER+5 messages received

protected:
    bool event(QEvent* e) override;

private:
    void Take(TQueuedSokuho& item);

    TSokuhoChannel& m_channel;
    const std::function<void(const TQueuedSokuho&)> m_onReport;
    const std::function<void()> m_onAlarm;
    const TDrain m_drain;
};
