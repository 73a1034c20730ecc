#include "alert/tick_thread.h"

#include "core/log.h"

#include <chrono>

TTickThread::~TTickThread() { Stop(); }

void TTickThread::Start(TClock clock, TStep step)
{
    m_running = true;
    m_thread = std::thread([this, clock = std::move(clock), step = std::move(step)] {
        try {
            while (!m_stop.Requested() && step(clock()))
                m_stop.SleepFor(1);
        } catch (const std::exception& e) {
            LogError(QStringLiteral("TTickThread.Execute"), QString::fromUtf8(e.what()));
        }
        m_running = false;
    });
}

void TTickThread::Stop()
{
    m_stop.Request();
    if (!m_thread.joinable())
        return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (m_running && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (m_running)
        LogError(QStringLiteral("TTickThread.Stop"), QStringLiteral("the thread did not end within 2 s"));
    m_thread.join();
}
