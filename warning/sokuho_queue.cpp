/*
 * Moves filled reports from the watchers to the display. TSokuhoChannel::Offer asks the gate
 * first, then either queues the record stamped with a time or returns it to the pool.
 */
#include "warning/sokuho_queue.h"

void TSokuhoQueue::Push(std::unique_ptr<TSokuhoRec> rec, TDateTime now)
{
    if (!rec)
        return;
    m_items.Push(std::make_unique<TQueuedSokuho>(TQueuedSokuho{std::move(rec), now}));
}

TQueuedSokuho TSokuhoQueue::Pop()
{
    auto item = m_items.Pop();
    return item ? std::move(*item) : TQueuedSokuho{};
}

std::deque<TQueuedSokuho> TSokuhoQueue::TakeAll()
{
    std::deque<TQueuedSokuho> out;
    for (auto& item : m_items.TakeAll())
        out.push_back(std::move(*item));
    return out;
}

bool TReportGate::Admit(const TSokuhoRec& rec)
{
    if (rec.AppType == apKunren || rec.ID.isEmpty())
        return true;
    std::lock_guard lock(m_mutex);
    // The first remembered pair with the same ID and number decides: only the source that passed
    // first passes again, and the memory order is not changed.
    for (const TKey& k : m_seen)
        if (k.Ho == rec.Ho && k.ID == rec.ID)
            return k.Source == rec.AppType;
    if (m_seen.size() >= kRemembered)
        m_seen.pop_front();
    m_seen.push_back({rec.ID, rec.Ho, rec.AppType});
    return true;
}

bool TSokuhoChannel::Offer(std::unique_ptr<TSokuhoRec> rec)
{
    if (!rec)
        return false;
    if (!Gate.Admit(*rec)) {
        SokuhoRecPool.Return(std::move(rec));
        return false;
    }
    SokuhoQueue.Push(std::move(rec));
    return true;
}
