#pragma once
// The SNTP stand-in: a time server on 127.0.0.1 (UDP, port chosen at start) whose clock is
// the system clock plus a chosen offset, answering every request after a chosen delay.
// It answers as a stratum-2 server (mode 4, version of the request), copying the request's
// transmit time stamp as the originate time stamp; the receive time stamp is taken when the
// request arrives and the transmit time stamp when the answer leaves, as a real server does.

#include <QString>
#include <atomic>
#include <cstdint>
#include <thread>

class TSntpServer {
public:
    TSntpServer(int64_t offsetMs = 0, int delayMs = 0);
    ~TSntpServer();
    TSntpServer(const TSntpServer&) = delete;
    TSntpServer& operator=(const TSntpServer&) = delete;

    // False with a message when the socket cannot be bound.
    bool Start(QString* error = nullptr);
    void Stop();

    int Port() const { return m_port; }
    int Answered() const { return m_answered.load(); }
    void SetOffsetMs(int64_t offsetMs) { m_offsetMs.store(offsetMs); }
    void SetDelayMs(int delayMs) { m_delayMs.store(delayMs); }
    // Silent: requests are read and dropped (a server that does not answer).
    void SetSilent(bool silent) { m_silent.store(silent); }

private:
    void Run();

    std::atomic<int64_t> m_offsetMs;
    std::atomic<int> m_delayMs;
    std::atomic<bool> m_silent{false};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_answered{0};
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
};
