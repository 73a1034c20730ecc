#include "cli/report_receiver.h"

#include "cli/command.h"
#include "platform/messages.h"
#include "warning/report_json.h"

namespace cli {

void TReportPrinter::Print(const TQueuedSokuho& item)
{
    QByteArray line = "{\"event\": \"report\", ";
    if (m_withQueuedAt)
        line += "\"queued_at\": " + JsonTime(item.QueuedAt) + ", ";
    line += "\"report\": " + SokuhoRecToJson(*item.Rec) + "}";
    Out(line);
}

bool TReportPrinter::event(QEvent* e)
{
    const TMessageEvent* m = TMessageEvent::From(e);
    if (!m)
        return QObject::event(e);
    if (m->Msg() == SimulationMsg::DataReceived) {
        if (m_drain == TDrain::OnePerMessage) {
            TQueuedSokuho item = m_channel.SokuhoQueue.Pop();
            if (item.Rec) {
                Print(item);
                m_channel.SokuhoRecPool.Return(std::move(item.Rec));
            }
        } else {
            for (TQueuedSokuho& item : m_channel.SokuhoQueue.TakeAll()) {
                Print(item);
                m_channel.SokuhoRecPool.Return(std::move(item.Rec));
            }
        }
    } else if (m->Msg() == SimulationMsg::DataAlarm) {
        QByteArray line = "{\"event\": \"alarm\"";
        if (m_withQueuedAt)
            line += ", \"queued_at\": " + JsonTime(CorrectedNow());
        Out(line + "}");
    }
    return true;
}

} // namespace cli
