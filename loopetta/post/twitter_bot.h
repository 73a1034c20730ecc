#pragma once
// TTwitterBot: Loopetta's client of the posting service (OAuth 1.0a user authorisation with
// HMAC-SHA1 signatures). Links an account through the PIN flow (request token, the
// authorisation page opened in the browser, the access token from the PIN) and posts text,
// long text as a multipart form, and text with the animation GIF. Media go either in the
// older single request (update_with_media) or, by default, through the chunked upload
// (INIT, APPEND, FINALIZE, then a post naming the media id). Used from one thread; every
// call blocks for its requests. Every outcome reaches the owner through the message
// callback: "Info: " + operation with "OK", or "Error: " + operation with the reason. An
// operation called in the wrong step does nothing and reports nothing. A 429 answer stops
// every request until the reset time the service gave.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class THttpClient;

enum class TOAuthStep { osStart, osRequestTokenReceived, osRequestVerifier, osAuthorized };
using TMessageCallBack = std::function<void(const QString& Text1, const QString& Text2)>;

struct TTwitterEndpoints {
    QString ApiURL = QStringLiteral("https://api.twitter.com");       // REST and OAuth
    QString UploadURL = QStringLiteral("https://upload.twitter.com"); // chunked media upload
    QString WebURL = QStringLiteral("https://api.twitter.com");       // the authorisation page
};

class TTwitterBot {
public:
    TTwitterBot(const QString& consumerKey, const QString& consumerSecret, TMessageCallBack messageCallBack,
                TTwitterEndpoints endpoints = {});
    ~TTwitterBot();
    TTwitterBot(const TTwitterBot&) = delete;
    TTwitterBot& operator=(const TTwitterBot&) = delete;

    void SetUserAgent(const QString& agent);
    void SetAccessToken(const QString& accessToken, const QString& accessTokenSecret);
    void SetChunkedMedia(bool on) { m_chunked = on; }
    TOAuthStep Step() const { return FOAuthStep; }
    QString AccessToken() const { return FAccessToken; }
    QString AccessTokenSecret() const { return FAccessTokenSecret; }

    void GetRequestToken();
    void RequestVerifier();
    void GetAccessToken(const QString& verifier);
    QString PostTweet(const QString& text);
    QString PostTweetBig(const QString& text);
    QString PostTweet(const QString& text, const QString& fileName);
    QString GetConfiguration();
    QString GetTweets();

    // The authorisation page's address for the current request token.
    QUrl AuthorizeUrl() const;
    // Unix seconds until which the service refuses requests (0: none); carried from an
    // earlier client of the same account.
    int64_t RateLimitedUntil() const { return m_rateLimitedUntil; }
    void SetRateLimitedUntil(int64_t until) { m_rateLimitedUntil = until; }
    // A request under way ends (failed) once the flag is set (the program's close).
    void SetAbortFlag(const std::atomic<bool>* flag);

    // Opens the authorisation page (http and https only); the desktop's browser by default.
    std::function<bool(const QUrl&)> OpenUrl;
    // Unix time in seconds for the timestamps; the system clock by default.
    std::function<int64_t()> UnixNow;

private:
    struct TReply {
        bool Ok = false;
        QByteArray Body;
        QString Error;
    };
    using TForm = QList<QPair<QByteArray, QByteArray>>;
    TReply Send(const QByteArray& method, const QString& url, const TForm& form, bool withToken,
                const QList<struct THttpPart>* parts = nullptr);
    QByteArray Authorization(const QByteArray& method, const QString& url, const TForm& signedForm, bool withToken);
    void Report(bool ok, const QString& operation, const QString& reason = QString());
    bool ParseTokens(const QByteArray& body, QString* token, QString* secret) const;
    QString PostMedia(const QString& text, const QString& fileName);
    QString PostChunked(const QString& text, const QString& fileName);

    TOAuthStep FOAuthStep = TOAuthStep::osStart;
    QString FConsumerKey, FConsumerSecret;
    QString FOAuthToken, FOAuthTokenSecret;
    QString FAccessToken, FAccessTokenSecret;
    QString FCallBack;
    TMessageCallBack FMessageCallBack;
    TTwitterEndpoints m_endpoints;
    std::unique_ptr<THttpClient> IdHTTP;
    bool m_chunked = true;
    int64_t m_rateLimitedUntil = 0;
};
