/*
 * Relays the listed signals to the Qt event loop. Handle writes each signal number as one byte
 * into one end of a static socket pair. A socket notifier on the other end wakes ReadPending,
 * which emits Received.
 */
#include "platform/signal_handler.h"

#include "core/log.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

int TSignalHandler::s_fds[2] = {-1, -1};

TSignalHandler::TSignalHandler(std::initializer_list<int> signalNumbers, QObject* parent) : QObject(parent), m_signals(signalNumbers)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_fds) != 0) {
        LogError(QStringLiteral("TSignalHandler"), QStringLiteral("socketpair: ") + QString::fromLocal8Bit(strerror(errno)));
        return;
    }
    ::fcntl(s_fds[0], F_SETFL, O_NONBLOCK);
    ::fcntl(s_fds[1], F_SETFL, O_NONBLOCK);
    m_notifier = new QSocketNotifier(s_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TSignalHandler::ReadPending);

    struct sigaction sa {};
    // SA_RESTART makes system calls cut short by the signal resume instead of failing with EINTR.
    sa.sa_handler = &TSignalHandler::Handle;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : m_signals)
        ::sigaction(sig, &sa, nullptr);
}

TSignalHandler::~TSignalHandler()
{
    // Default handling is restored before the sockets close, so a late signal never reaches a
    // closed descriptor.
    for (int sig : m_signals)
        ::signal(sig, SIG_DFL);
    delete m_notifier;
    for (int& fd : s_fds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void TSignalHandler::Handle(int signalNumber)
{
    // Only async-signal-safe calls here.
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(signalNumber);
    if (s_fds[0] >= 0)
        [[maybe_unused]] auto n = ::write(s_fds[0], &b, 1);
    errno = saved;
}

void TSignalHandler::ReadPending()
{
    unsigned char b = 0;
    // The socket is non-blocking, so this drains every queued byte: several signals arriving
    // before one notification each emit Received.
    while (::read(s_fds[1], &b, 1) == 1)
        emit Received(b);
}
