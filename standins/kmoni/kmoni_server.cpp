#include "standins/kmoni/kmoni_server.h"

#include "core/ini_file.h"
#include "core/wall_time.h"
#include "standins/common/loopback_http.h"
#include "standins/kmoni/kmoni_eew.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <httplib.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <list>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Size of each site's request thread pool. A Slow site holds one of these threads for SlowMs per
// request.
constexpr int kThreadsPerSite = 12;
// Once the log reaches this many entries, Log drops the oldest half, so the log never exceeds this
// size.
constexpr std::size_t kLogLimit = 200000;

struct TFaultName {
    TKmoniFault Fault;
    const char* Name;
};
// Read both ways by KmoniFaultName and ParseKmoniFault. Each fault appears once, so either lookup
// has one answer.
constexpr TFaultName kFaultNames[] = {
    {TKmoniFault::None, "none"},           {TKmoniFault::NotFound, "404"},
    {TKmoniFault::Slow, "slow"},           {TKmoniFault::Reset, "reset"},
    {TKmoniFault::ServerError, "500"},     {TKmoniFault::WrongSize, "wrong-size"},
    {TKmoniFault::Tiny, "tiny"},           {TKmoniFault::ManyGrey, "many-grey"},
    {TKmoniFault::Down, "down"},
};

// Only the three picture faults reach the model. Every other fault is acted on in the request
// handler, and its pictures render undamaged.
TPictureFault PictureFaultOf(TKmoniFault fault)
{
    switch (fault) {
    case TKmoniFault::WrongSize: return TPictureFault::WrongSize;
    case TKmoniFault::Tiny: return TPictureFault::Tiny;
    case TKmoniFault::ManyGrey: return TPictureFault::ManyGrey;
    default: return TPictureFault::None;
    }
}

// A fixed value in [0, 1) for (second, site).
double JitterFraction(int64_t second, int site)
{
    // Folds second and site into one 64-bit value as second * 4 + site, then mixes the bits with
    // xor-shift and multiply rounds. The top 53 bits divided by 2^53 give a double in [0, 1).
    // Equal inputs give equal fractions, so a second's publication time is the same on every
    // request.
    uint64_t z = uint64_t(second) * 4u + uint64_t(site) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return double(z >> 11) / double(1ull << 53);
}

// The kind a picture URL name stands for (the first kind of the table with that name).
std::optional<TKyoshinKind> KindOfUrlName(const QString& name)
{
    // The table index is the enum value, so the first matching name wins.
    for (int k = 0; k < KyoshinKindCount; ++k)
        if (name == QLatin1String(KyoshinKindURLNames[std::size_t(k)]))
            return TKyoshinKind(k);
    return std::nullopt;
}

// Set by a handler that resets the connection it serves; read by the connection loop of the
// same thread.
thread_local bool t_resetRequested = false;

// One client connection as the library's request parser reads and writes it. After a reset
// request nothing more is written.
class TConnectionStream : public httplib::Stream {
public:
    // Timeouts are in milliseconds, converted by the caller from the server's second and
    // microsecond settings.
    TConnectionStream(socket_t sock, int readTimeoutMs, int writeTimeoutMs)
        : m_sock(sock), m_readMs(readTimeoutMs), m_writeMs(writeTimeoutMs)
    {
    }
    bool is_readable() const override { return Wait(POLLIN, m_readMs); }
    bool is_writable() const override { return Wait(POLLOUT, m_writeMs); }
    ssize_t read(char* ptr, size_t size) override
    {
        // Returning -1 on a read timeout tells the library's parser the connection has failed.
        if (!is_readable())
            return -1;
        return ::recv(m_sock, ptr, size, 0);
    }
    ssize_t write(const char* ptr, size_t size) override
    {
        if (t_resetRequested)
            return ssize_t(size); // swallowed: the client gets the reset instead
        if (!is_writable())
            return -1;
        // MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE on this send. Start also
        // ignores SIGPIPE for the whole process.
        return ::send(m_sock, ptr, size, MSG_NOSIGNAL);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(::getpeername, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { Address(::getsockname, ip, port); }
    socket_t socket() const override { return m_sock; }

    // poll is retried on EINTR, so a signal does not count as a timeout. Returns true only when
    // the event is ready, and false on timeout or a poll error.
    bool Wait(short events, int ms) const
    {
        pollfd p{m_sock, events, 0};
        int r;
        while ((r = ::poll(&p, 1, ms)) < 0 && errno == EINTR) {
        }
        return r > 0;
    }

private:
    // Handles IPv4 only. When the query fails or the family is not AF_INET, ip and port are left
    // as the caller passed them.
    void Address(int (*query)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const
    {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        if (query(m_sock, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET)
            return;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        ip = text;
        port = ntohs(a.sin_port);
    }

    socket_t m_sock;
    int m_readMs;
    int m_writeMs;
};

// A site's HTTP server. It runs each connection itself (keep-alive loop, close), so that a
// handler can reset the very connection it serves through the connection's own socket.
class TSiteServer : public httplib::Server {
public:
    // The connection of the request being handled in this thread is reset once the handler
    // returns: nothing more is written and it closes with RST.
    static void ResetCurrentConnection() { t_resetRequested = true; }

private:
    // Replaces the library's per-connection routine. The flag is cleared first because pool
    // threads are reused across connections.
    bool process_and_close_socket(socket_t sock) override
    {
        t_resetRequested = false;
        TConnectionStream strm(sock, int(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000),
                               int(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000));
        bool ok = true;
        // Serves at most keep_alive_max_count_ requests. The loop ends on a reset request, an idle
        // keep-alive, a parser failure or a closed connection.
        for (std::size_t left = keep_alive_max_count_; left > 0 && !t_resetRequested; --left) {
            if (!WaitForRequest(strm))
                break;
            bool closed = false;
            // The second argument is true for the last request allowed, so the library answers it
            // as closing the connection.
            ok = process_request(strm, left == 1, closed, nullptr);
            if (!ok || closed)
                break;
        }
        if (t_resetRequested) {
            // SO_LINGER on with a zero timeout makes close drop unsent data and send RST instead
            // of FIN. That is the reset the client sees. Other connections get an orderly
            // shutdown.
            const linger hard{1, 0};
            ::setsockopt(sock, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        } else {
            ::shutdown(sock, SHUT_RDWR);
        }
        // Cleared before close, so nothing carries over to the next connection served by this
        // thread.
        t_resetRequested = false;
        ::close(sock);
        return ok;
    }

    // Waits for the next request of a kept-alive connection; false after the keep-alive time
    // or when the server stops.
    bool WaitForRequest(const TConnectionStream& strm) const
    {
        // Listen sets keep_alive_timeout_sec_ to 1, so an idle kept connection is closed after
        // about a second.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
        // Polling in 50 ms steps lets the loop notice within about 50 ms that the listening socket
        // is gone because the server stopped.
        while (svr_sock_ != INVALID_SOCKET) {
            if (strm.Wait(POLLIN, 50))
                return true;
            if (std::chrono::steady_clock::now() >= end)
                return false;
        }
        return false;
    }
};

} // namespace

QString KmoniFaultName(TKmoniFault fault)
{
    for (const TFaultName& f : kFaultNames)
        if (f.Fault == fault)
            return QString::fromLatin1(f.Name);
    // A value not in the table gives an empty string.
    return QString();
}

std::optional<TKmoniFault> ParseKmoniFault(const QString& name)
{
    // Matching ignores case, so "SLOW" and "Reset" parse. An unknown name gives none.
    for (const TFaultName& f : kFaultNames)
        if (name.compare(QLatin1String(f.Name), Qt::CaseInsensitive) == 0)
            return f.Fault;
    return std::nullopt;
}

// ---- site and answer ----------------------------------------------------------------------

struct TKmoniServer::Site {
    // Position in m_sites. The request handler captures it to find its site.
    int Index = 0;
    // 0 until the first successful Listen. It is kept through Silence, so a site brought back
    // listens on the same port.
    int Port = 0;
    // Seconds added to every second's publication time.
    double Delay = 0;
    // Atomic because handler threads read it without holding m_sitesMutex.
    std::atomic<TKmoniFault> Fault{TKmoniFault::None};
    // Null while the site is silent.
    std::unique_ptr<httplib::Server> Server;
    std::thread Thread;
};

struct TKmoniServer::Answer {
    // The defaults are the "not found" answer. The handler fills in the body "404\n".
    int Status = 404;
    QByteArray Body;
    const char* Type = "text/plain";
};

// Least recently used pictures, keyed by (kind, second, fault).
class TKmoniServer::PictureCache {
public:
    // Version is part of the key, so version-2 and version-3 renderings of one second are cached
    // apart.
    struct Key {
        int Kind;
        int64_t Second;
        int Fault;
        int Version;
        // The defaulted three-way comparison gives the ordering std::map needs.
        auto operator<=>(const Key&) const = default;
    };

    // A CacheSize of 0 still keeps one picture.
    explicit PictureCache(size_t capacity) : m_capacity(std::max<size_t>(capacity, 1)) {}

    std::optional<QByteArray> Find(const Key& key)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_index.find(key);
        if (it == m_index.end())
            return std::nullopt;
        // splice moves the hit to the front without copying, and the iterator stored in m_index
        // stays valid.
        m_order.splice(m_order.begin(), m_order, it->second);
        return it->second->second;
    }

    void Insert(const Key& key, const QByteArray& bytes)
    {
        std::lock_guard lock(m_mutex);
        // An existing key keeps its first bytes and its place in the order.
        if (m_index.count(key))
            return;
        m_order.emplace_front(key, bytes);
        m_index.emplace(key, m_order.begin());
        // After the insert the list may hold one more than capacity. The back entry is the least
        // recently used, and its index entry is erased while the key is still readable.
        if (m_order.size() > m_capacity) {
            m_index.erase(m_order.back().first);
            m_order.pop_back();
        }
    }

private:
    size_t m_capacity;
    std::mutex m_mutex;
    std::list<std::pair<Key, QByteArray>> m_order; // most recent first
    std::map<Key, std::list<std::pair<Key, QByteArray>>::iterator> m_index;
};

// ---- server -------------------------------------------------------------------------------

TKmoniServer::TKmoniServer(TScenario scenario, TKmoniOptions options)
    : m_scenario(std::move(scenario)), m_options(std::move(options))
{
    // The delay list decides the number of sites, so an empty list would leave nothing to serve.
    if (m_options.Delays.empty())
        throw std::runtime_error("the monitor stand-in needs at least one site delay");
    m_model = std::make_unique<const TKmoniModel>(m_scenario, m_options.StationFile);
    MakeSites();
}

TKmoniServer::TKmoniServer(TKmoniRecording recording, int64_t shiftSeconds, TKmoniOptions options)
    : m_options(std::move(options)), m_recording(std::move(recording)), m_shiftSeconds(shiftSeconds)
{
    if (m_options.Delays.empty())
        throw std::runtime_error("the monitor stand-in needs at least one site delay");
    // m_model stays null in replay, and Route never reaches the model because m_recording is set.
    if (!QFileInfo(m_recording->Folder()).isDir())
        throw std::runtime_error(QStringLiteral("no recording folder %1").arg(m_recording->Folder()).toStdString());
    MakeSites();
}

void TKmoniServer::MakeSites()
{
    // One site per delay, in order, so site i has Delays[i]. m_sites is filled only here, which
    // lets handlers index it without a lock.
    m_cache = std::make_unique<PictureCache>(m_options.CacheSize);
    for (std::size_t i = 0; i < m_options.Delays.size(); ++i) {
        auto site = std::make_unique<Site>();
        site->Index = int(i);
        site->Delay = m_options.Delays[i];
        m_sites.push_back(std::move(site));
    }
}

TKmoniServer::~TKmoniServer()
{
    Stop();
}

bool TKmoniServer::Start(QString* error)
{
    // A client that gives up while an answer is written must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    {
        std::lock_guard lock(m_stopMutex);
        // Cleared so that Slow waits after a restart block again.
        m_stopping = false;
    }
    std::lock_guard lock(m_sitesMutex);
    for (auto& site : m_sites) {
        const bool down = site->Fault.load() == TKmoniFault::Down;
        // A site already switched Down that has a port stays silent. A Down site without a port
        // binds once to get its port and is then silenced.
        if (down && site->Port != 0)
            continue;
        // On any failure every site is silenced, including ones started earlier in this loop.
        if (!Listen(*site, site->Port, error)) {
            for (auto& s : m_sites)
                Silence(*s);
            return false;
        }
        if (down) // a site switched off before the start still gets its port
            Silence(*site);
    }
    return true;
}

// m_stopping is set and waiters are woken before the servers are stopped, so handlers held by the
// Slow fault return 503 at once instead of delaying the shutdown.
void TKmoniServer::Stop()
{
    {
        std::lock_guard lock(m_stopMutex);
        m_stopping = true;
    }
    m_stopCv.notify_all();
    std::lock_guard lock(m_sitesMutex);
    for (auto& site : m_sites)
        Silence(*site);
}

bool TKmoniServer::Listen(Site& site, int port, QString* error)
{
    auto server = std::make_unique<TSiteServer>();
    // Replaces the library's default pool so each site has kThreadsPerSite workers.
    server->new_task_queue = [] { return new httplib::ThreadPool(kThreadsPerSite); };
    server->set_keep_alive_timeout(1); // idle connections do not hold a stop up for long
    // An answer goes out at once, as from a real web server: otherwise a kept connection's
    // second request waits for the client's delayed acknowledgement (about 40 ms), and a
    // delay measurement polling every 10 ms would poll every 50.
    server->set_tcp_nodelay(true);
    const int index = site.Index;
    // The handler captures the index, not a Site reference, and loads the fault once so one
    // request never mixes two fault behaviours.
    server->Get(".*", [this, index](const httplib::Request& req, httplib::Response& res) {
        Site& s = *m_sites[std::size_t(index)];
        const TKmoniFault fault = s.Fault.load();
        const QString path = QString::fromStdString(req.path);
        // A reset is logged with status 0. Whatever the library then writes is swallowed by
        // TConnectionStream and replaced by the RST.
        if (fault == TKmoniFault::Reset) {
            Log({Now(), index, path, 0}); // logged first: the client sees the reset afterwards
            TSiteServer::ResetCurrentConnection();
            return;
        }
        // WaitStopping is true only when the full SlowMs passed without a stop. When Stop
        // interrupts the wait, the answer is a 503 and it is not logged.
        if (fault == TKmoniFault::Slow && !WaitStopping(m_options.SlowMs)) {
            res.status = 503;
            return;
        }
        const TDateTime now = Now();
        Answer a;
        // NotFound and ServerError answer without routing, so even "/" fails.
        if (fault == TKmoniFault::NotFound)
            a.Status = 404;
        else if (fault == TKmoniFault::ServerError)
            a.Status = 500;
        else
            a = Route(index, path, now);
        res.status = a.Status;
        res.set_header("Cache-Control", "no-cache");
        // An empty body gets the status number and a newline, for example "404\n".
        if (a.Body.isEmpty())
            a.Body = QByteArray::number(a.Status) + '\n';
        res.set_content(a.Body.constData(), std::size_t(a.Body.size()), a.Type);
        // The logged time is the now that Route used to decide publication.
        Log({now, index, path, a.Status});
    });

    const int bound = StartLoopbackHttp(*server, site.Thread, port);
    if (bound <= 0) {
        // Sites are numbered from 1 in the message, and a port is named only when a specific one
        // was asked.
        if (error)
            *error = QStringLiteral("site %1: cannot listen on 127.0.0.1%2").arg(site.Index + 1)
                         .arg(port > 0 ? QStringLiteral(" port %1").arg(port) : QString());
        return false;
    }
    // Storing the bound port lets SetFault relisten on it after a Down.
    site.Port = bound;
    site.Server = std::move(server);
    return true;
}

void TKmoniServer::Silence(Site& site)
{
    // Does nothing on a silent site, so Stop, a failed Start and the destructor may each call it.
    if (!site.Server)
        return;
    StopLoopbackHttp(*site.Server, site.Thread);
    site.Server.reset();
}

bool TKmoniServer::WaitStopping(int ms)
{
    std::unique_lock lock(m_stopMutex);
    // wait_for with a predicate returns true once m_stopping is set, so the negation is true only
    // when the whole wait elapsed. It returns false at once if a stop has already begun.
    return !m_stopCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping; });
}

int TKmoniServer::Port(int site) const
{
    // A site outside the range gives 0 instead of failing.
    return site >= 0 && site < SiteCount() ? m_sites[std::size_t(site)]->Port : 0;
}

QString TKmoniServer::BaseUrl(int site) const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(Port(site));
}

TDateTime TKmoniServer::Now() const
{
    // The Clock option lets a caller drive the server's time instead of the wall clock.
    return m_options.Clock ? m_options.Clock() : JstNow();
}

// The site index is not range checked here, so callers must pass a valid site.
TDateTime TKmoniServer::PublicationTime(int site, TDateTime second) const
{
    const Site& s = *m_sites[std::size_t(site)];
    const int64_t whole = DateTimeToUnixWall(second);
    const double lag = s.Delay + m_options.Jitter * JitterFraction(whole, site);
    // The second is cut to whole seconds and the lag added in milliseconds, rounded. Example:
    // delay 1.2 s, jitter 0.2 s, fraction 0.5 give a lag of 1.3 s, so the second is published 1300
    // ms after it begins.
    return MSecsToDateTime(DateTimeToMSecs(UnixWallToDateTime(whole)) + int64_t(lag * 1000.0 + 0.5));
}

void TKmoniServer::SetFault(TKmoniFault fault, int site)
{
    // Site -1 matches every site. Down silences the site. Any other fault relistens a silent site
    // on its old port, but only if it has listened before.
    std::lock_guard lock(m_sitesMutex);
    for (auto& s : m_sites) {
        if (site >= 0 && s->Index != site)
            continue;
        s->Fault.store(fault);
        if (fault == TKmoniFault::Down) {
            Silence(*s);
        } else if (!s->Server && s->Port != 0) {
            QString error;
            if (!Listen(*s, s->Port, &error))
                std::fprintf(stderr, "kmoni: %s\n", qPrintable(error));
        }
    }
}

TKmoniFault TKmoniServer::Fault(int site) const
{
    // An out-of-range site reads as None.
    return site >= 0 && site < SiteCount() ? m_sites[std::size_t(site)]->Fault.load() : TKmoniFault::None;
}

std::vector<TKyoshinSpotRec> TKmoniServer::SiteRecords() const
{
    const QString realTime = QStringLiteral("(BaseURL)data/map_img/RealTimeImg/[KyoshinType]/(date)/(datetime).[KyoshinType].gif");
    const QString realTimeV2 = QStringLiteral("(BaseURL)v2/RealTimeImg/[KyoshinType]/(date)/(datetime).[KyoshinType].gif");
    std::vector<TKyoshinSpotRec> sites;
    for (const auto& s : m_sites) {
        TKyoshinSpotRec r;
        // The last site is the version-3 one and gets the version-3 picture layout plus the EEW,
        // estimated-intensity and wave-picture URLs. The other sites get the version-2 layout.
        // With a single site, that site is version 3.
        const bool version3 = s->Index == SiteCount() - 1;
        r.Name = QStringLiteral("Loopback monitor #%1 (version %2)").arg(s->Index + 1).arg(version3 ? 3 : 2);
        r.BaseURL = BaseUrl(s->Index);
        r.SerachTimeKey = QStringLiteral("(BaseURL)webservice/server/latest.json");
        r.ImageFile = version3 ? realTime : realTimeV2;
        r.ImageType = itGIF;
        if (version3) {
            r.EstShindoImg = QStringLiteral("(BaseURL)data/map_img/EstShindoImg/eew/(date)/(datetime).eew.gif");
            r.PSWaveImg = QStringLiteral("(BaseURL)data/map_img/PSWaveImg/eew/(date)/(datetime).eew.gif");
            r.EEW = QStringLiteral("(BaseURL)webservice/hypo/eew/(datetime).json");
        }
        sites.push_back(r);
    }
    return sites;
}

bool TKmoniServer::WriteKyoshinIni(const QString& path, QString* error) const
{
    TMemIniFile ini(path);
    ini.SetFileName(path);
    const auto records = SiteRecords();
    for (std::size_t i = 0; i < records.size(); ++i) {
        const TKyoshinSpotRec& r = records[i];
        const QString section = QStringLiteral("Site_%1").arg(i + 1);
        // Each section is erased before writing, so keys left from earlier content of these
        // sections do not survive. Other sections are untouched.
        ini.EraseSection(section);
        ini.WriteString(section, QStringLiteral("Name"), r.Name);
        ini.WriteString(section, QStringLiteral("BaseURL"), r.BaseURL);
        ini.WriteString(section, QStringLiteral("SerachTimeKey"), r.SerachTimeKey);
        ini.WriteString(section, QStringLiteral("ImageFile"), r.ImageFile);
        // Written as a literal to match itGIF, which every record uses.
        ini.WriteString(section, QStringLiteral("ImageType"), QStringLiteral("gif"));
        // Only the version-3 record has these URLs.
        if (!r.EEW.isEmpty()) {
            ini.WriteString(section, QStringLiteral("EstShindoImg"), r.EstShindoImg);
            ini.WriteString(section, QStringLiteral("PSWaveImg"), r.PSWaveImg);
            ini.WriteString(section, QStringLiteral("EEW"), r.EEW);
        }
    }
    return ini.UpdateFile(error);
}

// ---- answers ------------------------------------------------------------------------------

TKmoniServer::Answer TKmoniServer::Route(int site, const QString& path, TDateTime now)
{
    // The kind appears twice, as the folder and as the file suffix. The date folder has 8 digits
    // and the stamp 14.
    static const QRegularExpression picture(QStringLiteral(
        R"(^/(?:data/map_img|v2)/RealTimeImg/(\w+)/(\d{8})/(\d{14})\.(\w+)\.gif$)"));
    static const QRegularExpression estShindoPicture(QStringLiteral(
        R"(^/data/map_img/EstShindoImg/eew/(\d{8})/(\d{14})\.eew\.gif$)"));
    static const QRegularExpression eew(QStringLiteral(R"(^/webservice/hypo/eew/(\d{14})\.json$)"));

    // A per-second path is served only when its stamp parses, begins with its date folder, and the
    // site has published that second by now. Otherwise it answers 404.
    const auto published = [&](const QString& date, const QString& datetime) -> std::optional<TDateTime> {
        const auto second = ParseSecondStamp(datetime);
        if (!second || !datetime.startsWith(date) || now < PublicationTime(site, *second))
            return std::nullopt;
        return second;
    };

    Answer a;
    if (path == u"/") {
        a.Status = 200;
        a.Body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Strong-motion monitor (loopback)</title>"
                 "</head><body>Strong-motion monitor stand-in</body></html>\n";
        a.Type = "text/html; charset=utf-8";
        return a;
    }
    if (path == u"/webservice/server/latest.json") {
        // now is cut to the whole second, then stepped back one second at a time until that second
        // is published. With delay 1.2 and jitter under 0.2 at now = 10.5, second 10 appears at
        // 11.2 or later, and second 9 at under 10.4, so latest is 9.
        TDateTime latest = UnixWallToDateTime(DateTimeToUnixWall(now));
        while (PublicationTime(site, latest) > now)
            latest = UnixWallToDateTime(DateTimeToUnixWall(latest) - 1);
        a.Status = 200;
        a.Body = "{\"latest_time\":\"" + FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), latest).toLatin1()
                 + "\",\"result\":{\"status\":\"success\",\"message\":\"\"}}";
        a.Type = "application/json; charset=utf-8";
        return a;
    }
    // In replay every path other than these two goes to the recording, whatever its shape.
    if (m_recording)
        return Replay(site, path, now);
    if (const auto m = picture.match(path); m.hasMatch()) {
        const auto kind = KindOfUrlName(m.captured(1));
        // The kind name must be known, and the folder kind must equal the suffix kind.
        if (!kind || m.captured(1) != m.captured(4))
            return a;
        const auto second = published(m.captured(2), m.captured(3));
        if (!second)
            return a;
        a.Status = 200;
        // The last site is the version-3 one; the others publish version-2 pictures.
        const int version = site == SiteCount() - 1 ? 3 : 2;
        // The fault is loaded again here, so a switch changed since the handler's check applies to
        // the picture.
        a.Body = CachedPicture(*kind, *second, PictureFaultOf(m_sites[std::size_t(site)]->Fault.load()), version);
        a.Type = "image/gif";
        return a;
    }
    if (const auto m = estShindoPicture.match(path); m.hasMatch()) {
        const auto second = published(m.captured(1), m.captured(2));
        if (!second)
            return a;
        a.Status = 200;
        // Estimated-intensity pictures are always rendered undamaged in the version-3 form, on
        // whichever site is asked.
        a.Body = CachedPicture(estShindo, *second, TPictureFault::None, 3);
        a.Type = "image/gif";
        return a;
    }
    if (const auto m = eew.match(path); m.hasMatch()) {
        // The date is taken from the stamp itself, so only parsing and publication can reject it.
        const auto second = published(m.captured(1).left(8), m.captured(1));
        if (!second)
            return a;
        a.Status = 200;
        a.Body = kmoni::EewJson(m_scenario, *second);
        a.Type = "application/json; charset=utf-8";
        return a;
    }
    // Unknown paths keep the default 404.
    return a;
}

TKmoniServer::Answer TKmoniServer::Replay(int site, const QString& path, TDateTime now)
{
    Answer a;
    // The stamp comes from the path's last segment, and the same publication gate as Route
    // applies, with this site's delay.
    const auto second = TKmoniRecording::SecondOf(path);
    if (!second || now < PublicationTime(site, *second))
        return a;
    auto body = m_recording->Answer(path, m_shiftSeconds);
    if (!body)
        return a;
    a.Status = 200;
    a.Body = std::move(*body);
    // The content type follows the extension, and anything other than .json or .png is sent as
    // GIF.
    a.Type = path.endsWith(QStringLiteral(".json")) ? "application/json; charset=utf-8"
             : path.endsWith(QStringLiteral(".png")) ? "image/png" : "image/gif";
    return a;
}

QByteArray TKmoniServer::CachedPicture(TKyoshinKind kind, TDateTime second, TPictureFault fault, int version)
{
    // Forcing None here means every estimated-intensity picture of a second shares one cache
    // entry.
    if (kind == estShindo)
        fault = TPictureFault::None;
    // The second is keyed in whole Unix seconds.
    const PictureCache::Key key{int(kind), DateTimeToUnixWall(second), int(fault), version};
    if (auto hit = m_cache->Find(key))
        return *hit;
    // The model is safe for concurrent calls: two requests for the same picture at once
    // may both render it, and the cache keeps the first.
    const QByteArray bytes = kind == estShindo ? m_model->EstShindoPicture(second) : m_model->Picture(kind, second, fault, version);
    // When two requests render the same picture at once, Insert keeps the first copy.
    m_cache->Insert(key, bytes);
    return bytes;
}

// ---- request log --------------------------------------------------------------------------

void TKmoniServer::Log(TKmoniRequest request)
{
    // The observer runs under m_logMutex, so it must not call Requests, ClearRequests or
    // SetRequestObserver, which lock the same mutex.
    std::lock_guard lock(m_logMutex);
    if (m_observer)
        m_observer(request);
    if (m_log.size() >= kLogLimit) // a long run keeps the newer half
        m_log.erase(m_log.begin(), m_log.begin() + std::ptrdiff_t(kLogLimit / 2));
    m_log.push_back(std::move(request));
}

void TKmoniServer::SetRequestObserver(std::function<void(const TKmoniRequest&)> observer)
{
    std::lock_guard lock(m_logMutex);
    m_observer = std::move(observer);
}

std::vector<TKmoniRequest> TKmoniServer::Requests() const
{
    std::lock_guard lock(m_logMutex);
    // Returns a snapshot copy, so callers can read it while the server keeps logging.
    return m_log;
}

void TKmoniServer::ClearRequests()
{
    std::lock_guard lock(m_logMutex);
    m_log.clear();
}
