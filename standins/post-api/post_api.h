#pragma once
// The posting services on loopback: a Twitter-like REST API that checks every OAuth 1.0a
// signature as the real one does (consumer key, token, HMAC-SHA1 over the signature base
// string, a timestamp within 300 s of its clock, each nonce used once), runs the PIN flow
// (request token, an authorisation page showing the PIN, access token), accepts text posts
// (form or multipart), the single-request media post and the chunked upload, and a
// Mastodon-compatible API (bearer token; /api/v2/media, /api/v1/statuses) on the same port.
// It enforces the services' limits (a GIF of at most 15 MB and 350 frames; 8 MB on the
// Mastodon side), records every post, and has faulty modes.
//
//   POST /oauth/request_token                 POST /oauth/access_token
//   GET  /oauth/authorize?oauth_token=T      (HTML; the PIN in <code id="pin">)
//   POST /1.1/statuses/update.json            POST /1.1/statuses/update_with_media.json
//   POST /1.1/media/upload.json (INIT, APPEND, FINALIZE)
//   GET  /1.1/help/configuration.json         GET /1.1/statuses/home_timeline.json
//   POST /api/v2/media                        POST /api/v1/statuses

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

enum class TPostFault : int { None, BadSignature, Duplicate, TooLarge, RateLimit, ServerError, NoTokenSecret };
// "none", "401", "403", "413", "429", "500", "no-secret" (a token answer without its secret).
std::optional<TPostFault> ParsePostFault(const QString& name);

struct TPostApiOptions {
    QString ConsumerKey = QStringLiteral("standin-consumer-key");
    QString ConsumerSecret = QStringLiteral("standin-consumer-secret");
    QString Pin = QStringLiteral("4711093");
    QString BearerToken = QStringLiteral("standin-mastodon-token");
    qint64 MaxGifBytes = 15 * 1024 * 1024;
    int MaxGifFrames = 350;
    qint64 MaxMastodonBytes = 8 * 1024 * 1024;
    int RateLimitSeconds = 900; // the reset time of a 429, from now
    // Unix seconds of the server's clock; the system clock when empty.
    std::function<int64_t()> UnixNow;
};

struct TPostRecord {
    QString Target;     // "twitter" or "mastodon"
    QString Path;       // the request that made the post
    QString Text;
    QByteArray Media;   // the GIF, empty for text
    int Frames = 0;
    bool Multipart = false; // the status came in a multipart form
};

class TPostApi {
public:
    explicit TPostApi(TPostApiOptions options = {});
    ~TPostApi();
    TPostApi(const TPostApi&) = delete;
    TPostApi& operator=(const TPostApi&) = delete;

    bool Start();
    void Stop();
    int Port() const { return m_port; }
    QString BaseURL() const;

    void SetFault(TPostFault fault) { m_fault = int(fault); }
    std::vector<TPostRecord> Posts() const;
    int Refused() const { return m_refused; } // requests answered 401
    QString LastRefusal() const;

    // A user's access token, as if the PIN flow had run (for tests of posting alone).
    std::pair<QString, QString> IssueAccessToken();

private:
    struct TServer;
    struct TMedia {
        qint64 Total = 0;
        QByteArray Data;
        bool Final = false;
        QString Target;
    };
    enum class TTokenKind { Request, Verified, Access };
    struct TToken {
        QString Secret;
        TTokenKind Kind;
    };
    // Checks the request's OAuth signature; the token used (empty for none) or none.
    std::optional<QString> Verify(const void* request, bool tokenRequired, QString* why);
    bool Refuse(void* response, const QString& why);
    int64_t Now() const;

    TPostApiOptions m_options;
    std::unique_ptr<TServer> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<int> m_fault{0};
    std::atomic<int> m_refused{0};
    mutable std::mutex m_mutex; // guards the members below
    std::map<QString, TToken> m_tokens;
    std::set<QByteArray> m_nonces;
    std::map<QString, TMedia> m_media;
    std::vector<TPostRecord> m_posts;
    std::set<QString> m_texts; // for duplicates
    QString m_lastRefusal;
    int m_next = 1;
};
