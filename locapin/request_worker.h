#pragma once
// One thread that sends the program's requests to the outside services, one after another,
// so the window never waits for the network. The GUI thread hands it requests; each answer
// goes into the done queue and a message tells the receiver to take it (platform/message).
// The destructor aborts the request in progress and joins the thread.

#include "core/locked_queue.h"
#include "platform/http.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

struct TServiceRequest {
    int Kind = 0;       // the caller's own tag
    uint64_t Id = 0;    // the caller's own number
    QString Url;
};

struct TServiceAnswer {
    int Kind = 0;
    uint64_t Id = 0;
    QString Url;
    THttpResult Result;
};

class TRequestWorker {
public:
    // Answers are announced to receiver with msg; receiver must outlive the worker.
    TRequestWorker(QObject* receiver, uint32_t msg, int timeoutMs);
    ~TRequestWorker();
    TRequestWorker(const TRequestWorker&) = delete;
    TRequestWorker& operator=(const TRequestWorker&) = delete;

    void Submit(TServiceRequest request);
    // Every answer that arrived, in order.
    std::deque<std::unique_ptr<TServiceAnswer>> TakeAnswers() { return m_answers.TakeAll(); }
    // Requests still waiting or in progress.
    int Pending() const { return m_pending.load(); }

private:
    void Run();

    QObject* m_receiver;
    uint32_t m_msg;
    int m_timeoutMs;
    std::mutex m_mutex; // guards m_requests and m_stopRequested
    std::condition_variable m_wake;
    std::deque<TServiceRequest> m_requests;
    bool m_stopRequested = false;
    std::atomic<bool> m_abort{false};
    std::atomic<int> m_pending{0};
    TLockedQueue<TServiceAnswer> m_answers;
    std::thread m_thread; // last: it ends before the members it uses go
};
