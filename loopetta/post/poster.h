#pragma once
// Posting a finished animation to every target the settings allow: Twitter when posting is
// enabled and the account is linked (consumer key and secret, access token pair), the
// Mastodon-compatible server when it is enabled with an address and a token. Each target
// gets one attempt; a target that answered 429 gets no request before the reset time it
// gave (the reason is reported instead). Every outcome goes to the callback ("Info: " /
// "Error: " + operation, then "OK" or the reason; never a secret); the number of targets
// posted to is returned.

#include "loopetta/post/twitter_bot.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

class TOptions;

// What posting needs from the settings, read on the settings' thread.
struct TPostTargets {
    bool Twitter = false;
    QString ConsumerKey, ConsumerSecret, AccessToken, AccessTokenSecret;
    TTwitterEndpoints Endpoints;
    bool ChunkedMedia = true;
    bool Mastodon = false;
    QString MastodonURL, MastodonToken;
    QString UserAgent = QStringLiteral("Loopetta for Seismora");

    static TPostTargets FromOptions(TOptions& options);
    bool Any() const { return Twitter || Mastodon; }
};

// The reset times of the targets' rate limits (Unix seconds, 0: none), kept between posts.
struct TRateLimits {
    int64_t Twitter = 0;
    int64_t Mastodon = 0;
};

// Blocks for the requests. limits (optional) is read and updated; abort (optional) ends a
// request under way.
int PostAnimation(const TPostTargets& targets, const QString& text, const QString& gifFile,
                  const TMessageCallBack& report, TRateLimits* limits = nullptr,
                  const std::atomic<bool>* abort = nullptr);
int PostAnimation(TOptions& options, const QString& text, const QString& gifFile, const TMessageCallBack& report);

// The main window's posting: each finished animation is posted on this queue's own thread,
// one after the other, so the windows never wait for the services. The callback and
// Finished run on that thread (the callback must only queue or log).
class TPostQueue {
public:
    explicit TPostQueue(TMessageCallBack report);
    ~TPostQueue(); // ends a request under way (reported as failed), drops the rest, joins
    TPostQueue(const TPostQueue&) = delete;
    TPostQueue& operator=(const TPostQueue&) = delete;

    void Post(TPostTargets targets, const QString& text, const QString& gifFile);
    // Posts waiting or under way.
    int Pending() const;

    // After each post: the number of targets posted to.
    std::function<void(int posted)> Finished;

private:
    struct TItem {
        TPostTargets Targets;
        QString Text, GifFile;
    };
    void Run();

    TMessageCallBack m_report;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex; // guards the members below
    std::condition_variable m_wake;
    std::deque<TItem> m_items;
    int m_busy = 0;
    TRateLimits m_limits; // the worker's own
    std::thread m_thread;
};
