/*
 * Answers SNTP requests over UDP on the loopback interface from one worker thread. Start binds a
 * port chosen by the kernel and starts Run. Run polls, reads a request, holds it for the delay and
 * sends a 48-byte reply from the offset clock. Stop sets the flag, joins the thread and closes the
 * socket. Offset, delay and silence are atomics read for each request, so changes made from
 * another thread apply to the next one.
 */
#include "standins/sntp/sntp_server.h"

#include "monitor/sntp_client.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void WriteBE64(uint8_t* p, uint64_t v)
{
    // Most significant byte first, the byte order of NTP time stamps.
    for (int i = 7; i >= 0; --i) {
        p[i] = uint8_t(v & 0xFF);
        v >>= 8;
    }
}

} // namespace

TSntpServer::TSntpServer(int64_t offsetMs, int delayMs) : m_offsetMs(offsetMs), m_delayMs(delayMs) {}

TSntpServer::~TSntpServer()
{
    Stop();
}

bool TSntpServer::Start(QString* error)
{
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (error)
            *error = QStringLiteral("cannot listen on 127.0.0.1 (UDP): %1").arg(QString::fromLocal8Bit(strerror(errno)));
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
        return false;
    }
    m_port = ntohs(addr.sin_port);
    m_stop.store(false);
    m_thread = std::thread([this] { Run(); });
    return true;
}

void TSntpServer::Stop()
{
    // Joins before closing so Run never polls a closed descriptor; a second call finds nothing to
    // join or close.
    m_stop.store(true);
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

void TSntpServer::Run()
{
    while (!m_stop.load()) {
        pollfd pfd{m_fd, POLLIN, 0};
        // The 50 ms timeout bounds how long Stop waits for the loop to see the flag.
        if (poll(&pfd, 1, 50) <= 0)
            continue;
        std::array<uint8_t, 512> request{};
        sockaddr_storage from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = recvfrom(m_fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        // Taken before the delay, so the delay shows as the gap between the receive and transmit
        // stamps.
        const int64_t received = SystemUnixMs() + m_offsetMs.load();
        // Drops packets shorter than the 48-byte header, any mode other than client (3), and every
        // request while silent.
        if (n < 48 || (request[0] & 7) != 3 || m_silent.load())
            continue;
        // Sleeps in steps of at most 10 ms so Stop can cut it short: 25 ms sleeps 10, 10 and 5.
        for (int left = m_delayMs.load(); left > 0 && !m_stop.load(); left -= 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 10)));
        std::array<uint8_t, 48> reply{};
        const int version = (request[0] >> 3) & 7;
        reply[0] = uint8_t((0 << 6) | (version << 3) | 4); // no leap warning, server
        reply[1] = 2;                                       // stratum
        reply[2] = request[2];                              // poll interval
        reply[3] = 0xEC;                                    // precision about 2^-20 s
        std::memcpy(reply.data() + 12, "LOCL", 4);          // reference identifier
        std::memcpy(reply.data() + 24, request.data() + 40, 8); // originate = the request's transmit
        WriteBE64(reply.data() + 16, UnixMsToNtp(received - 1000)); // reference time
        WriteBE64(reply.data() + 32, UnixMsToNtp(received));
        WriteBE64(reply.data() + 40, UnixMsToNtp(SystemUnixMs() + m_offsetMs.load()));
        sendto(m_fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
        ++m_answered;
    }
}
