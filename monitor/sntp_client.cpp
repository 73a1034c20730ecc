/*
 * Asks one SNTP server for the clock offset. QuerySntp resolves the host through Resolve, sends a
 * single 48-byte request over a connected UDP socket, and waits for the reply that echoes its
 * transmit stamp. UnixMsToNtp and NtpToUnixMs convert between NTP time stamps and Unix
 * milliseconds. The name lookup and the reply wait each get their own timeoutMs, so a call can
 * take about twice that; both end early when *abort turns true.
 */
#include "monitor/sntp_client.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <array>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int64_t kNtpToUnixSeconds = 2208988800LL; // 1900-01-01 to 1970-01-01

// Reads eight bytes as a big-endian number, the byte order of NTP time stamps; WriteBE64 writes
// the same order.
uint64_t ReadBE64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

void WriteBE64(uint8_t* p, uint64_t v)
{
    for (int i = 7; i >= 0; --i) {
        p[i] = uint8_t(v & 0xFF);
        v >>= 8;
    }
}

class TSocket {
public:
    // Owns the descriptor and closes it when QuerySntp returns by any path; a negative value from
    // a failed socket call is not closed.
    explicit TSocket(int fd) : m_fd(fd) {}
    ~TSocket()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

// A reply counts only when its family, port and address match the server's; any family other than
// IPv4 and IPv6 never matches.
bool SameAddress(const sockaddr_storage& a, const sockaddr* b)
{
    if (a.ss_family != b->sa_family)
        return false;
    if (a.ss_family == AF_INET) {
        const auto* x = reinterpret_cast<const sockaddr_in*>(&a);
        const auto* y = reinterpret_cast<const sockaddr_in*>(b);
        return x->sin_port == y->sin_port && x->sin_addr.s_addr == y->sin_addr.s_addr;
    }
    if (a.ss_family == AF_INET6) {
        const auto* x = reinterpret_cast<const sockaddr_in6*>(&a);
        const auto* y = reinterpret_cast<const sockaddr_in6*>(b);
        return x->sin6_port == y->sin6_port && std::memcmp(&x->sin6_addr, &y->sin6_addr, sizeof x->sin6_addr) == 0;
    }
    return false;
}

std::mutex g_resolverMutex;
// SetSntpResolverForTesting replaces this; Resolve copies it under the mutex, so a change during a
// lookup does not affect that lookup.
TSntpResolver g_resolver;

// What the resolving thread and the waiting one share; whoever lets go last frees it.
struct TResolution {
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false;
    int Rc = EAI_AGAIN;
    addrinfo* Result = nullptr;
    ~TResolution()
    {
        if (Result)
            freeaddrinfo(Result);
    }
};

// getaddrinfo on a helper thread, waited for at most timeoutMs and until *abort.
int Resolve(const QByteArray& name, const QByteArray& service, const addrinfo& hints, int timeoutMs,
            const std::atomic<bool>* abort, addrinfo** out, QString& why)
{
    // The job is shared with a detached helper thread that may finish after this function has
    // given up; whichever side drops its reference last destroys it, and the destructor frees any
    // result nobody took.
    auto job = std::make_shared<TResolution>();
    TSntpResolver resolver;
    {
        std::lock_guard lock(g_resolverMutex);
        resolver = g_resolver;
    }
    // name, service, hints and resolver are captured by value, so the thread never depends on the
    // caller's frame.
    std::thread([job, name, service, hints, resolver] {
        addrinfo* result = nullptr;
        const int rc = resolver ? resolver(name.constData(), service.constData(), &hints, &result)
                                : getaddrinfo(name.constData(), service.constData(), &hints, &result);
        std::lock_guard lock(job->Mutex);
        job->Rc = rc;
        job->Result = result;
        job->Finished = true;
        job->Done.notify_all();
    }).detach();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    std::unique_lock lock(job->Mutex);
    while (!job->Finished) {
        if (abort && abort->load()) {
            why = QStringLiteral("stopped");
            return EAI_AGAIN;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            why = QStringLiteral("the name was not resolved within %1 ms").arg(timeoutMs);
            return EAI_AGAIN;
        }
        // Waking at least every 20 ms lets a stop request or the deadline end the wait while the
        // lookup is still running.
        job->Done.wait_for(lock, std::chrono::milliseconds(20));
    }
    if (job->Rc != 0) {
        why = QString::fromLocal8Bit(gai_strerror(job->Rc));
        return job->Rc;
    }
    *out = job->Result;
    // The address list now belongs to the caller; clearing Result keeps the job's destructor from
    // freeing it.
    job->Result = nullptr;
    return 0;
}

} // namespace

void SetSntpResolverForTesting(TSntpResolver resolver)
{
    std::lock_guard lock(g_resolverMutex);
    g_resolver = std::move(resolver);
}

uint64_t UnixMsToNtp(int64_t unixMs)
{
    // The fraction is ms x 2^32 / 1000, so 500 ms gives 0x80000000, half of the 32-bit range.
    const int64_t seconds = unixMs / 1000 + kNtpToUnixSeconds;
    const int64_t ms = unixMs % 1000;
    return (uint64_t(seconds) << 32) | uint64_t((ms << 32) / 1000);
}

int64_t NtpToUnixMs(uint64_t ntp)
{
    const int64_t seconds = int64_t(ntp >> 32) - kNtpToUnixSeconds;
    // Half a unit is added before the shift so the fraction rounds to the nearest millisecond:
    // 0x80000000 gives 500.
    const int64_t fraction = int64_t(((ntp & 0xFFFFFFFFULL) * 1000 + 0x80000000ULL) >> 32);
    return seconds * 1000 + fraction;
}

int64_t SystemUnixMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

TSntpAnswer QuerySntp(const QString& host, int port, int timeoutMs, const std::atomic<bool>* abort)
{
    TSntpAnswer answer;
    if (host.trimmed().isEmpty() || port <= 0 || port > 65535) {
        answer.Error = QStringLiteral("no server");
        return answer;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const QByteArray name = host.trimmed().toUtf8();
    const QByteArray service = QByteArray::number(port);
    QString why;
    if (const int rc = Resolve(name, service, hints, timeoutMs, abort, &found, why); rc != 0 || !found) {
        answer.Error = QStringLiteral("%1: %2").arg(host, why.isEmpty() ? QStringLiteral("no address") : why);
        return answer;
    }
    const std::unique_ptr<addrinfo, void (*)(addrinfo*)> addresses(found, freeaddrinfo);
    // Only the first address the lookup returned is used.
    const addrinfo* ai = found;
    TSocket sock(socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol));
    if (sock.Fd() < 0) {
        answer.Error = QStringLiteral("socket: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return answer;
    }

    std::array<uint8_t, 48> request{};
    request[0] = (0 << 6) | (4 << 3) | 3; // no leap warning, version 4, client
    const int64_t t1 = SystemUnixMs();
    // The clock gives milliseconds; the bits below one (22 of the 32-bit fraction) are
    // random, so an answer cannot be forged by guessing the stamp it must echo.
    const uint64_t sent = UnixMsToNtp(t1) + (QRandomGenerator::system()->generate() & 0x3FFFFFu);
    answer.TransmitStamp = sent;
    WriteBE64(request.data() + 40, sent); // transmit time stamp
    // A connected socket takes answers from that peer only and learns at once when nothing
    // listens there.
    if (connect(sock.Fd(), ai->ai_addr, ai->ai_addrlen) != 0
        || send(sock.Fd(), request.data(), request.size(), 0) != ssize_t(request.size())) {
        answer.Error = QStringLiteral("send to %1: %2").arg(host, QString::fromLocal8Bit(strerror(errno)));
        return answer;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The reply deadline starts only after the request is sent; each poll waits at most 20 ms,
        // so abort is checked at least that often.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            answer.Error = QStringLiteral("%1: no answer within %2 ms").arg(host).arg(timeoutMs);
            return answer;
        }
        if (abort && abort->load()) {
            answer.Error = QStringLiteral("%1: stopped").arg(host);
            return answer;
        }
        pollfd pfd{sock.Fd(), POLLIN, 0};
        const int ready = poll(&pfd, 1, int(std::min<int64_t>(left, 20)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        std::array<uint8_t, 512> reply{};
        sockaddr_storage from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = recvfrom(sock.Fd(), reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        const int64_t t4 = SystemUnixMs();
        if (n < 0) {
            answer.Error = QStringLiteral("%1: %2").arg(host, QString::fromLocal8Bit(strerror(errno)));
            return answer; // e.g. nothing listens there (ICMP port unreachable)
        }
        // Bytes 24..31 of a reply echo the request's transmit stamp; a packet that is too short,
        // comes from elsewhere or carries another stamp is ignored, and the wait goes on until the
        // deadline.
        if (n < 48 || !SameAddress(from, ai->ai_addr) || ReadBE64(reply.data() + 24) != sent)
            continue; // not the answer to this request
        const int leap = reply[0] >> 6;
        const int mode = reply[0] & 7;
        const int stratum = reply[1];
        const uint64_t received = ReadBE64(reply.data() + 32);
        const uint64_t transmitted = ReadBE64(reply.data() + 40);
        // Mode 4 is a server reply, the stratum must be 1..15, and leap 3 marks an unsynchronised
        // server; a matching but unusable answer ends the query instead of waiting for another.
        if (mode != 4 || stratum < 1 || stratum > 15 || leap == 3 || transmitted == 0 || received == 0) {
            answer.Error = QStringLiteral("%1: unusable answer (mode %2, stratum %3, leap %4)").arg(host).arg(mode).arg(stratum).arg(leap);
            return answer;
        }
        const int64_t t2 = NtpToUnixMs(received);
        const int64_t t3 = NtpToUnixMs(transmitted);
        // Server minus local: ((t2 - t1) + (t3 - t4)) / 2; the offset kept is local minus server.
        const int64_t serverAhead2 = (t2 - t1) + (t3 - t4);
        // Example: t1 1000, t2 1600, t3 1610 and t4 1050 give serverAhead2 1160 and OffsetMs -580;
        // odd sums are halved with the half rounded away from zero.
        answer.OffsetMs = -(serverAhead2 >= 0 ? (serverAhead2 + 1) / 2 : -((-serverAhead2 + 1) / 2));
        // The server's own hold time, t3 - t2, is taken out of the local round trip: 50 - 10 = 40
        // ms in the example above.
        answer.RoundTripMs = (t4 - t1) - (t3 - t2);
        answer.Ok = true;
        return answer;
    }
}
