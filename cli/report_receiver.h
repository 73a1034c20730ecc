#pragma once
// The receiver that stands in for the main display in seismora-cli: it takes the reports
// the watcher queues and prints one JSON line per event.

#include "warning/sokuho_receiver.h"

namespace cli {

class TReportPrinter : public TSokuhoReceiver {
public:
    using TDrain = TSokuhoReceiver::TDrain;
    TReportPrinter(TSokuhoChannel& channel, TDrain drain, bool withQueuedAt);

private:
    void Print(const TQueuedSokuho& item);
    void PrintAlarm();

    const bool m_withQueuedAt;
};

} // namespace cli
