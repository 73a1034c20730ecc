/*
 * Posts a status to a Mastodon-compatible server over one THttpClient. Post checks the address,
 * the token and any 429 wait first, and then sends the optional GIF upload and the status form,
 * each with the bearer token. It stops at the first failure. Every outcome goes through Report to
 * the callback, and a 429 from either request sets m_rateLimitedUntil for later calls.
 */
#include "loopetta/post/mastodon_client.h"

#include "platform/http.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

TMastodonClient::TMastodonClient(const QString& baseUrl, const QString& accessToken, TMessageCallBack messageCallBack)
    : m_baseUrl(baseUrl), m_token(accessToken), m_callBack(std::move(messageCallBack)),
      m_http(std::make_unique<THttpClient>())
{
    m_http->SetConnectTimeout(20000);
    m_http->SetReadTimeout(20000);
    m_http->SetUserAgent("Loopetta for Seismora");
    // Callers may replace UnixNow, for example with a fixed clock; Post reads it once per call.
    UnixNow = [] { return QDateTime::currentSecsSinceEpoch(); };
}

void TMastodonClient::SetAbortFlag(const std::atomic<bool>* flag)
{
    m_http->SetAbortFlag(flag);
}

TMastodonClient::~TMastodonClient() = default;

void TMastodonClient::SetUserAgent(const QString& agent)
{
    m_http->SetUserAgent(agent.toUtf8());
}

void TMastodonClient::Report(bool ok, const QString& reason)
{
    if (!m_callBack)
        return;
    // Exceptions from the callback are swallowed here, so a throwing listener cannot alter Post's
    // result or escape from Post.
    try {
        if (ok)
            m_callBack(QStringLiteral("Info: PostStatus"), QStringLiteral("OK"));
        else
            m_callBack(QStringLiteral("Error: PostStatus"), reason);
    } catch (...) {
    }
}

QString TMastodonClient::Post(const QString& text, const QString& fileName)
{
    try {
        const QUrl base(m_baseUrl);
        // Only an http or https base with a token goes on; otherwise nothing is sent.
        if (m_token.isEmpty() || !base.isValid()
            || (base.scheme() != QLatin1String("https") && base.scheme() != QLatin1String("http"))) {
            Report(false, QStringLiteral("no server address or access token in the settings"));
            return {};
        }
        const int64_t now = UnixNow();
        auto until = [](int64_t t) { return QDateTime::fromSecsSinceEpoch(t, Qt::UTC).toString(Qt::ISODate); };
        // While an earlier 429's wait lasts, Post refuses without contacting the server.
        if (m_rateLimitedUntil > now) {
            Report(false, QStringLiteral("rate limited until %1 (UTC)").arg(until(m_rateLimitedUntil)));
            return {};
        }
        const THttpHeaders auth{{"Authorization", "Bearer " + m_token.toUtf8()}};
        auto failure = [this, now, until](const THttpResult& r) {
            // The body's "error" string, if any, is appended after being cut to 200 characters and
            // having its whitespace collapsed.
            const QString words = QJsonDocument::fromJson(r.Body).object().value(QStringLiteral("error")).toString();
            QString text = r.Describe() + (words.isEmpty() ? QString() : QStringLiteral(": ") + words.left(200).simplified());
            if (r.Status == 429) {
                // The reset time: an ISO time (Mastodon) or Unix seconds.
                const QByteArray reset = r.Header("x-ratelimit-reset").trimmed();
                const QByteArray other = r.Header("x-rate-limit-reset").trimmed();
                int64_t t = 0;
                bool ok = false;
                // Example: x-ratelimit-reset "1700000900" is not ISO, so it parses as Unix
                // seconds. x-rate-limit-reset is read only when the first header is empty.
                const QDateTime iso = QDateTime::fromString(QString::fromLatin1(reset), Qt::ISODateWithMs);
                if (iso.isValid())
                    t = iso.toSecsSinceEpoch();
                else if (t = (reset.isEmpty() ? other : reset).toLongLong(&ok); !ok)
                    t = 0;
                // A reset at or before now, or none that parses, gives a wait of now + 900 seconds
                // (15 minutes).
                m_rateLimitedUntil = t > now ? t : now + 900;
                text += QStringLiteral(" (until %1 UTC)").arg(until(m_rateLimitedUntil));
            }
            return text;
        };
        QList<QPair<QString, QString>> form{{QStringLiteral("status"), text}};
        if (!fileName.isEmpty()) {
            if (!QFileInfo(fileName).isFile()) {
                Report(false, QStringLiteral("no such file: ") + fileName);
                return {};
            }
            const THttpResult media = m_http->PostMultipart(
                m_baseUrl + QStringLiteral("/api/v2/media"), {{"file", {}, fileName, {}, "image/gif", {}}}, auth);
            if (!media.Ok()) {
                Report(false, QStringLiteral("media: ") + failure(media));
                return {};
            }
            const QString id = QJsonDocument::fromJson(media.Body).object().value(QStringLiteral("id")).toString();
            // An answer without a usable id (empty, or over 40 characters) ends the post before
            // the status is sent.
            if (id.isEmpty() || id.size() > 40) {
                Report(false, QStringLiteral("media: no id in the answer"));
                return {};
            }
            // The media_ids[] field attaches the uploaded media to this status.
            form.append({QStringLiteral("media_ids[]"), id});
        }
        const THttpResult status = m_http->PostForm(m_baseUrl + QStringLiteral("/api/v1/statuses"), form, auth);
        if (!status.Ok()) {
            Report(false, failure(status));
            return {};
        }
        Report(true);
        // Success returns the status answer's raw body, decoded as UTF-8.
        return QString::fromUtf8(status.Body);
    } catch (const std::exception& e) {
        // Any std::exception thrown in Post becomes a failure report with an empty result.
        Report(false, QString::fromUtf8(e.what()));
        return {};
    }
}
