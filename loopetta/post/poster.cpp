/*
 * Turns the settings into a plain TPostTargets value and posts one animation to each enabled
 * target. It does this either by blocking calls or through TPostQueue's single worker thread. Post
 * appends under m_mutex and wakes Run, which takes items in order, marks one as busy, and calls
 * PostAnimation with the worker's own m_limits and with m_stop as the abort flag. Rate-limit reset
 * times therefore carry from one post to the next on that thread only. The destructor sets m_stop,
 * drops waiting items and joins the worker.
 */
#include "loopetta/post/poster.h"

#include "loopetta/options.h"
#include "loopetta/post/mastodon_client.h"

TPostTargets TPostTargets::FromOptions(TOptions& options)
{
    const TTwitterOptions& t = options.Twitter();
    TPostTargets p;
    p.ConsumerKey = t.ConsumerKey();
    p.ConsumerSecret = t.ConsumerSecret();
    p.AccessToken = t.AccessToken();
    p.AccessTokenSecret = t.AccessTokenSecret();
    // Twitter is chosen only when posting is enabled and both consumer values are non-empty; the
    // access token pair is copied but not checked here. Mastodon rests on its setting alone.
    p.Twitter = t.CanPost() && !p.ConsumerKey.isEmpty() && !p.ConsumerSecret.isEmpty();
    p.Endpoints = {t.ApiURL(), t.UploadURL(), t.WebURL()};
    p.ChunkedMedia = t.ChunkedMedia();
    p.MastodonURL = t.MastodonURL();
    p.MastodonToken = t.MastodonToken();
    p.Mastodon = t.CanPostMastodon();
    p.UserAgent = t.UserAgent();
    return p;
}

int PostAnimation(const TPostTargets& targets, const QString& text, const QString& gifFile,
                  const TMessageCallBack& report, TRateLimits* limits, const std::atomic<bool>* abort)
{
    // Counts targets whose post call returned a non-empty result, so it is 0, 1 or 2. Twitter
    // succeeding and Mastodon failing gives 1.
    int posted = 0;
    if (targets.Twitter) {
        TTwitterBot bot(targets.ConsumerKey, targets.ConsumerSecret, report, targets.Endpoints);
        bot.SetUserAgent(targets.UserAgent);
        bot.SetChunkedMedia(targets.ChunkedMedia);
        bot.SetAccessToken(targets.AccessToken, targets.AccessTokenSecret);
        bot.SetAbortFlag(abort);
        // The stored reset time goes into the bot before posting and is read back after, so a
        // limit the bot records now still holds on the next call.
        if (limits)
            bot.SetRateLimitedUntil(limits->Twitter);
        if (!bot.PostTweet(text, gifFile).isEmpty())
            ++posted;
        if (limits)
            limits->Twitter = bot.RateLimitedUntil();
    }
    // Mastodon is skipped once the abort flag is set, for example when the queue is destroyed
    // during the Twitter request.
    if (targets.Mastodon && !(abort && abort->load())) {
        TMastodonClient client(targets.MastodonURL, targets.MastodonToken, report);
        client.SetUserAgent(targets.UserAgent);
        client.SetAbortFlag(abort);
        if (limits)
            client.SetRateLimitedUntil(limits->Mastodon);
        if (!client.Post(text, gifFile).isEmpty())
            ++posted;
        if (limits)
            limits->Mastodon = client.RateLimitedUntil();
    }
    return posted;
}

int PostAnimation(TOptions& options, const QString& text, const QString& gifFile, const TMessageCallBack& report)
{
    // This form passes no limits and no abort flag, so nothing is remembered between calls.
    return PostAnimation(TPostTargets::FromOptions(options), text, gifFile, report);
}

TPostQueue::TPostQueue(TMessageCallBack report) : m_report(std::move(report))
{
    // The worker starts at once; every member Run uses is declared before m_thread and is already
    // constructed.
    m_thread = std::thread([this] { Run(); });
}

TPostQueue::~TPostQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        // Waiting items are dropped before the wake, so Run sees m_stop and returns without
        // posting them.
        m_items.clear();
    }
    m_wake.notify_all();
    m_thread.join();
}

void TPostQueue::Post(TPostTargets targets, const QString& text, const QString& gifFile)
{
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back({std::move(targets), text, gifFile});
    }
    m_wake.notify_all();
}

int TPostQueue::Pending() const
{
    std::lock_guard lock(m_mutex);
    // m_busy adds the item the worker has taken off the deque, so the count stays above zero until
    // that item's Finished call has returned.
    return int(m_items.size()) + m_busy;
}

void TPostQueue::Run()
{
    for (;;) {
        TItem item;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop.load() || !m_items.empty(); });
            if (m_stop)
                return;
            // The item leaves the deque under the lock, but posting runs unlocked, so Post and
            // Pending never wait on the network.
            item = std::move(m_items.front());
            m_items.pop_front();
            m_busy = 1;
        }
        int posted = 0;
        try {
            // An exception is reported and counts as zero targets posted; Finished still runs with
            // that count.
            posted = PostAnimation(item.Targets, item.Text, item.GifFile, m_report, &m_limits, &m_stop);
        } catch (const std::exception& e) {
            if (m_report)
                m_report(QStringLiteral("Error: PostAnimation"), QString::fromLocal8Bit(e.what()));
        }
        if (Finished)
            Finished(posted);
        std::lock_guard lock(m_mutex);
        m_busy = 0;
    }
}
