/*
 * Runs THttpClient GETs on one thread, in the order they were submitted. Submit queues a request
 * under m_mutex and wakes Run. Run takes one request, fetches it, pushes the answer into m_answers
 * and posts m_msg to the receiver, which collects the answers with TakeAnswers. The destructor
 * sets the stop flag and the client's abort flag, then joins.
 */
#include "locapin/request_worker.h"

#include "platform/message.h"

TRequestWorker::TRequestWorker(QObject* receiver, uint32_t msg, int timeoutMs)
    : m_receiver(receiver), m_msg(msg), m_timeoutMs(timeoutMs)
{
    m_thread = std::thread([this] { Run(); });
}

TRequestWorker::~TRequestWorker()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopRequested = true;
    }
    m_abort = true;
    m_wake.notify_all();
    m_thread.join();
}

void TRequestWorker::Submit(TServiceRequest request)
{
    ++m_pending;
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(std::move(request));
    }
    m_wake.notify_all();
}

void TRequestWorker::Run()
{
    THttpClient http;
    http.SetConnectTimeout(m_timeoutMs);
    http.SetReadTimeout(m_timeoutMs);
    http.SetAbortFlag(&m_abort);
    http.SetUserAgent("Locapin");
    for (;;) {
        TServiceRequest request;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopRequested || !m_requests.empty(); });
            // Stop is checked before the queue, so requests still queued at destruction are never
            // sent.
            if (m_stopRequested)
                return;
            request = std::move(m_requests.front());
            m_requests.pop_front();
        }
        auto answer = std::make_unique<TServiceAnswer>();
        answer->Kind = request.Kind;
        answer->Id = request.Id;
        answer->Url = request.Url;
        answer->Result = http.Get(request.Url);
        // Pushed before the message is posted, so the answer is already there when the receiver
        // reacts.
        m_answers.Push(std::move(answer));
        --m_pending;
        PostMessage(m_receiver, m_msg);
    }
}
