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
