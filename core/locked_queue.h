#pragma once
// A first-in-first-out list of owned records under its own lock. The producer gives up
// ownership when it appends; whoever takes a record owns it. The lock is held for one
// append or one removal only, never across other work.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

template <typename T>
class TLockedQueue {
public:
    void Push(std::unique_ptr<T> item)
    {
        if (!item)
            return;
        std::lock_guard lock(m_mutex);
        m_items.push_back(std::move(item));
    }
    // The first item, or none when the queue is empty.
    std::unique_ptr<T> Pop()
    {
        std::lock_guard lock(m_mutex);
        if (m_items.empty())
            return nullptr;
        auto item = std::move(m_items.front());
        m_items.pop_front();
        return item;
    }
    // Everything queued, in order, in one removal.
    std::deque<std::unique_ptr<T>> TakeAll()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_items, {});
    }
    std::size_t Count() const
    {
        std::lock_guard lock(m_mutex);
        return m_items.size();
    }
    void Clear()
    {
        std::deque<std::unique_ptr<T>> gone;
        {
            std::lock_guard lock(m_mutex);
            gone.swap(m_items);
        }
    }

private:
    mutable std::mutex m_mutex;
    std::deque<std::unique_ptr<T>> m_items;
};

// A pool of pre-made records: it hands out a record cleared to its default state and
// makes a new one when it is empty, so a burst never loses data.
template <typename T>
class TRecordPool {
public:
    explicit TRecordPool(std::size_t initial = 0)
    {
        for (std::size_t i = 0; i < initial; ++i)
            m_free.Push(std::make_unique<T>());
    }
    std::unique_ptr<T> Take()
    {
        auto rec = m_free.Pop();
        if (!rec)
            return std::make_unique<T>();
        *rec = T{};
        return rec;
    }
    void Return(std::unique_ptr<T> rec) { m_free.Push(std::move(rec)); }
    std::size_t Count() const { return m_free.Count(); }

private:
    TLockedQueue<T> m_free;
};
