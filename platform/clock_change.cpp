/*
 * Wraps a Linux timerfd so that a setting of the real-time clock wakes the owner's event loop. The
 * constructor creates and arms the fd and a notifier calls Readable; Readable drains the fd,
 * re-arms it and emits Changed only when the read failed with ECANCELED. If creating or arming
 * fails, m_fd stays -1 and nothing is watched.
 */
#include "platform/clock_change.h"

#include <QSocketNotifier>

#ifdef __linux__
#include <cerrno>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>
#endif

TClockChangeWatcher::TClockChangeWatcher(QObject* parent) : QObject(parent)
{
#ifdef __linux__
    m_fd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd < 0)
        return;
    if (!Arm()) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TClockChangeWatcher::Readable);
#endif
}

TClockChangeWatcher::~TClockChangeWatcher()
{
#ifdef __linux__
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
#endif
}

bool TClockChangeWatcher::Arm()
{
#ifdef __linux__
    // An expiry far in the future: the fd only wakes when the clock is set.
    itimerspec when{};
    when.it_value.tv_sec = INT32_MAX;
    return ::timerfd_settime(m_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when, nullptr) == 0;
#else
    return false;
#endif
}

void TClockChangeWatcher::Readable()
{
#ifdef __linux__
    uint64_t expirations = 0;
    const ssize_t n = ::read(m_fd, &expirations, sizeof expirations);
    const bool cancelled = n < 0 && errno == ECANCELED;
    // Re-armed on every wake-up, whether or not the clock changed.
    Arm();
    if (cancelled)
        emit Changed();
#endif
}
