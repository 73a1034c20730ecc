#include "standins/post-api/post_api.h"

#include "standins/common/loopback_http.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QUrl>

#include <httplib.h>

#include <algorithm>

namespace {

using TPairs = std::vector<std::pair<QByteArray, QByteArray>>;

// "a=b&c=d" to decoded pairs ("+" is a space in forms).
TPairs ParsePairs(const QByteArray& text)
{
    // Decodes form or query text. "+" becomes a space before percent-decoding, so "%2B" survives
    // as a literal plus. For example "a=1+2&b" gives ("a","1 2") and ("b",""), and an empty
    // segment as in "a&&b" gives ("","").
    TPairs out;
    if (text.isEmpty())
        return out;
    for (QByteArray pair : text.split('&')) {
        pair.replace('+', ' ');
        const qsizetype eq = pair.indexOf('=');
        out.emplace_back(QByteArray::fromPercentEncoding(eq < 0 ? pair : pair.left(eq)),
                         QByteArray::fromPercentEncoding(eq < 0 ? QByteArray() : pair.mid(eq + 1)));
    }
    return out;
}

// Qt leaves the unreserved characters (letters, digits, "-", ".", "_", "~") as they are and
// encodes everything else, which is the encoding OAuth signatures need.
QByteArray Pct(const QByteArray& b)
{
    return b.toPercentEncoding();
}

// Frames of a GIF (image descriptors), walking its blocks; -1 when it is not a whole GIF.
int GifFrames(const QByteArray& gif)
{
    // The 13 bytes checked first are the 6-byte signature plus the 7-byte logical screen
    // descriptor; d[10] is that descriptor's packed field.
    const auto* d = reinterpret_cast<const unsigned char*>(gif.constData());
    const qsizetype n = gif.size();
    if (n < 13 || !(gif.startsWith("GIF87a") || gif.startsWith("GIF89a")))
        return -1;
    qsizetype at = 13;
    // Bit 0x80 marks a global colour table of 3 x 2^(n+1) bytes, where n is the low three bits; n
    // = 7 gives 256 entries, or 768 bytes.
    if (d[10] & 0x80)
        at += 3 * (qsizetype(1) << ((d[10] & 7) + 1));
    // Skips data sub-blocks up to their zero-length terminator, and is false if the data end
    // first. A length may carry `at` past n; the loop test catches that.
    auto skipSubBlocks = [&]() {
        while (at < n) {
            const int len = d[at++];
            if (len == 0)
                return true;
            at += len;
        }
        return false;
    };
    int frames = 0;
    // Walks block by block. The trailer 0x3B returns the count; an unknown introducer, or running
    // out before a trailer, means the GIF is not whole.
    while (at < n) {
        const unsigned char kind = d[at++];
        if (kind == 0x3B)
            return frames;
        if (kind == 0x21) {
            // Steps over the extension label, then its sub-blocks.
            if (++at > n || !skipSubBlocks())
                return -1;
        } else if (kind == 0x2C) {
            // The image descriptor has 9 bytes after its separator (position, size, packed field),
            // with the packed field last.
            if (at + 9 > n)
                return -1;
            const unsigned char flags = d[at + 8];
            at += 9;
            if (flags & 0x80)
                at += 3 * (qsizetype(1) << ((flags & 7) + 1));
            if (++at > n || !skipSubBlocks()) // LZW minimum code size, then the data
                return -1;
            ++frames;
        } else {
            return -1;
        }
    }
    return -1;
}

// Writes a compact JSON body with the given status.
void Json(httplib::Response& res, int status, const QJsonObject& o)
{
    res.status = status;
    res.set_content(QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

// Gives the errors-array shape the signed-side clients parse, with a numeric code alongside the
// message.
void Error(httplib::Response& res, int status, int code, const QString& message)
{
    Json(res, status, QJsonObject{{"errors", QJsonArray{QJsonObject{{"code", code}, {"message", message}}}}});
}

// Looks in a multipart part of that name first, then in the form-encoded body; the first match
// wins. The query string is not consulted, and a field that is absent reads as an empty string.
QString Field(const httplib::Request& req, const char* name)
{
    if (req.has_file(name))
        return QString::fromStdString(req.get_file_value(name).content);
    for (const auto& [k, v] : ParsePairs(QByteArray::fromStdString(req.body)))
        if (k == name)
            return QString::fromUtf8(v);
    return {};
}

} // namespace

// Maps the --fault names main accepts; any other name gives nullopt, and main then prints its
// usage.
std::optional<TPostFault> ParsePostFault(const QString& name)
{
    static const std::map<QString, TPostFault> names{{"none", TPostFault::None},      {"401", TPostFault::BadSignature},
                                                     {"403", TPostFault::Duplicate},  {"413", TPostFault::TooLarge},
                                                     {"429", TPostFault::RateLimit},  {"500", TPostFault::ServerError},
                                                     {"no-secret", TPostFault::NoTokenSecret}};
    const auto it = names.find(name);
    return it == names.end() ? std::nullopt : std::optional(it->second);
}

struct TPostApi::TServer {
    httplib::Server Http;
};

TPostApi::TPostApi(TPostApiOptions options) : m_options(std::move(options)) {}

// Stopping here ends the server thread before the tables its handlers use are destroyed.
TPostApi::~TPostApi()
{
    Stop();
}

// An injected clock (UnixNow) lets tests pin the time used for the timestamp window and the
// rate-limit reset.
int64_t TPostApi::Now() const
{
    return m_options.UnixNow ? m_options.UnixNow() : QDateTime::currentSecsSinceEpoch();
}

QString TPostApi::BaseURL() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

// Returns a copy taken under the lock, so callers can read it while handlers keep appending.
std::vector<TPostRecord> TPostApi::Posts() const
{
    std::lock_guard lock(m_mutex);
    return m_posts;
}

QString TPostApi::LastRefusal() const
{
    std::lock_guard lock(m_mutex);
    return m_lastRefusal;
}

// Registers an Access token directly, without the request_token, authorize and access_token steps.
// The name joins the shared counter with a random number.
std::pair<QString, QString> TPostApi::IssueAccessToken()
{
    std::lock_guard lock(m_mutex);
    const QString token = QStringLiteral("%1-access-%2").arg(m_next++).arg(QRandomGenerator::global()->generate());
    const QString secret = QStringLiteral("secret%1").arg(QRandomGenerator::global()->generate64());
    m_tokens[token] = {secret, TTokenKind::Access};
    return {token, secret};
}

// Always returns false, so handlers can answer and bail out in one `return`. The reason is kept
// for LastRefusal.
bool TPostApi::Refuse(void* response, const QString& why)
{
    ++m_refused;
    {
        std::lock_guard lock(m_mutex);
        m_lastRefusal = why;
    }
    Error(*static_cast<httplib::Response*>(response), 401, 32, QStringLiteral("Could not authenticate you. ") + why);
    return false;
}

// Returns the oauth_token value (empty when the client sent none and none was required), or
// nullopt with the reason in *why.
std::optional<QString> TPostApi::Verify(const void* request, bool tokenRequired, QString* why)
{
    const auto& req = *static_cast<const httplib::Request*>(request);
    const QByteArray header = QByteArray::fromStdString(req.get_header_value("Authorization")).trimmed();
    if (!header.startsWith("OAuth ")) {
        *why = "no OAuth header";
        return std::nullopt;
    }
    std::map<QByteArray, QByteArray> oauthValues;
    TPairs params;
    // Each item must read name="value". For oauth_nonce="abc" the '=' sits at 11 and the size is
    // 17, so the value is mid(13, 3) = "abc".
    for (QByteArray item : header.mid(6).split(',')) {
        item = item.trimmed();
        const qsizetype eq = item.indexOf('=');
        if (eq <= 0 || !item.endsWith('"') || item.size() < eq + 3 || item[eq + 1] != '"') {
            *why = "malformed OAuth header";
            return std::nullopt;
        }
        const QByteArray name = QByteArray::fromPercentEncoding(item.left(eq));
        const QByteArray value = QByteArray::fromPercentEncoding(item.mid(eq + 2, item.size() - eq - 3));
        // realm is left out of the signature base string, and a name given twice is refused.
        if (name == "realm")
            continue;
        if (oauthValues.count(name)) {
            *why = "repeated " + name;
            return std::nullopt;
        }
        oauthValues[name] = value;
        // Every OAuth parameter but the signature itself enters the base string.
        if (name != "oauth_signature")
            params.emplace_back(name, value);
    }
    // operator[] yields an empty value for a missing parameter, so an absent consumer key fails
    // here like a wrong one.
    if (oauthValues["oauth_consumer_key"] != m_options.ConsumerKey.toUtf8()) {
        *why = "unknown consumer key";
        return std::nullopt;
    }
    if (oauthValues["oauth_signature_method"] != "HMAC-SHA1") {
        *why = "signature method is not HMAC-SHA1";
        return std::nullopt;
    }
    if (oauthValues.count("oauth_version") && oauthValues["oauth_version"] != "1.0") {
        *why = "version is not 1.0";
        return std::nullopt;
    }
    bool ok = false;
    const qint64 timestamp = oauthValues["oauth_timestamp"].toLongLong(&ok);
    // Allows 300 seconds either way: with Now() at 1301, a timestamp of 1000 is refused and 1001
    // passes.
    if (!ok || std::llabs(timestamp - Now()) > 300) {
        *why = "timestamp out of bounds";
        return std::nullopt;
    }
    const QByteArray nonce = oauthValues["oauth_nonce"];
    if (nonce.isEmpty()) {
        *why = "no nonce";
        return std::nullopt;
    }
    const QString token = QString::fromUtf8(oauthValues["oauth_token"]);
    QString tokenSecret;
    {
        std::lock_guard lock(m_mutex);
        // When no token is required (request_token), tokenSecret stays empty and the key ends in
        // "&".
        if (tokenRequired) {
            const auto it = m_tokens.find(token);
            if (it == m_tokens.end()) {
                *why = "unknown token";
                return std::nullopt;
            }
            tokenSecret = it->second.Secret;
        }
    }
    // The query's and a form body's parameters are signed too (not a multipart body's).
    const QByteArray target = QByteArray::fromStdString(req.target);
    const qsizetype q = target.indexOf('?');
    if (q >= 0)
        for (auto& p : ParsePairs(target.mid(q + 1)))
            params.push_back(p);
    if (QByteArray::fromStdString(req.get_header_value("Content-Type")).startsWith("application/x-www-form-urlencoded"))
        for (auto& p : ParsePairs(QByteArray::fromStdString(req.body)))
            params.push_back(p);
    std::vector<std::pair<QByteArray, QByteArray>> encoded;
    for (const auto& [k, v] : params)
        encoded.emplace_back(Pct(k), Pct(v));
    // Sorts by encoded name, then by encoded value, as the OAuth base string requires.
    std::sort(encoded.begin(), encoded.end());
    QByteArray normal;
    for (const auto& [k, v] : encoded)
        normal += (normal.isEmpty() ? "" : "&") + k + "=" + v;
    const QByteArray host = QByteArray::fromStdString(req.get_header_value("Host")).toLower();
    // The Host header is lowercased and kept with any port, under the http scheme, without the
    // query.
    const QByteArray baseUrl = "http://" + host + (q >= 0 ? target.left(q) : target);
    const QByteArray base = QByteArray::fromStdString(req.method) + "&" + Pct(baseUrl) + "&" + Pct(normal);
    const QByteArray key = Pct(m_options.ConsumerSecret.toUtf8()) + "&" + Pct(tokenSecret.toUtf8());
    const QByteArray expected = QMessageAuthenticationCode::hash(base, key, QCryptographicHash::Sha1).toBase64();
    const QByteArray given = oauthValues["oauth_signature"];
    // Compared without an early exit.
    unsigned diff = unsigned(expected.size() ^ given.size());
    for (qsizetype i = 0; i < std::min(expected.size(), given.size()); ++i)
        diff |= unsigned(expected[i] ^ given[i]);
    // The BadSignature fault refuses even correctly signed requests.
    if (diff != 0 || TPostFault(m_fault.load()) == TPostFault::BadSignature) {
        *why = "invalid signature";
        return std::nullopt;
    }
    {
        std::lock_guard lock(m_mutex);
        // The nonce is recorded only after the signature passes, keyed as "timestamp:nonce". A
        // replay of an accepted request is refused, while a request that failed earlier may be
        // sent again.
        if (!m_nonces.insert(QByteArray::number(timestamp) + ':' + nonce).second) {
            *why = "nonce used before";
            return std::nullopt;
        }
    }
    return token;
}

bool TPostApi::Start()
{
    // A second Start while running changes nothing.
    if (m_server)
        return true;
    m_server = std::make_unique<TServer>();
    auto& http = m_server->Http;
    // Bodies up to 64 MiB are read, so the size checks below can answer with their own 413 instead
    // of the server cutting the request short.
    http.set_payload_max_length(64 * 1024 * 1024);

    // Faults that strike before anything else; true when the answer is made.
    auto fault = [this](httplib::Response& res) {
        switch (TPostFault(m_fault.load())) {
        case TPostFault::RateLimit:
            res.set_header("x-rate-limit-reset", std::to_string(Now() + m_options.RateLimitSeconds));
            Error(res, 429, 88, "Rate limit exceeded");
            return true;
        case TPostFault::ServerError:
            Error(res, 500, 131, "Internal error");
            return true;
        default:
            return false;
        }
    };
    // A request signed with an access token; false after answering it.
    auto authorized = [this, fault](const httplib::Request& req, httplib::Response& res) {
        if (fault(res))
            return false;
        QString why;
        const auto token = Verify(&req, true, &why);
        if (!token)
            return Refuse(&res, why);
        std::lock_guard lock(m_mutex);
        if (m_tokens[*token].Kind != TTokenKind::Access)
            return (m_lastRefusal = "not an access token", ++m_refused, Error(res, 401, 89, "Invalid or expired token."), false);
        return true;
    };
    // Records a post when its text and media pass the checks; the answer either way.
    auto post = [this](const httplib::Request& req, httplib::Response& res, const QString& target, const QString& text,
                       const QByteArray& media) {
        if (text.isEmpty() && media.isEmpty())
            return Error(res, 400, 170, "Missing required parameter: status.");
        if (text.size() > 5000)
            return Error(res, 403, 186, "Tweet needs to be a bit shorter.");
        int frames = 0;
        if (!media.isEmpty()) {
            frames = GifFrames(media);
            const qint64 cap = target == "mastodon" ? m_options.MaxMastodonBytes : m_options.MaxGifBytes;
            if (TPostFault(m_fault.load()) == TPostFault::TooLarge || media.size() > cap)
                return Error(res, 413, 324, "File size exceeds the limit.");
            if (frames < 0)
                return Error(res, 400, 324, "Invalid media.");
            if (frames > m_options.MaxGifFrames)
                return Error(res, 400, 324, "Too many frames.");
        }
        std::lock_guard lock(m_mutex);
        // Duplicates are checked only for text-only posts, keyed by target plus text. The same
        // text can therefore go once to each target, and any number of times with media.
        if (TPostFault(m_fault.load()) == TPostFault::Duplicate || (media.isEmpty() && !m_texts.insert(target + text).second))
            return Error(res, 403, 187, "Status is a duplicate.");
        m_posts.push_back({target, QString::fromStdString(req.path), text, media, frames, req.is_multipart_form_data()});
        // Post ids, token names and media ids all draw on m_next, so the values they take from it
        // differ within a run.
        const QString id = QString::number(1000000 + m_next++);
        Json(res, 200, QJsonObject{{"id_str", id}, {"id", id}, {"text", text}, {"content", text}});
    };

    // Signed with the consumer secret only. oauth_callback must appear in the Authorization header
    // itself; a callback sent in the body does not count.
    http.Post("/oauth/request_token", [this, fault](const httplib::Request& req, httplib::Response& res) {
        if (fault(res))
            return;
        QString why;
        if (!Verify(&req, false, &why))
            return (void)Refuse(&res, why);
        if (!QByteArray::fromStdString(req.get_header_value("Authorization")).contains("oauth_callback="))
            return (void)Refuse(&res, "no callback");
        std::lock_guard lock(m_mutex);
        const QString token = QStringLiteral("request-%1").arg(m_next++);
        const QString secret = QStringLiteral("rs%1").arg(QRandomGenerator::global()->generate64());
        m_tokens[token] = {secret, TTokenKind::Request};
        // The token is still stored with its secret, so a client that goes on without one signs
        // the next step with the wrong key and is refused.
        if (TPostFault(m_fault.load()) == TPostFault::NoTokenSecret)
            return res.set_content(QStringLiteral("oauth_token=%1&oauth_callback_confirmed=true").arg(token).toStdString(),
                                   "text/html");
        res.set_content(QStringLiteral("oauth_token=%1&oauth_token_secret=%2&oauth_callback_confirmed=true")
                            .arg(token, secret).toStdString(),
                        "text/html");
    });
    // Not signed. Any known token that is not Access (Request, or already Verified) becomes
    // Verified, and the page shows the PIN in the element with id "pin".
    http.Get("/oauth/authorize", [this](const httplib::Request& req, httplib::Response& res) {
        const QString token = QString::fromStdString(req.get_param_value("oauth_token"));
        std::lock_guard lock(m_mutex);
        const auto it = m_tokens.find(token);
        if (it == m_tokens.end() || it->second.Kind == TTokenKind::Access) {
            res.status = 403;
            res.set_content("<html><body>This page is no longer valid.</body></html>", "text/html; charset=utf-8");
            return;
        }
        it->second.Kind = TTokenKind::Verified;
        res.set_content(QStringLiteral("<html><body><p>Enter this PIN in the application:</p>"
                                       "<code id=\"pin\">%1</code></body></html>")
                            .arg(m_options.Pin)
                            .toStdString(),
                        "text/html; charset=utf-8");
    });
    // The request token must be Verified and oauth_verifier must equal the PIN. On success it is
    // erased, so it works once, and a new Access token with its own secret takes its place.
    http.Post("/oauth/access_token", [this, fault](const httplib::Request& req, httplib::Response& res) {
        if (fault(res))
            return;
        QString why;
        const auto token = Verify(&req, true, &why);
        if (!token)
            return (void)Refuse(&res, why);
        std::lock_guard lock(m_mutex);
        auto& t = m_tokens[*token];
        if (t.Kind != TTokenKind::Verified || Field(req, "oauth_verifier") != m_options.Pin) {
            m_lastRefusal = "wrong PIN or token";
            ++m_refused;
            return Error(res, 401, 32, "Invalid request token or verifier.");
        }
        m_tokens.erase(*token);
        const QString access = QStringLiteral("%1-access").arg(m_next++);
        const QString secret = QStringLiteral("as%1").arg(QRandomGenerator::global()->generate64());
        m_tokens[access] = {secret, TTokenKind::Access};
        res.set_content(QStringLiteral("oauth_token=%1&oauth_token_secret=%2&user_id=1&screen_name=standin")
                            .arg(access, secret).toStdString(),
                        "text/html");
    });
    // media_ids is looked up as one whole string. The entry is removed before post() runs its
    // checks, so a refused post still uses up the upload.
    http.Post("/1.1/statuses/update.json", [this, authorized, post](const httplib::Request& req, httplib::Response& res) {
        if (!authorized(req, res))
            return;
        QByteArray media;
        const QString ids = Field(req, "media_ids");
        if (!ids.isEmpty()) {
            std::lock_guard lock(m_mutex);
            const auto it = m_media.find(ids);
            if (it == m_media.end() || !it->second.Final)
                return Error(res, 400, 44, "media_ids parameter is invalid.");
            media = it->second.Data;
            m_media.erase(it);
        }
        post(req, res, "twitter", Field(req, "status"), media);
    });
    http.Post("/1.1/statuses/update_with_media.json", [authorized, post](const httplib::Request& req, httplib::Response& res) {
        if (!authorized(req, res))
            return;
        if (!req.has_file("media[]"))
            return Error(res, 400, 195, "Missing or invalid url parameter.");
        post(req, res, "twitter", Field(req, "status"), QByteArray::fromStdString(req.get_file_value("media[]").content));
    });
    // Chunked upload: INIT announces total_bytes and returns an id; APPEND adds chunks in arrival
    // order; FINALIZE checks the size and the GIF. For example, with 5000 announced, chunks of
    // 3000 and 2000 finalize, but a second 3000 is refused while its bytes stay appended.
    http.Post("/1.1/media/upload.json", [this, authorized](const httplib::Request& req, httplib::Response& res) {
        if (!authorized(req, res))
            return;
        const QString command = Field(req, "command");
        std::lock_guard lock(m_mutex);
        if (command == "INIT") {
            const qint64 total = Field(req, "total_bytes").toLongLong();
            if (total <= 0)
                return Error(res, 400, 38, "total_bytes parameter is missing.");
            if (TPostFault(m_fault.load()) == TPostFault::TooLarge || total > m_options.MaxGifBytes)
                return Error(res, 413, 324, "File size exceeds the limit.");
            const QString id = QString::number(7000000 + m_next++);
            m_media[id] = {total, {}, false, "twitter"};
            return Json(res, 202, QJsonObject{{"media_id_string", id}, {"media_id", id.toLongLong()}});
        }
        // Any command other than INIT needs a known media_id. This check comes before the command
        // name is checked.
        const auto it = m_media.find(Field(req, "media_id"));
        if (it == m_media.end())
            return Error(res, 400, 44, "media_id parameter is invalid.");
        if (command == "APPEND") {
            // segment_index must be present, but its value and order are not checked.
            if (!req.has_file("media") || Field(req, "segment_index").isEmpty())
                return Error(res, 400, 38, "media parameter is missing.");
            it->second.Data += QByteArray::fromStdString(req.get_file_value("media").content);
            if (it->second.Data.size() > it->second.Total)
                return Error(res, 400, 324, "More bytes than announced.");
            res.status = 204;
            return;
        }
        if (command == "FINALIZE") {
            if (it->second.Data.size() != it->second.Total)
                return Error(res, 400, 324, "Fewer bytes than announced.");
            const int frames = GifFrames(it->second.Data);
            if (frames < 0)
                return Error(res, 400, 324, "Invalid media.");
            if (frames > m_options.MaxGifFrames)
                return Error(res, 400, 324, "Too many frames.");
            it->second.Final = true;
            return Json(res, 201, QJsonObject{{"media_id_string", it->first}, {"size", it->second.Total}});
        }
        Error(res, 400, 38, "command parameter is invalid.");
    });
    // Both paths only test the credentials; each answers with the same small configuration object.
    for (const char* path : {"/1.1/help/configuration.json", "/1.1/statuses/home_timeline.json"})
        http.Get(path, [authorized](const httplib::Request& req, httplib::Response& res) {
            if (authorized(req, res))
                Json(res, 200, QJsonObject{{"photo_size_limit", 3145728}});
        });

    // The Mastodon-compatible side: a bearer token. Its rate limit gives the reset time as an
    // ISO time, as Mastodon does.
    auto bearer = [this, fault](const httplib::Request& req, httplib::Response& res) {
        if (TPostFault(m_fault.load()) == TPostFault::RateLimit) {
            res.set_header("X-RateLimit-Reset", QDateTime::fromSecsSinceEpoch(Now() + m_options.RateLimitSeconds, Qt::UTC)
                                                    .toString(Qt::ISODateWithMs)
                                                    .toStdString());
            Json(res, 429, QJsonObject{{"error", "Too many requests"}});
            return false;
        }
        if (fault(res))
            return false;
        const QByteArray given = QByteArray::fromStdString(req.get_header_value("Authorization"));
        // An empty configured token refuses every request, even one that sends "Bearer " alone.
        if (given != "Bearer " + m_options.BearerToken.toUtf8() || m_options.BearerToken.isEmpty()
            || TPostFault(m_fault.load()) == TPostFault::BadSignature) {
            ++m_refused;
            Json(res, 401, QJsonObject{{"error", "The access token is invalid"}});
            return false;
        }
        return true;
    };
    // A Mastodon upload is stored as final at once and tagged "mastodon", so only /api/v1/statuses
    // can attach it.
    http.Post("/api/v2/media", [this, bearer](const httplib::Request& req, httplib::Response& res) {
        if (!bearer(req, res))
            return;
        if (!req.has_file("file"))
            return Json(res, 422, QJsonObject{{"error", "Validation failed: File can't be blank"}});
        const QByteArray data = QByteArray::fromStdString(req.get_file_value("file").content);
        if (TPostFault(m_fault.load()) == TPostFault::TooLarge || data.size() > m_options.MaxMastodonBytes)
            return Json(res, 413, QJsonObject{{"error", "File is too large"}});
        if (GifFrames(data) < 0)
            return Json(res, 422, QJsonObject{{"error", "Validation failed: File has an unsupported type"}});
        std::lock_guard lock(m_mutex);
        const QString id = QString::number(9000000 + m_next++);
        m_media[id] = {data.size(), data, true, "mastodon"};
        Json(res, 200, QJsonObject{{"id", id}, {"type", "gifv"}});
    });
    http.Post("/api/v1/statuses", [this, bearer, post](const httplib::Request& req, httplib::Response& res) {
        if (!bearer(req, res))
            return;
        QByteArray media;
        const QString id = Field(req, "media_ids[]");
        if (!id.isEmpty()) {
            std::lock_guard lock(m_mutex);
            // Only media uploaded through /api/v2/media is accepted here; it is removed on use, as
            // on the signed side.
            const auto it = m_media.find(id);
            if (it == m_media.end() || it->second.Target != "mastodon")
                return Json(res, 422, QJsonObject{{"error", "Validation failed: media not found"}});
            media = it->second.Data;
            m_media.erase(it);
        }
        post(req, res, "mastodon", Field(req, "status"), media);
    });

    // A port of 0 or below means the server did not start. Dropping it lets a later Start try
    // again.
    m_port = StartLoopbackHttp(http, m_thread);
    if (m_port <= 0) {
        m_server.reset();
        return false;
    }
    return true;
}

// Does nothing when the server is not running, so the destructor may call it after an explicit
// Stop.
void TPostApi::Stop()
{
    if (!m_server)
        return;
    StopLoopbackHttp(m_server->Http, m_thread);
    m_server.reset();
}
