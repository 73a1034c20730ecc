/*
 * Prints each report and each alarm the TSokuhoReceiver base hands over as one JSON line on
 * standard output. The constructor binds both callbacks to this object. With withQueuedAt, a
 * report carries the time it was queued, while an alarm carries the corrected current time at
 * printing.
 */
#include "cli/report_receiver.h"

#include "cli/command.h"
#include "warning/report_json.h"

namespace cli {

TReportPrinter::TReportPrinter(TSokuhoChannel& channel, TDrain drain, bool withQueuedAt)
    : TSokuhoReceiver(
          channel, [this](const TQueuedSokuho& item) { Print(item); }, [this] { PrintAlarm(); }, drain),
      m_withQueuedAt(withQueuedAt)
{
}

void TReportPrinter::Print(const TQueuedSokuho& item)
{
    QByteArray line = "{\"event\": \"report\", ";
    if (m_withQueuedAt)
        line += "\"queued_at\": " + JsonTime(item.QueuedAt) + ", ";
    line += "\"report\": " + SokuhoRecToJson(*item.Rec) + "}";
    Out(line);
}

void TReportPrinter::PrintAlarm()
{
    QByteArray line = "{\"event\": \"alarm\"";
    if (m_withQueuedAt)
        line += ", \"queued_at\": " + JsonTime(CorrectedNow());
    Out(line + "}");
}

} // namespace cli
