#pragma once
// The road from the log watchers to the main display: filled reports wait in the
// received-report queue, and spare records wait in the pool. Both are owned by the main
// display and shared with every watcher; each is a TLockedQueue (one lock per list, held for
// one append or removal).

#include "core/locked_queue.h"
#include "core/records.h"

#include <deque>
#include <memory>

struct TQueuedSokuho {
    std::unique_ptr<TSokuhoRec> Rec;
    TDateTime QueuedAt = 0; // corrected time when the watcher queued it
};

// The received-report queue: a TLockedQueue of reports stamped with the time they were queued.
class TSokuhoQueue {
public:
    // QueuedAt is now (CorrectedNow when not given).
    void Push(std::unique_ptr<TSokuhoRec> rec) { Push(std::move(rec), CorrectedNow()); }
    void Push(std::unique_ptr<TSokuhoRec> rec, TDateTime now);
    TQueuedSokuho Pop(); // Rec is none when the queue is empty
    std::deque<TQueuedSokuho> TakeAll();
    std::size_t Count() const { return m_items.Count(); }

private:
    TLockedQueue<TQueuedSokuho> m_items;
};

// Reports of the same event and report number from two sources (a client's log and the
// monitor's early-warning answers) are taken once: the first to arrive. Repeats from one
// source are that source's own business and pass; training reports always pass. Remembers
// the last kRemembered (ID, Ho) pairs.
class TReportGate {
public:
    static constexpr std::size_t kRemembered = 512;
    // False when another source already passed the same (ID, Ho).
    bool Admit(const TSokuhoRec& rec);

private:
    struct TKey {
        QString ID;
        int32_t Ho = 0;
        TAppType Source = apNone;
    };
    std::mutex m_mutex;
    std::deque<TKey> m_seen;
};

struct TSokuhoChannel {
    static constexpr std::size_t kPoolSize = 16;
    TRecordPool<TSokuhoRec> SokuhoRecPool{kPoolSize};
    TSokuhoQueue SokuhoQueue;
    TReportGate Gate;

    // Queues rec unless another source already queued its (ID, Ho); false when it was
    // refused (the record goes back to the pool).
    bool Offer(std::unique_ptr<TSokuhoRec> rec);
};
