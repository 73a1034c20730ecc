#pragma once
// Small building blocks for values and threads shared between threads.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A value any thread may read or replace; each access copies under a lock held only for the
// copy. For lists that must never be seen half rebuilt, hold a
// std::shared_ptr<const List> and publish a whole new list.
template <typename T>
class TGuarded {
public:
    TGuarded() = default;
    explicit TGuarded(T value) : m_value(std::move(value)) {}
    T Get() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    void Set(T value)
    {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};

// The stop request of a worker thread: the owner asks, the worker sleeps between its steps
// with SleepFor and so notices the request at once.
class TStopSignal {
public:
    void Request()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
    }
    void Reset() { m_stop = false; }
    bool Requested() const { return m_stop.load(); }
    // The request as a flag others can poll (e.g. an HTTP client's abort flag).
    const std::atomic<bool>& Flag() const { return m_stop; }
    // Sleeps up to ms milliseconds; false when a stop was requested.
    bool SleepFor(int ms)
    {
        std::unique_lock lock(m_mutex);
        return !m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop.load(); });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_stop{false};
};

// A worker thread and its stop signal: Start runs the body on a new thread (unless one runs),
// Stop asks it to end and joins it. The body sleeps with Signal().SleepFor between its steps.
// Declared last in its owner, so the thread has ended before the owner's other members go.
class TWorkerThread {
public:
    TWorkerThread() = default;
    ~TWorkerThread() { Stop(); }
    TWorkerThread(const TWorkerThread&) = delete;
    TWorkerThread& operator=(const TWorkerThread&) = delete;

    void Start(std::function<void()> body)
    {
        if (m_thread.joinable())
            return;
        m_stop.Reset();
        m_thread = std::thread(std::move(body));
    }
    void Stop()
    {
        m_stop.Request();
        if (m_thread.joinable())
            m_thread.join();
    }
    TStopSignal& Signal() { return m_stop; }

private:
    TStopSignal m_stop;
    std::thread m_thread;
};
