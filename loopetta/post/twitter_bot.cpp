/*
 * Every request goes through Send. Send refuses while a 429 reset time is pending, signs the
 * request with Authorization, sends it as a GET, a multipart post or a urlencoded post, records
 * any new reset time and returns a TReply. Each public operation first checks FOAuthStep, then
 * calls Send and passes the outcome to Report. Linking must run GetRequestToken, RequestVerifier
 * and GetAccessToken in that order, each step checking the step left by the one before.
 * SetAccessToken skips that sequence with stored tokens.
 */
#include "loopetta/post/twitter_bot.h"

#include "loopetta/post/oauth.h"
#include "platform/http.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

namespace {

// Applied separately to connecting and to reading, 20 s each.
constexpr int kTimeoutMs = 20000;
// One APPEND segment each. A 2.5 MiB file goes up as segments 0, 1 and 2.
constexpr qint64 kChunkBytes = 1024 * 1024;
constexpr qint64 kMaxMediaBytes = 64 * 1024 * 1024; // far above any service's limit

// Draws 32 characters from the 62-letter alphabet. sizeof minus one leaves out the terminating
// NUL, so bounded returns indexes 0 to 61.
QByteArray Nonce()
{
    static const char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    QByteArray nonce(32, '0');
    for (char& c : nonce)
        c = alphabet[QRandomGenerator::system()->bounded(int(sizeof(alphabet) - 1))];
    return nonce;
}

// The service's own words for a refusal, when its answer carries them.
QString ServiceMessage(const QByteArray& body)
{
    // A body that is not JSON yields an empty object, so the result is empty. The first entry of
    // "errors" wins over a top-level "error" string. The text is cut to 200 characters before its
    // whitespace is collapsed.
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    const QJsonArray errors = o.value(QStringLiteral("errors")).toArray();
    QString text = errors.isEmpty() ? o.value(QStringLiteral("error")).toString()
                                    : errors.first().toObject().value(QStringLiteral("message")).toString();
    return text.left(200).simplified();
}

} // namespace

TTwitterBot::TTwitterBot(const QString& consumerKey, const QString& consumerSecret, TMessageCallBack messageCallBack,
                         TTwitterEndpoints endpoints)
    : FConsumerKey(consumerKey), FConsumerSecret(consumerSecret), FMessageCallBack(std::move(messageCallBack)),
      m_endpoints(std::move(endpoints)), IdHTTP(std::make_unique<THttpClient>())
{
    IdHTTP->SetConnectTimeout(kTimeoutMs);
    IdHTTP->SetReadTimeout(kTimeoutMs);
    IdHTTP->SetFollowRedirects(true);
    IdHTTP->SetUserAgent("TTwitterBot v1.0");
    IdHTTP->SetRequestHeader("Accept", "*/*");
    // Both are public fields set after construction, so tests can replace the browser and the
    // clock.
    OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    UnixNow = [] { return QDateTime::currentSecsSinceEpoch(); };
}

TTwitterBot::~TTwitterBot() = default;

void TTwitterBot::SetUserAgent(const QString& agent)
{
    IdHTTP->SetUserAgent(agent.toUtf8());
}

void TTwitterBot::SetAbortFlag(const std::atomic<bool>* flag)
{
    IdHTTP->SetAbortFlag(flag);
}

// Fills both token pairs. The step becomes osAuthorized only when both values are non-empty. An
// empty pair leaves the step as it was.
void TTwitterBot::SetAccessToken(const QString& accessToken, const QString& accessTokenSecret)
{
    FAccessToken = FOAuthToken = accessToken;
    FAccessTokenSecret = FOAuthTokenSecret = accessTokenSecret;
    if (!accessToken.isEmpty() && !accessTokenSecret.isEmpty())
        FOAuthStep = TOAuthStep::osAuthorized;
}

// Exceptions from the callback are swallowed so reporting never aborts an operation. On success
// the reason is ignored.
void TTwitterBot::Report(bool ok, const QString& operation, const QString& reason)
{
    if (!FMessageCallBack)
        return;
    try {
        if (ok)
            FMessageCallBack(QStringLiteral("Info: ") + operation, QStringLiteral("OK"));
        else
            FMessageCallBack(QStringLiteral("Error: ") + operation, reason);
    } catch (...) {
    }
}

QByteArray TTwitterBot::Authorization(const QByteArray& method, const QString& url, const TForm& signedForm,
                                      bool withToken)
{
    const QByteArray nonce = Nonce();
    // Taken from UnixNow, so a replaced clock also controls the signed timestamp.
    const QByteArray timestamp = QByteArray::number(qint64(UnixNow()));
    oauth::TParams oauthParams;
    if (!FCallBack.isEmpty())
        oauthParams.append({"oauth_callback", FCallBack.toUtf8()});
    oauthParams.append({"oauth_consumer_key", FConsumerKey.toUtf8()});
    oauthParams.append({"oauth_nonce", nonce});
    oauthParams.append({QByteArray("oauth_signature_method"), QByteArray("HMAC-SHA1")});
    oauthParams.append({"oauth_timestamp", timestamp});
    if (withToken && !FOAuthToken.isEmpty())
        oauthParams.append({"oauth_token", FOAuthToken.toUtf8()});
    oauthParams.append({QByteArray("oauth_version"), QByteArray("1.0")});

    // The signature covers the oauth fields, the query of the URL and signedForm. The key is the
    // consumer secret plus the token secret, and the token secret is empty when withToken is
    // false, as for the request token.
    oauth::TParams all = oauthParams + oauth::QueryParams(url) + signedForm;
    const QByteArray signature = oauth::Sign(oauth::BaseString(method, url, all), FConsumerSecret.toUtf8(),
                                             withToken ? FOAuthTokenSecret.toUtf8() : QByteArray());
    // The header lists the signature after the nonce.
    oauthParams.insert(FCallBack.isEmpty() ? 2 : 3, {"oauth_signature", signature});
    return oauth::AuthorizationHeader(oauthParams);
}

TTwitterBot::TReply TTwitterBot::Send(const QByteArray& method, const QString& url, const TForm& form, bool withToken,
                                      const QList<THttpPart>* parts)
{
    TReply reply;
    const int64_t now = UnixNow();
    // Checked before signing, so no request leaves while the service's reset time is still ahead.
    if (m_rateLimitedUntil > now) {
        reply.Error = QStringLiteral("rate limited until %1 (UTC)")
                          .arg(QDateTime::fromSecsSinceEpoch(m_rateLimitedUntil, Qt::UTC).toString(Qt::ISODate));
        return reply;
    }
    // Multipart fields are not signed, so an empty form goes into the signature in that case.
    THttpHeaders headers{{"Authorization", Authorization(method, url, parts ? TForm{} : form, withToken)}};
    THttpResult r;
    if (method == "GET") {
        IdHTTP->SetAcceptEncoding(QByteArray());
        r = IdHTTP->Get(url, headers);
    } else if (parts) {
        IdHTTP->SetAcceptEncoding("gzip");
        r = IdHTTP->PostMultipart(url, *parts, headers);
    } else {
        IdHTTP->SetAcceptEncoding(QByteArray());
        QByteArray body;
        // The body uses the same oauth::Encode as the signature base, so the sent fields match
        // what was signed.
        for (const auto& [name, value] : form)
            body += (body.isEmpty() ? "" : "&") + oauth::Encode(name) + '=' + oauth::Encode(value);
        r = IdHTTP->Post(url, body, "application/x-www-form-urlencoded", headers);
    }
    // The connection is closed after every request and never reused.
    IdHTTP->Disconnect();
    if (r.Status == 429) {
        bool ok = false;
        const int64_t reset = r.Header("x-rate-limit-reset").trimmed().toLongLong(&ok);
        // The reset header gives Unix seconds. If it is missing, unparsable or not in the future,
        // 900 s are used: with now = 1000 and no header, requests stay refused until 1900.
        m_rateLimitedUntil = ok && reset > now ? reset : now + 900;
    }
    reply.Ok = r.Ok();
    reply.Body = r.Body;
    if (!reply.Ok) {
        const QString words = ServiceMessage(r.Body);
        // The error reads as the HTTP description, then ": " and the service's own words when
        // there are any.
        reply.Error = r.Describe() + (words.isEmpty() ? QString() : QStringLiteral(": ") + words);
        if (r.Status == 429)
            reply.Error += QStringLiteral(" (until %1 UTC)")
                               .arg(QDateTime::fromSecsSinceEpoch(m_rateLimitedUntil, Qt::UTC).toString(Qt::ISODate));
    }
    return reply;
}

// Both outputs are cleared first. If either value is missing, both are cleared again and false is
// returned. When a name repeats, the last value wins.
bool TTwitterBot::ParseTokens(const QByteArray& body, QString* token, QString* secret) const
{
    token->clear();
    secret->clear();
    for (const auto& [name, value] : oauth::ParseForm(body)) {
        if (name == "oauth_token")
            *token = QString::fromUtf8(value);
        else if (name == "oauth_token_secret")
            *secret = QString::fromUtf8(value);
    }
    if (token->isEmpty() || secret->isEmpty()) {
        token->clear();
        secret->clear();
        return false;
    }
    return true;
}

void TTwitterBot::GetRequestToken()
{
    try {
        FOAuthStep = TOAuthStep::osStart;
        // Everything is cleared before the request, so even a failed attempt leaves the bot
        // unlinked at osStart.
        FOAuthToken.clear(), FOAuthTokenSecret.clear(), FAccessToken.clear(), FAccessTokenSecret.clear();
        // The callback value goes into the signed header only for this one request.
        FCallBack = QStringLiteral("oob");
        const TReply reply = Send("POST", m_endpoints.ApiURL + QStringLiteral("/oauth/request_token"), {}, false);
        FCallBack.clear();
        if (!reply.Ok) {
            Report(false, QStringLiteral("GetRequestToken"), reply.Error);
            return;
        }
        // If the answer lacks either token, the step stays osStart.
        if (ParseTokens(reply.Body, &FOAuthToken, &FOAuthTokenSecret)) {
            FOAuthStep = TOAuthStep::osRequestTokenReceived;
            Report(true, QStringLiteral("GetRequestToken"));
        }
    } catch (const std::exception& e) {
        Report(false, QStringLiteral("GetRequestToken"), QString::fromUtf8(e.what()));
    }
}

QUrl TTwitterBot::AuthorizeUrl() const
{
    // The request token is percent-encoded as the query value.
    return QUrl(m_endpoints.WebURL + QStringLiteral("/oauth/authorize?oauth_token=")
                + QString::fromLatin1(oauth::Encode(FOAuthToken.toUtf8())));
}

void TTwitterBot::RequestVerifier()
{
    if (FOAuthStep != TOAuthStep::osRequestTokenReceived)
        return;
    const QUrl url = AuthorizeUrl();
    // Only a web page is handed to the desktop.
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) {
        Report(false, QStringLiteral("RequestVerifier"), QStringLiteral("not a web address: ") + url.toString());
        return;
    }
    // When OpenUrl is unset, the step still advances without opening anything.
    if (OpenUrl && !OpenUrl(url)) {
        Report(false, QStringLiteral("RequestVerifier"), QStringLiteral("no browser opened ") + url.toString());
        return;
    }
    FOAuthStep = TOAuthStep::osRequestVerifier;
    Report(true, QStringLiteral("RequestVerifier"));
}

void TTwitterBot::GetAccessToken(const QString& verifier)
{
    if (FOAuthStep != TOAuthStep::osRequestVerifier)
        return;
    try {
        FAccessToken.clear(), FAccessTokenSecret.clear(), FCallBack.clear();
        // Signed with the request token and its secret. The trimmed verifier is a form field, so
        // it is signed too.
        const TReply reply = Send("POST", m_endpoints.ApiURL + QStringLiteral("/oauth/access_token"),
                                  {{"oauth_verifier", verifier.trimmed().toUtf8()}}, true);
        // On failure the step stays osRequestVerifier, so another PIN can be tried without
        // starting over.
        if (!reply.Ok) {
            Report(false, QStringLiteral("GetAccessToken"), reply.Error);
            return;
        }
        QString token, secret;
        if (!ParseTokens(reply.Body, &token, &secret)) {
            Report(false, QStringLiteral("GetAccessToken"), QStringLiteral("no access token in the answer"));
            return;
        }
        // ParseTokens guarantees both values are non-empty, so this always reaches osAuthorized.
        SetAccessToken(token, secret);
        Report(true, QStringLiteral("GetAccessToken"));
    } catch (const std::exception& e) {
        Report(false, QStringLiteral("GetAccessToken"), QString::fromUtf8(e.what()));
    }
}

QString TTwitterBot::PostTweet(const QString& text)
{
    if (FOAuthStep != TOAuthStep::osAuthorized)
        return {};
    try {
        const TReply reply = Send("POST", m_endpoints.ApiURL + QStringLiteral("/1.1/statuses/update.json"),
                                  {{"status", text.toUtf8()}}, true);
        Report(reply.Ok, QStringLiteral("PostTweet"), reply.Error);
        // On success the answer body is returned as is; a failure or a wrong step gives an empty
        // string.
        return reply.Ok ? QString::fromUtf8(reply.Body) : QString();
    } catch (const std::exception& e) {
        Report(false, QStringLiteral("PostTweet"), QString::fromUtf8(e.what()));
        return {};
    }
}

QString TTwitterBot::PostTweetBig(const QString& text)
{
    if (FOAuthStep != TOAuthStep::osAuthorized)
        return {};
    try {
        // The status travels as a multipart text part, so it stays outside the signature.
        const QList<THttpPart> parts{{"status", text.toUtf8(), {}, {}, "text/plain; charset=utf-8", "8bit"}};
        const TReply reply = Send("POST", m_endpoints.ApiURL + QStringLiteral("/1.1/statuses/update.json"), {}, true, &parts);
        Report(reply.Ok, QStringLiteral("PostTweetBig"), reply.Error);
        return reply.Ok ? QString::fromUtf8(reply.Body) : QString();
    } catch (const std::exception& e) {
        Report(false, QStringLiteral("PostTweetBig"), QString::fromUtf8(e.what()));
        return {};
    }
}

QString TTwitterBot::PostTweet(const QString& text, const QString& fileName)
{
    if (FOAuthStep != TOAuthStep::osAuthorized)
        return {};
    if (fileName.isEmpty())
        return text.size() > 139 ? PostTweetBig(text) : PostTweet(text);
    try {
        // m_chunked starts true, so the chunked upload is used unless SetChunkedMedia(false) is
        // called.
        return m_chunked ? PostChunked(text, fileName) : PostMedia(text, fileName);
    } catch (const std::exception& e) {
        Report(false, QStringLiteral("PostTweet/Media"), QString::fromUtf8(e.what()));
        return {};
    }
}

QString TTwitterBot::PostMedia(const QString& text, const QString& fileName)
{
    if (!QFileInfo(fileName).isFile()) {
        Report(false, QStringLiteral("PostTweet/Media"), QStringLiteral("no such file: ") + fileName);
        return {};
    }
    // The media part names the file instead of carrying its bytes.
    const QList<THttpPart> parts{{"status", text.toUtf8(), {}, {}, "text/plain; charset=utf-8", "8bit"},
                                 {"media[]", {}, fileName, {}, "application/octet-stream", {}}};
    const TReply reply = Send("POST", m_endpoints.ApiURL + QStringLiteral("/1.1/statuses/update_with_media.json"), {},
                              true, &parts);
    Report(reply.Ok, QStringLiteral("PostTweet/Media"), reply.Error);
    return reply.Ok ? QString::fromUtf8(reply.Body) : QString();
}

QString TTwitterBot::PostChunked(const QString& text, const QString& fileName)
{
    const QString op = QStringLiteral("PostTweet/Media");
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        Report(false, op, QStringLiteral("cannot read ") + fileName);
        return {};
    }
    if (file.size() > kMaxMediaBytes) {
        Report(false, op, QStringLiteral("file too large: %1 bytes").arg(file.size()));
        return {};
    }
    const QString upload = m_endpoints.UploadURL + QStringLiteral("/1.1/media/upload.json");
    // The declared size comes from file.size(), and the media type is always GIF.
    TReply reply = Send("POST", upload,
                        {{"command", "INIT"}, {"total_bytes", QByteArray::number(file.size())},
                         {"media_type", "image/gif"}, {"media_category", "tweet_gif"}},
                        true);
    if (!reply.Ok) {
        Report(false, op, QStringLiteral("INIT: ") + reply.Error);
        return {};
    }
    const QByteArray mediaId =
        QJsonDocument::fromJson(reply.Body).object().value(QStringLiteral("media_id_string")).toString().toLatin1();
    // A missing id, or one longer than 40 characters, ends the upload before any APPEND.
    if (mediaId.isEmpty() || mediaId.size() > 40) {
        Report(false, op, QStringLiteral("INIT: no media id in the answer"));
        return {};
    }
    // A zero-byte file skips this loop entirely and goes straight to FINALIZE. Segment indexes
    // count from 0.
    for (int segment = 0; !file.atEnd(); ++segment) {
        const QByteArray chunk = file.read(kChunkBytes);
        const QList<THttpPart> parts{{"command", "APPEND", {}, {}, {}, {}},
                                     {"media_id", mediaId, {}, {}, {}, {}},
                                     {"segment_index", QByteArray::number(segment), {}, {}, {}, {}},
                                     {"media", chunk, {}, "blob", "application/octet-stream", {}}};
        reply = Send("POST", upload, {}, true, &parts);
        // Any failed stage stops the post, and the error is prefixed with that stage's name.
        if (!reply.Ok) {
            Report(false, op, QStringLiteral("APPEND: ") + reply.Error);
            return {};
        }
    }
    reply = Send("POST", upload, {{"command", "FINALIZE"}, {"media_id", mediaId}}, true);
    if (!reply.Ok) {
        Report(false, op, QStringLiteral("FINALIZE: ") + reply.Error);
        return {};
    }
    reply = Send("POST", m_endpoints.ApiURL + QStringLiteral("/1.1/statuses/update.json"),
                 {{"status", text.toUtf8()}, {"media_ids", mediaId}}, true);
    Report(reply.Ok, op, reply.Error);
    return reply.Ok ? QString::fromUtf8(reply.Body) : QString();
}

QString TTwitterBot::GetConfiguration()
{
    if (FOAuthStep != TOAuthStep::osAuthorized)
        return {};
    const TReply reply = Send("GET", m_endpoints.ApiURL + QStringLiteral("/1.1/help/configuration.json"), {}, true);
    Report(reply.Ok, QStringLiteral("GetConfiguration"), reply.Error);
    // The body is percent-decoded before UTF-8 conversion. GetTweets does the same.
    return reply.Ok ? QString::fromUtf8(QByteArray::fromPercentEncoding(reply.Body)) : QString();
}

QString TTwitterBot::GetTweets()
{
    if (FOAuthStep != TOAuthStep::osAuthorized)
        return {};
    const TReply reply = Send("GET", m_endpoints.ApiURL + QStringLiteral("/1.1/statuses/home_timeline.json"), {}, true);
    Report(reply.Ok, QStringLiteral("GetTweets"), reply.Error);
    return reply.Ok ? QString::fromUtf8(QByteArray::fromPercentEncoding(reply.Body)) : QString();
}
