#pragma once
// The receiver that stands in for the main display in seismora-cli: it takes the reports
// the watcher queues and prints one JSON line per event.

#include "warning/sokuho_queue.h"

#include <QObject>

namespace cli {

class TReportPrinter : public QObject {
public:
    enum class TDrain { OnePerMessage, Whole };
    TReportPrinter(TSokuhoChannel& channel, TDrain drain, bool withQueuedAt)
        : m_channel(channel), m_drain(drain), m_withQueuedAt(withQueuedAt) {}

protected:
    bool event(QEvent* e) override;

private:
    void Print(const TQueuedSokuho& item);

    TSokuhoChannel& m_channel;
    const TDrain m_drain;
    const bool m_withQueuedAt;
};

} // namespace cli
