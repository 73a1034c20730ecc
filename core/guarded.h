#pragma once
// Small building blocks for values and threads shared between threads.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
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

// A worker thread joined with a time-out. Stop asks the body to end (through the stop
// signal it is given) and waits for it up to the time-out; a body still stuck then (a read
// hanging on a network file system) is left to end on its own, detached, so the owner never
// freezes. Whatever the body uses must therefore be held by the body itself (shared
// ownership, or values captured by copy), never borrowed from the owner.
class TWorkerThread {
public:
    static constexpr int kJoinTimeoutMs = 2000;

    TWorkerThread() = default;
    ~TWorkerThread() { Stop(); }
    TWorkerThread(const TWorkerThread&) = delete;
    TWorkerThread& operator=(const TWorkerThread&) = delete;

    // Starts body in a new thread unless one runs already.
    void Start(std::function<void(TStopSignal& stop)> body)
    {
        if (m_thread.joinable())
            return;
        m_state = std::make_shared<TState>();
        m_thread = std::thread([state = m_state, body = std::move(body)] {
            body(state->Stop);
            {
                std::lock_guard lock(state->Mutex);
                state->Done = true;
            }
            state->Ended.notify_all();
        });
    }
    // True when the thread ended within the time-out (or none ran); false when it was left
    // behind, still running.
    bool Stop(int timeoutMs = kJoinTimeoutMs)
    {
        if (!m_thread.joinable())
            return true;
        m_state->Stop.Request();
        bool done;
        {
            std::unique_lock lock(m_state->Mutex);
            done = m_state->Ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_state->Done; });
        }
        if (done)
            m_thread.join();
        else
            m_thread.detach();
        return done;
    }
    bool Joinable() const { return m_thread.joinable(); }

private:
    struct TState {
        TStopSignal Stop;
        std::mutex Mutex;
        std::condition_variable Ended;
        bool Done = false;
    };
    std::shared_ptr<TState> m_state;
    std::thread m_thread;
};

// An atomic value a worker thread reads and its owner sets, held in shared storage so that a
// worker left behind by TWorkerThread::Stop still reads valid memory.
template <typename T>
class TSharedAtomic {
public:
    explicit TSharedAtomic(T value) : m_value(std::make_shared<std::atomic<T>>(value)) {}
    TSharedAtomic& operator=(T value)
    {
        m_value->store(value);
        return *this;
    }
    T load() const { return m_value->load(); }
    operator T() const { return m_value->load(); }
    // The shared storage, for the worker to hold.
    std::shared_ptr<std::atomic<T>> Share() const { return m_value; }

private:
    std::shared_ptr<std::atomic<T>> m_value;
};

// A worker thread whose body borrows its owner (the owner's members, `this`): Stop asks it to
// end and joins it. The body must end promptly on the stop signal: every wait is on it and
// every HTTP request aborts on it. Declared last in its owner, so the thread has ended before
// the owner's other members go.
class TJoinedThread {
public:
    TJoinedThread() = default;
    ~TJoinedThread() { Stop(); }
    TJoinedThread(const TJoinedThread&) = delete;
    TJoinedThread& operator=(const TJoinedThread&) = delete;

    // Runs body on a new thread unless one runs already.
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
    // True from Start until Stop (also once the body has returned on its own).
    bool Joinable() const { return m_thread.joinable(); }

private:
    TStopSignal m_stop;
    std::thread m_thread;
};
