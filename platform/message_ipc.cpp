/*
 * Carries private messages between programs of one user over Unix stream sockets. A receiving
 * program registers a caption through TMessageServer, which binds a socket named by the caption's
 * SHA-256 inside a per-user folder closed to others. PostMessage and FindWindow connect to that
 * same path. Each message travels as a fixed-size little-endian frame. The server accepts
 * connections, checks that the peer is the same user, decodes whole frames and reposts each one as
 * a local message to its receiver. Problems are logged and reported through Dropped once a pump is
 * done.
 */
#include "platform/message_ipc.h"

#include "core/log.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLockFile>
#include <QSocketNotifier>
#include <QtEndian>

#include <atomic>
#include <utility>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// How long registration waits for another program registering the same caption.
constexpr int kRegisterLockMs = 2000;

// A socket descriptor closed when it goes out of scope.
class TFd {
public:
    // Release hands the descriptor on; otherwise every early return closes it.
    explicit TFd(int fd = -1) : m_fd(fd) {}
    ~TFd() { Reset(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return m_fd; }
    int Release() { return std::exchange(m_fd, -1); }
    void Reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// The address of a socket path; false when the path does not fit.
bool MakeAddress(const QString& path, sockaddr_un& addr)
{
    const QByteArray native = QFile::encodeName(path);
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // At least one byte must stay free for the terminating zero that memset left, so a path as
    // long as sun_path is refused.
    if (native.isEmpty() || native.size() >= qsizetype(sizeof addr.sun_path))
        return false;
    std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
    return true;
}

// A connected client socket with send and connect bounded by the time-out, or -1.
int ConnectTo(const QString& path, int timeoutMs)
{
    sockaddr_un addr;
    if (!MakeAddress(path, addr))
        return -1;
    TFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.Get() < 0)
        return -1;
    // Example: 1500 ms gives {1, 500000}.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    int rc;
    // A connect interrupted by a signal is retried.
    do
        rc = ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    while (rc != 0 && errno == EINTR);
    return rc == 0 ? fd.Release() : -1;
}

bool SendAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. The loop covers
        // partial sends, and 0 counts as failure, so the loop cannot spin.
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// True when the peer of a connected Unix socket runs as this process's user.
bool PeerIsSameUser(int fd)
{
#ifdef SO_PEERCRED
    // SO_PEERCRED where the system has it, otherwise getpeereid; both compare against the
    // effective user id.
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred
        && cred.uid == ::geteuid();
#else
    uid_t uid;
    gid_t gid;
    return ::getpeereid(fd, &uid, &gid) == 0 && uid == ::geteuid();
#endif
}

// Makes the folder (mode 0700) or checks the one there: a real folder owned by us, closed
// to others.
bool EnsurePrivateFolder(const QByteArray& path, QString& why)
{
    // An existing path is accepted here and checked below.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        why = QStringLiteral("cannot create: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat st;
    // lstat does not follow links, so a symbolic link in the folder's place fails the folder test.
    if (::lstat(path.constData(), &st) != 0) {
        why = QStringLiteral("cannot inspect: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = QStringLiteral("not a folder");
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        why = QStringLiteral("owned by another user");
        return false;
    }
    // chmod runs only when group or other bits are set; for example, 0755 & 0077 = 0055, so the
    // mode becomes 0700.
    if ((st.st_mode & 0077) != 0 && ::chmod(path.constData(), 0700) != 0) {
        why = QStringLiteral("cannot close it to others");
        return false;
    }
    return true;
}

} // namespace

QByteArray EncodeMessageFrame(const TMessageFrame& frame)
{
    // Magic at offset 0, Msg at 4, WParam at 8 and LParam at 16, all little-endian, so the layout
    // does not depend on the host.
    QByteArray bytes(kMessageFrameSize, '\0');
    char* p = bytes.data();
    qToLittleEndian<uint32_t>(kMessageFrameMagic, p);
    qToLittleEndian<uint32_t>(frame.Msg, p + 4);
    qToLittleEndian<int64_t>(frame.WParam, p + 8);
    qToLittleEndian<int64_t>(frame.LParam, p + 16);
    return bytes;
}

std::optional<TMessageFrame> DecodeMessageFrame(QByteArrayView bytes)
{
    // Wrong size, wrong magic and non-private numbers are all refused, so every decoded frame can
    // be posted locally.
    if (bytes.size() != kMessageFrameSize)
        return std::nullopt;
    const char* p = bytes.data();
    if (qFromLittleEndian<uint32_t>(p) != kMessageFrameMagic)
        return std::nullopt;
    TMessageFrame frame;
    frame.Msg = qFromLittleEndian<uint32_t>(p + 4);
    frame.WParam = qFromLittleEndian<int64_t>(p + 8);
    frame.LParam = qFromLittleEndian<int64_t>(p + 16);
    if (!IsPrivateMessage(frame.Msg))
        return std::nullopt;
    return frame;
}

QString MessageRuntimeFolder()
{
    // Only the first failure in the process is logged; exchange makes that hold across threads.
    static std::atomic<bool> loggedOnce{false};
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    // XDG_RUNTIME_DIR is used only when it is absolute; otherwise a /tmp folder suffixed with the
    // user id keeps users apart.
    const QByteArray path = xdg.startsWith('/') ? xdg + "/seismora-msg"
                                                : "/tmp/seismora-msg-" + QByteArray::number(::geteuid());
    QString why;
    if (!EnsurePrivateFolder(path, why)) {
        if (!loggedOnce.exchange(true))
            LogError(QStringLiteral("MessageRuntimeFolder"), QString::fromLocal8Bit(path) + QStringLiteral(": ") + why);
        return {};
    }
    return QFile::decodeName(path);
}

QString MessageSocketPath(QStringView caption)
{
    const QString folder = MessageRuntimeFolder();
    if (folder.isEmpty())
        return {};
    // 32 hex characters give a fixed-length name whatever the caption's length, which keeps the
    // path short enough for sun_path. The same caption maps to the same path in every program.
    const QByteArray hash = QCryptographicHash::hash(caption.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return folder + QStringLiteral("/w-") + QString::fromLatin1(hash);
}

bool FindWindow(QStringView caption)
{
    const QString path = MessageSocketPath(caption);
    if (path.isEmpty())
        return false;
    // A successful connect alone shows a listener; the socket is closed at once.
    TFd fd(ConnectTo(path, TMessageServer::kConnectTimeoutMs));
    return fd.Get() >= 0;
}

bool PostMessage(QStringView caption, uint32_t msg, int64_t wParam, int64_t lParam)
{
    if (!IsPrivateMessage(msg))
        return false;
    const QString path = MessageSocketPath(caption);
    if (path.isEmpty())
        return false;
    TFd fd(ConnectTo(path, TMessageServer::kConnectTimeoutMs));
    // Each message uses its own connection, closed after one frame.
    return fd.Get() >= 0 && SendAll(fd.Get(), EncodeMessageFrame({msg, wParam, lParam}));
}

// ---------------------------------------------------------------------------------------

struct TMessageServer::TConnection {
    int Fd = -1;
    // Bytes of an incomplete frame, kept between reads.
    QByteArray Pending;
    QSocketNotifier* Notifier = nullptr;
};

// The receiver is also the parent, so the server is destroyed with it.
TMessageServer::TMessageServer(QObject* receiver) : QObject(receiver), m_receiver(receiver) {}

TMessageServer::~TMessageServer()
{
    Unregister();
}

bool TMessageServer::Register(QStringView caption)
{
    // A server holds at most one registration at a time.
    Unregister();
    const QString path = MessageSocketPath(caption);
    sockaddr_un addr;
    if (path.isEmpty() || !MakeAddress(path, addr)) {
        LogError(QStringLiteral("TMessageServer.Register"), QStringLiteral("no socket for ") + caption.toString());
        return false;
    }
    // One program at a time decides whether the socket there is live or stale.
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(kRegisterLockMs)) {
        LogError(QStringLiteral("TMessageServer.Register"), QStringLiteral("busy: ") + caption.toString());
        return false;
    }
    // A connection that succeeds means a live server; a refused one means a stale file or none.
    if (TFd probe(ConnectTo(path, kConnectTimeoutMs)); probe.Get() >= 0) {
        LogError(QStringLiteral("TMessageServer.Register"), QStringLiteral("already registered: ") + caption.toString());
        return false;
    }
    // Non-blocking, so AcceptAll stops on EAGAIN instead of waiting.
    TFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.Get() < 0)
        return false;
    ::unlink(addr.sun_path); // a stale socket of a program that ended without unregistering
    struct stat st;
    // The device and inode of the new socket file are recorded so Unregister can recognise it.
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0
        || ::listen(fd.Get(), SOMAXCONN) != 0 || ::stat(addr.sun_path, &st) != 0) {
        LogError(QStringLiteral("TMessageServer.Register"),
                 caption.toString() + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    m_listenFd = fd.Release();
    m_path = path;
    m_caption = caption.toString();
    m_listenNotifier = new QSocketNotifier(m_listenFd, QSocketNotifier::Read, this);
    connect(m_listenNotifier, &QSocketNotifier::activated, this, &TMessageServer::Pump);
    return true;
}

void TMessageServer::Unregister()
{
    // Open connections are closed even when no socket is registered.
    for (auto& c : m_connections) {
        delete c->Notifier;
        ::close(c->Fd);
    }
    m_connections.clear();
    if (m_listenFd < 0)
        return;
    delete m_listenNotifier;
    m_listenNotifier = nullptr;
    ::close(m_listenFd);
    m_listenFd = -1;
    // Remove the socket only while it is still ours, not one a later program put there.
    const QByteArray native = QFile::encodeName(m_path);
    struct stat st;
    if (::lstat(native.constData(), &st) == 0 && uint64_t(st.st_dev) == m_dev && uint64_t(st.st_ino) == m_ino)
        ::unlink(native.constData());
    m_path.clear();
    m_caption.clear();
}

// Takes every waiting connection, then reads every connection in the order they came: a
// sender writes its frame before it opens its next connection, so its frames stay in order.
void TMessageServer::Pump()
{
    // Each pump reports only its own drops.
    m_dropped.clear();
    AcceptAll();
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        TConnection& c = **it;
        if (ReadFrames(c)) {
            ++it;
            continue;
        }
        // This may run inside the notifier's own signal: let it go later.
        c.Notifier->setEnabled(false);
        c.Notifier->deleteLater();
        ::close(c.Fd);
        it = m_connections.erase(it);
    }
    // Told last: a slot may unregister or even delete this server.
    const QStringList dropped = std::exchange(m_dropped, {});
    // After each signal, the guard shows whether a slot deleted the server.
    const QPointer<TMessageServer> self(this);
    for (const QString& reason : dropped) {
        if (!self)
            return;
        emit Dropped(reason);
    }
}

void TMessageServer::AcceptAll()
{
    while (m_listenFd >= 0) {
        // accept4 sets both flags on the new socket in one call.
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // EAGAIN: none left (anything else: try again on the next wake-up)
        }
        // Connections from another user are closed and reported through Drop.
        if (!PeerIsSameUser(fd)) {
            ::close(fd);
            Drop(QStringLiteral("peer of another user refused"));
            continue;
        }
        auto c = std::make_unique<TConnection>();
        c->Fd = fd;
        c->Notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(c->Notifier, &QSocketNotifier::activated, this, &TMessageServer::Pump);
        m_connections.push_back(std::move(c));
    }
}

bool TMessageServer::ReadFrames(TConnection& c)
{
    // Room for 16 frames per recv.
    char buffer[16 * kMessageFrameSize];
    for (;;) {
        const ssize_t n = ::recv(c.Fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        // 0 means the peer closed the connection. A sender that wrote whole frames leaves Pending
        // empty, so nothing is dropped; any leftover is a cut frame. Returning false makes Pump
        // close the connection.
        if (n <= 0) {
            if (!c.Pending.isEmpty())
                Drop(QStringLiteral("short frame of %1 bytes").arg(c.Pending.size()));
            return false;
        }
        c.Pending.append(buffer, n);
        qsizetype used = 0;
        // Example: with 2.5 frames' worth pending, two frames are decoded, used reaches two frame
        // sizes, and the half frame stays for the next read.
        for (; c.Pending.size() - used >= kMessageFrameSize; used += kMessageFrameSize) {
            const auto frame = DecodeMessageFrame(QByteArrayView(c.Pending).sliced(used, kMessageFrameSize));
            // One bad frame ends the connection; frames decoded before it in the same read have
            // already been posted.
            if (!frame) {
                Drop(QStringLiteral("malformed frame"));
                return false;
            }
            ::PostMessage(m_receiver.data(), frame->Msg, frame->WParam, frame->LParam);
        }
        c.Pending.remove(0, used);
    }
}

// Logged at once; the signal waits until Pump has finished.
void TMessageServer::Drop(const QString& reason)
{
    LogError(QStringLiteral("TMessageServer.Drop"), m_caption + QStringLiteral(": ") + reason);
    m_dropped << reason;
}
