#pragma once
// The road from the log watchers to the main display: filled reports wait in the
// received-report queue, and spare records wait in the pool. Both are owned by the main
// display and shared with every watcher; each is a locked list (one lock per list, held for
// one append or removal).

#include "core/locked_queue.h"
#include "core/records.h"

#include <deque>
#include <memory>
#include <mutex>
#include <utility>

struct TQueuedSokuho {
    std::unique_ptr<TSokuhoRec> Rec;
    TDateTime QueuedAt = 0; // corrected time when the watcher queued it
};

class TSokuhoQueue {
public:
    // QueuedAt is now (CorrectedNow when not given).
    void Push(std::unique_ptr<TSokuhoRec> rec) { Push(std::move(rec), CorrectedNow()); }
    void Push(std::unique_ptr<TSokuhoRec> rec, TDateTime now);
    TQueuedSokuho Pop(); // Rec is none when the queue is empty
    std::deque<TQueuedSokuho> TakeAll();
    std::size_t Count() const;

private:
    mutable std::mutex m_mutex;
    std::deque<TQueuedSokuho> m_items;
};

struct TSokuhoChannel {
    static constexpr std::size_t kPoolSize = 16;
    TRecordPool<TSokuhoRec> SokuhoRecPool{kPoolSize};
    TSokuhoQueue SokuhoQueue;
};
