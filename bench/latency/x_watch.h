#pragma once
// Watches an X display's top-level windows from a thread of its own: every window mapped on
// the root window and every window reparented away from it (a tray host embedding an icon),
// with the steady-clock moment the event was read, the window's class and size.

#include <chrono>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct xcb_connection_t;

class TXWatch {
public:
    using Clock = std::chrono::steady_clock;
    enum class TKind { Mapped, Reparented };
    struct TEvent {
        Clock::time_point At;
        TKind Kind = TKind::Mapped;
        uint32_t Window = 0;
        std::string Class; // WM_CLASS as "instance class"
        int Width = 0;
        int Height = 0;
    };

    // Connects to the display (e.g. ":93"); Ok() is false when it cannot.
    explicit TXWatch(const std::string& display);
    ~TXWatch();
    TXWatch(const TXWatch&) = delete;
    TXWatch& operator=(const TXWatch&) = delete;

    bool Ok() const { return m_connection != nullptr; }

    // The first event after `after` that matches, waiting up to `timeout` for it.
    std::optional<TEvent> WaitFor(Clock::time_point after, const std::function<bool(const TEvent&)>& match,
                                  std::chrono::milliseconds timeout) const;

    // Maps a small window of its own and returns the moment its map request was sent; its
    // MapNotify arrives as any other (class "seismora-bench").
    Clock::time_point MapOwnWindow();

private:
    void Run();

    std::string m_display;
    xcb_connection_t* m_connection = nullptr;
    uint32_t m_root = 0;
    mutable std::mutex m_mutex;
    std::vector<TEvent> m_events;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
