/*
 * Each data-received message drains queued reports, one or all depending on the drain mode,
 * handing each to the report callback and then returning its record to the channel's pool. Alarm
 * messages only run the alarm callback.
 */
#include "warning/sokuho_receiver.h"

#include "platform/messages.h"

TSokuhoReceiver::TSokuhoReceiver(TSokuhoChannel& channel, std::function<void(const TQueuedSokuho&)> onReport,
                                 std::function<void()> onAlarm, TDrain drain)
    : m_channel(channel), m_onReport(std::move(onReport)), m_onAlarm(std::move(onAlarm)), m_drain(drain)
{
}

void TSokuhoReceiver::Take(TQueuedSokuho& item)
{
    if (m_onReport)
        m_onReport(item);
    // The record goes back to the pool after the callback, so the callback must not keep the item.
    m_channel.SokuhoRecPool.Return(std::move(item.Rec));
}

bool TSokuhoReceiver::event(QEvent* e)
{
    const TMessageEvent* m = TMessageEvent::From(e);
    if (!m)
        return QObject::event(e);
    if (m->Msg() == SimulationMsg::DataReceived) {
        ++DataMessages;
        if (m_drain == TDrain::OnePerMessage) {
            TQueuedSokuho item = m_channel.SokuhoQueue.Pop();
            // An item without a record is skipped and not returned to the pool.
            if (item.Rec)
                Take(item);
        } else {
            for (TQueuedSokuho& item : m_channel.SokuhoQueue.TakeAll())
                Take(item);
        }
    } else if (m->Msg() == SimulationMsg::DataAlarm) {
        if (m_onAlarm)
            m_onAlarm();
    }
    // Message events with other message values are consumed too.
    return true;
}
