#pragma once
// The second posting target: a Mastodon-compatible server with an access token from the
// settings. A post with an animation uploads it first (POST /api/v2/media), then posts the
// status naming it (POST /api/v1/statuses). Outcomes through the same callback as the
// Twitter client: "Info: PostStatus" / "Error: PostStatus" with the reason.

#include "loopetta/post/twitter_bot.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class TMastodonClient {
public:
    TMastodonClient(const QString& baseUrl, const QString& accessToken, TMessageCallBack messageCallBack);
    ~TMastodonClient();
    void SetUserAgent(const QString& agent);
    // A request under way ends (failed) once the flag is set (the program's close).
    void SetAbortFlag(const std::atomic<bool>* flag);
    // Unix seconds until which the server refuses requests after a 429 (its reset time,
    // given as an ISO time or Unix seconds; 15 minutes when it gives none); no request is
    // sent before then. Carried from an earlier client of the same server.
    int64_t RateLimitedUntil() const { return m_rateLimitedUntil; }
    void SetRateLimitedUntil(int64_t until) { m_rateLimitedUntil = until; }
    // Unix time in seconds; the system clock by default.
    std::function<int64_t()> UnixNow;
    // The server's answer to the status post; empty on failure. fileName may be empty.
    QString Post(const QString& text, const QString& fileName = QString());

private:
    void Report(bool ok, const QString& reason = QString());
    QString m_baseUrl;
    QString m_token;
    TMessageCallBack m_callBack;
    std::unique_ptr<THttpClient> m_http;
    int64_t m_rateLimitedUntil = 0;
};
