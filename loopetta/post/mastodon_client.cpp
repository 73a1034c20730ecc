#include "loopetta/post/mastodon_client.h"

#include "platform/http.h"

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
        if (m_token.isEmpty() || !base.isValid()
            || (base.scheme() != QLatin1String("https") && base.scheme() != QLatin1String("http"))) {
            Report(false, QStringLiteral("no server address or access token in the settings"));
            return {};
        }
        const THttpHeaders auth{{"Authorization", "Bearer " + m_token.toUtf8()}};
        auto failure = [](const THttpResult& r) {
            const QString words = QJsonDocument::fromJson(r.Body).object().value(QStringLiteral("error")).toString();
            return r.Describe() + (words.isEmpty() ? QString() : QStringLiteral(": ") + words.left(200).simplified());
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
            if (id.isEmpty() || id.size() > 40) {
                Report(false, QStringLiteral("media: no id in the answer"));
                return {};
            }
            form.append({QStringLiteral("media_ids[]"), id});
        }
        const THttpResult status = m_http->PostForm(m_baseUrl + QStringLiteral("/api/v1/statuses"), form, auth);
        if (!status.Ok()) {
            Report(false, failure(status));
            return {};
        }
        Report(true);
        return QString::fromUtf8(status.Body);
    } catch (const std::exception& e) {
        Report(false, QString::fromUtf8(e.what()));
        return {};
    }
}
