#pragma once
// Blocking HTTP client on libcurl. One client per thread: it owns one curl handle and is
// used only by the thread that owns it. Every request applies the process-wide proxy
// settings right before it is sent (ProxyCheck). Failures come back in the result, never
// as exceptions: the HTTP status, the curl error, and whether the peer reset the
// connection or a time-out struck.
//
// Defaults: connect and read time-outs 10000 ms, a whole request at most their sum (a server
// trickling a byte now and then never keeps a caller longer), a body at most 32 MiB,
// redirects followed (at most 15, http and https only), cookies kept in memory for the
// client's life, TLS certificates and host names verified.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <atomic>

using THttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct THttpResult {
    int Status = 0;              // HTTP status of the final response; 0 without one
    QByteArray Body;             // body of the final response (decoded when compressed)
    THttpHeaders Headers;        // headers of the final response, in order
    QByteArray EffectiveUrl;     // address of the final response (after redirects)
    int CurlError = 0;           // CURLcode; 0 when the exchange completed
    QString ErrorText;           // curl's message, empty on success
    bool ConnectionReset = false; // the peer reset or dropped the connection
    bool TimedOut = false;        // the connect, the read or the total time-out struck
    bool TooLarge = false;        // the body grew beyond the client's limit (Body is cut)

    // The exchange completed (any status).
    bool Completed() const { return CurlError == 0; }
    // Completed with a 2xx status.
    bool Ok() const { return CurlError == 0 && Status >= 200 && Status < 300; }
    // The value of the last header of that name (case-insensitive); empty when missing.
    QByteArray Header(const QByteArray& name) const;
    // "HTTP 404", "Connection reset by peer"...: a one-line description of a failure.
    QString Describe() const;
};

// One part of a multipart/form-data body. With FilePath set the part carries that file
// (FileName defaults to its base name), otherwise Data.
struct THttpPart {
    QByteArray Name;
    QByteArray Data;
    QString FilePath;
    QByteArray FileName;
    QByteArray ContentType;      // e.g. "text/plain; charset=utf-8"; empty: curl's default
    QByteArray TransferEncoding; // e.g. "8bit"; empty: none
};

class THttpClient {
public:
    THttpClient();
    ~THttpClient();
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    // Time-outs in milliseconds. The read time-out is the longest silence allowed once
    // the connection stands (waiting for the reply, or between two pieces of it).
    // 0 or less: no read time-out; no connect time-out beyond curl's own (300 s).
    void SetConnectTimeout(int ms) { m_connectTimeoutMs = ms; }
    void SetReadTimeout(int ms) { m_readTimeoutMs = ms; }
    int ConnectTimeout() const { return m_connectTimeoutMs; }
    int ReadTimeout() const { return m_readTimeoutMs; }
    // The longest a whole request may take, redirects included. 0 (the default): the connect
    // plus the read time-out when both are set, else none; less than 0: none.
    void SetTotalTimeout(int ms) { m_totalTimeoutMs = ms; }
    // The deadline in force: 0 for none.
    int EffectiveTotalTimeout() const;
    // The largest body taken (after decoding); a longer one fails the request (TooLarge).
    // 0 or less: no limit.
    void SetMaxBodySize(qint64 bytes) { m_maxBodySize = bytes; }
    qint64 MaxBodySize() const { return m_maxBodySize; }
    static constexpr qint64 kDefaultMaxBodySize = 32 * 1024 * 1024;

    void SetFollowRedirects(bool on, int maxRedirects = 15);
    void SetUserAgent(const QByteArray& agent) { m_userAgent = agent; }
    // Asks for a compressed reply ("gzip" or "" for every kind curl can decode) and
    // decodes it; a null value asks for none.
    void SetAcceptEncoding(const QByteArray& encodings) { m_acceptEncoding = encodings; }
    // Headers sent with every request until changed. Setting a name again replaces it.
    void SetRequestHeader(const QByteArray& name, const QByteArray& value);
    void RemoveRequestHeader(const QByteArray& name);
    void ClearRequestHeaders() { m_headers.clear(); }
    // The cookie engine is on by default; turning it off forgets every cookie.
    void SetCookiesEnabled(bool on);
    void ClearCookies();
    // Certificate authorities (a PEM file) to verify servers against instead of the
    // system's, e.g. a stand-in's own; verification itself stays on.
    void SetCaFile(const QString& path) { m_caFile = path; }
    // A request in progress stops (CurlError = CURLE_ABORTED_BY_CALLBACK) within about
    // 50 ms of this flag becoming true. The flag must outlive the client.
    void SetAbortFlag(const std::atomic<bool>* flag) { m_abort = flag; }

    THttpResult Get(const QString& url, const THttpHeaders& extraHeaders = {});
    // application/x-www-form-urlencoded: names and values percent-encoded (RFC 3986).
    THttpResult PostForm(const QString& url, const QList<QPair<QString, QString>>& fields,
                         const THttpHeaders& extraHeaders = {});
    // A body sent exactly as given.
    THttpResult Post(const QString& url, const QByteArray& body, const QByteArray& contentType,
                     const THttpHeaders& extraHeaders = {});
    THttpResult PostMultipart(const QString& url, const QList<THttpPart>& parts,
                              const THttpHeaders& extraHeaders = {});

    // Closes every open connection; the next request connects afresh. Cookies stay.
    void Disconnect();

    // Applies the process-wide proxy settings to the handle: none at all when the proxy
    // is off (the environment's proxy variables are ignored too), else server and port,
    // plus basic authentication with user name and password when that is on.
    void ProxyCheck();

    // RFC 3986 percent-encoding: unreserved characters kept, every other byte "%XX".
    static QByteArray PercentEncode(const QByteArray& bytes);

private:
    enum class TMethod { Get, Post, Multipart };
    THttpResult Perform(const QString& url, TMethod method, const QByteArray& body,
                        const QByteArray& contentType, const QList<THttpPart>* parts,
                        const THttpHeaders& extraHeaders);
    void ResetMulti();
    void InitEasy();

    void* m_easy = nullptr;  // CURL*
    void* m_multi = nullptr; // CURLM*
    int m_connectTimeoutMs = 10000;
    int m_readTimeoutMs = 10000;
    int m_totalTimeoutMs = 0;
    qint64 m_maxBodySize = kDefaultMaxBodySize;
    bool m_followRedirects = true;
    int m_maxRedirects = 15;
    bool m_cookies = true;
    QByteArray m_userAgent;
    QByteArray m_acceptEncoding;
    THttpHeaders m_headers;
    QString m_caFile;
    const std::atomic<bool>* m_abort = nullptr;
};

// The name the rest of the system knows the client by.
using TIdHTTPex = THttpClient;
