#pragma once
// The second posting target: a Mastodon-compatible server with an access token from the
// settings. A post with an animation uploads it first (POST /api/v2/media), then posts the
// status naming it (POST /api/v1/statuses). Outcomes through the same callback as the
// Twitter client: "Info: PostStatus" / "Error: PostStatus" with the reason.

#include "loopetta/post/twitter_bot.h"

#include <QString>
#include <memory>

class TMastodonClient {
public:
    TMastodonClient(const QString& baseUrl, const QString& accessToken, TMessageCallBack messageCallBack);
    ~TMastodonClient();
    void SetUserAgent(const QString& agent);
    // The server's answer to the status post; empty on failure. fileName may be empty.
    QString Post(const QString& text, const QString& fileName = QString());

private:
    void Report(bool ok, const QString& reason = QString());
    QString m_baseUrl;
    QString m_token;
    TMessageCallBack m_callBack;
    std::unique_ptr<THttpClient> m_http;
};
