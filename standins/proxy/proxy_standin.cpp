#include "standins/proxy/proxy_standin.h"

#include <QByteArray>
#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Each poll waits this long, so a raised stop flag is seen within about 50 ms. Idle counters grow
// by this amount per empty poll, so 30000 / 50 = 600 quiet polls drop a connection.
constexpr int kSliceMs = 50;         // how often waiting threads look at the stop flag
constexpr int kIdleLimitMs = 30000;  // a silent connection is dropped after this
// A head that reaches this size without its blank line ends the read, and the client is closed
// unanswered.
constexpr size_t kMaxHead = 64 * 1024;

std::string Lower(std::string s)
{
    // Casting through unsigned char keeps tolower defined for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Strips spaces and tabs at the front, and spaces, tabs and CR at the back; an all-blank string
// gives an empty one, e.g. " Basic x\r" gives "Basic x".
std::string Trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t");
    const auto e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

bool SendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; partial sends
        // loop, and an empty buffer returns true at once.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool SendAll(int fd, const std::string& s) { return SendAll(fd, s.data(), s.size()); }

// Tries each resolved address in turn and keeps the first that connects; -1 when resolution fails
// or none connect, otherwise the caller owns the socket.
int ConnectTo(const std::string& host, const std::string& port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0)
        return -1;
    int fd = -1;
    for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(list);
    return fd;
}

// Splits "host:port" or "[v6]:port"; the port defaults to defaultPort.
void SplitHostPort(const std::string& authority, const std::string& defaultPort, std::string& host, std::string& port)
{
    port = defaultPort;
    // "[::1]:8080" gives host "::1" and port "8080"; without a closing bracket the rest of the
    // string becomes the host.
    if (!authority.empty() && authority[0] == '[') {
        const auto close = authority.find(']');
        host = authority.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        if (close != std::string::npos && close + 1 < authority.size() && authority[close + 1] == ':')
            port = authority.substr(close + 2);
        return;
    }
    // "example.org:8080" gives host "example.org" and port "8080"; with no colon substr takes the
    // whole string and the default port stays.
    const auto colon = authority.rfind(':');
    host = authority.substr(0, colon);
    if (colon != std::string::npos)
        port = authority.substr(colon + 1);
}

// Passes bytes both ways until the target closes, the client has closed and the target
// has finished, the stop flag is raised or both sides stay silent too long.
void Tunnel(int client, int target, const std::atomic<bool>& stop)
{
    bool clientOpen = true;
    int idleMs = 0;
    char buffer[16384];
    while (!stop && idleMs < kIdleLimitMs) {
        // Once the client has half-closed, its socket is polled for no events, so only the target
        // is read.
        pollfd fds[2] = {{client, short(clientOpen ? POLLIN : 0), 0}, {target, POLLIN, 0}};
        const int ready = ::poll(fds, 2, kSliceMs);
        if (ready < 0)
            return;
        if (ready == 0) {
            idleMs += kSliceMs;
            continue;
        }
        // Any event restarts the idle count, so the limit counts only unbroken silence on both
        // sides.
        idleMs = 0;
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            // The target is read first; its close or error ends the whole tunnel.
            const ssize_t n = ::recv(target, buffer, sizeof buffer, 0);
            if (n <= 0 || !SendAll(client, buffer, size_t(n)))
                return;
        }
        if (clientOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                // Passes the client's end of input on to the target while still reading the
                // target's reply.
                clientOpen = false;
                ::shutdown(target, SHUT_WR);
            } else if (!SendAll(target, buffer, size_t(n))) {
                return;
            }
        }
    }
}

// All three fixed answers carry Connection: close, and each caller closes the client after
// sending.
const char kRefusal[] = "HTTP/1.1 407 Proxy Authentication Required\r\n"
                        "Proxy-Authenticate: Basic realm=\"proxy\"\r\n"
                        "Content-Length: 0\r\nConnection: close\r\n\r\n";
const char kBadGateway[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const char kBadRequest[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

} // namespace

TProxyStandIn::TProxyStandIn(std::string username, std::string password)
{
    if (!username.empty()) {
        // With "u" and "p" the expected value is "Basic dTpw"; an empty username leaves
        // m_expectedAuth empty, which turns checking off.
        const QByteArray credentials = QByteArray::fromStdString(username + ':' + password);
        m_expectedAuth = "Basic " + credentials.toBase64().toStdString();
    }
}

TProxyStandIn::~TProxyStandIn()
{
    // A second Stop finds nothing to join and the listening socket already -1.
    Stop();
}

bool TProxyStandIn::Start()
{
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_listen < 0)
        return false;
    const int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The port stays zero, so the kernel picks a free one and getsockname reads it back into addr.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listen, 64) != 0
        || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(m_listen);
        m_listen = -1;
        return false;
    }
    m_port = ntohs(addr.sin_port);
    // Cleared before the accept thread starts, so Start after Stop listens again.
    m_stop = false;
    m_acceptThread = std::thread(&TProxyStandIn::AcceptLoop, this);
    return true;
}

void TProxyStandIn::Stop()
{
    m_stop = true;
    // Joining the accept thread first means no connection can be added after the list is taken.
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::list<TConnection> connections;
    {
        std::lock_guard lock(m_mutex);
        // The list is swapped out and joined without the lock, since connection threads take
        // m_mutex to set m_lastTarget and would otherwise block against this join.
        connections.swap(m_connections);
    }
    for (TConnection& c : connections)
        c.Thread.join();
    // The listening socket closes only after the accept thread that polls it has ended.
    if (m_listen >= 0)
        ::close(m_listen);
    m_listen = -1;
}

std::string TProxyStandIn::LastTarget() const
{
    std::lock_guard lock(m_mutex);
    return m_lastTarget;
}

void TProxyStandIn::AcceptLoop()
{
    while (!m_stop) {
        pollfd pfd{m_listen, POLLIN, 0};
        if (::poll(&pfd, 1, kSliceMs) <= 0)
            continue;
        const int client = ::accept(m_listen, nullptr, nullptr);
        if (client < 0)
            continue;
        std::lock_guard lock(m_mutex);
        // Finished connections are reaped at each accept. std::list keeps element addresses fixed,
        // so the pointer given to a running thread survives these removals.
        m_connections.remove_if([](TConnection& c) {
            if (!c.Done)
                return false;
            c.Thread.join();
            return true;
        });
        TConnection& connection = m_connections.emplace_back();
        connection.Thread = std::thread(&TProxyStandIn::ServeAndMark, this, client, &connection);
    }
}

void TProxyStandIn::ServeAndMark(int client, TConnection* connection)
{
    Serve(client);
    // Set after Serve has closed both sockets; the thread is then joined by a later accept or by
    // Stop.
    connection->Done = true;
}

bool TProxyStandIn::Authorized(const std::string& head) const
{
    if (m_expectedAuth.empty())
        return true;
    // Skips the request line; the first Proxy-Authorization header decides, with its name matched
    // in any case and its trimmed value compared exactly.
    size_t pos = head.find("\r\n");
    while (pos != std::string::npos && pos + 2 < head.size()) {
        const size_t end = head.find("\r\n", pos + 2);
        const std::string line = head.substr(pos + 2, end - pos - 2);
        const auto colon = line.find(':');
        if (colon != std::string::npos && Lower(Trim(line.substr(0, colon))) == "proxy-authorization")
            return Trim(line.substr(colon + 1)) == m_expectedAuth;
        pos = end;
    }
    return false;
}

void TProxyStandIn::Serve(int client)
{
    // The request head, up to the empty line; what follows it belongs to the body.
    std::string buffer;
    size_t headEnd = std::string::npos;
    int idleMs = 0;
    char chunk[4096];
    // Reads until the blank line, the size or idle limit, stop, an error or the client's close.
    while (!m_stop && headEnd == std::string::npos && buffer.size() < kMaxHead && idleMs < kIdleLimitMs) {
        pollfd pfd{client, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, kSliceMs);
        if (ready == 0) {
            idleMs += kSliceMs;
            continue;
        }
        // A poll error is handled like a closed connection.
        const ssize_t n = ready > 0 ? ::recv(client, chunk, sizeof chunk, 0) : -1;
        if (n <= 0)
            break;
        buffer.append(chunk, size_t(n));
        headEnd = buffer.find("\r\n\r\n");
    }
    if (headEnd == std::string::npos) {
        ::close(client);
        return;
    }
    // Keeping the final CR LF lets every header line scan find a terminator.
    const std::string head = buffer.substr(0, headEnd + 2); // keeps the last line's CR LF
    // Bytes read past the head, such as a body start or TLS data, are sent upstream before
    // tunnelling.
    const std::string rest = buffer.substr(headEnd + 4);

    const std::string requestLine = head.substr(0, head.find("\r\n"));
    const auto sp1 = requestLine.find(' ');
    const auto sp2 = requestLine.rfind(' ');
    if (sp1 == std::string::npos || sp2 <= sp1) {
        SendAll(client, kBadRequest);
        ::close(client);
        return;
    }
    const std::string method = requestLine.substr(0, sp1);
    const std::string target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string version = requestLine.substr(sp2 + 1);

    // Authentication is checked before any upstream connection is made.
    if (!Authorized(head)) {
        ++m_refused;
        SendAll(client, kRefusal);
        ::close(client);
        return;
    }

    std::string host, port, forwardHead;
    if (method == "CONNECT") {
        SplitHostPort(target, "443", host, port);
    } else {
        const std::string scheme = "http://";
        if (Lower(target.substr(0, scheme.size())) != scheme) {
            SendAll(client, kBadRequest);
            ::close(client);
            return;
        }
        const auto slash = target.find('/', scheme.size());
        SplitHostPort(target.substr(scheme.size(), slash - scheme.size()), "80", host, port);
        const std::string path = slash == std::string::npos ? "/" : target.substr(slash);
        forwardHead = method + ' ' + path + ' ' + version + "\r\n";
        // Copies the headers but drops proxy and hop-by-hop ones; the added Connection: close
        // makes the origin close after one response, which ends the tunnel.
        size_t pos = requestLine.size() + 2;
        while (pos < head.size()) {
            const size_t end = head.find("\r\n", pos);
            const std::string line = head.substr(pos, end - pos);
            const std::string name = Lower(Trim(line.substr(0, line.find(':'))));
            if (name != "proxy-authorization" && name != "proxy-connection" && name != "connection"
                && name != "keep-alive")
                forwardHead += line + "\r\n";
            pos = end + 2;
        }
        forwardHead += "Connection: close\r\n\r\n";
    }

    const int upstream = ConnectTo(host, port);
    // A failed resolve or connect answers 502 and is not counted as forwarded.
    if (upstream < 0) {
        SendAll(client, kBadGateway);
        ::close(client);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_lastTarget = target;
    }
    ++m_forwarded;
    // A CONNECT client is told the tunnel is open and sends raw bytes next; other requests send
    // the rewritten head upstream.
    const bool sent = method == "CONNECT" ? SendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n")
                                          : SendAll(upstream, forwardHead);
    if (sent && SendAll(upstream, rest))
        Tunnel(client, upstream, m_stop);
    ::close(upstream);
    ::close(client);
}
