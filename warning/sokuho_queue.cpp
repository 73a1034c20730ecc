#include "warning/sokuho_queue.h"

void TSokuhoQueue::Push(std::unique_ptr<TSokuhoRec> rec, TDateTime now)
{
    if (!rec)
        return;
    TQueuedSokuho item{std::move(rec), now};
    std::lock_guard lock(m_mutex);
    m_items.push_back(std::move(item));
}

TQueuedSokuho TSokuhoQueue::Pop()
{
    std::lock_guard lock(m_mutex);
    if (m_items.empty())
        return {};
    TQueuedSokuho item = std::move(m_items.front());
    m_items.pop_front();
    return item;
}

std::deque<TQueuedSokuho> TSokuhoQueue::TakeAll()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_items, {});
}

std::size_t TSokuhoQueue::Count() const
{
    std::lock_guard lock(m_mutex);
    return m_items.size();
}
