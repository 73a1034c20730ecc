#include "loopetta/post/poster.h"

#include "loopetta/options.h"
#include "loopetta/post/mastodon_client.h"

int PostAnimation(TOptions& options, const QString& text, const QString& gifFile, const TMessageCallBack& report)
{
    const TTwitterOptions& t = options.Twitter();
    int posted = 0;
    if (t.CanPost() && !t.ConsumerKey().isEmpty() && !t.ConsumerSecret().isEmpty()) {
        TTwitterBot bot(t.ConsumerKey(), t.ConsumerSecret(), report, {t.ApiURL(), t.UploadURL(), t.WebURL()});
        bot.SetUserAgent(t.UserAgent());
        bot.SetChunkedMedia(t.ChunkedMedia());
        bot.SetAccessToken(t.AccessToken(), t.AccessTokenSecret());
        if (!bot.PostTweet(text, gifFile).isEmpty())
            ++posted;
    }
    if (t.MastodonEnabled() && !t.MastodonURL().isEmpty()) {
        TMastodonClient client(t.MastodonURL(), t.MastodonToken(), report);
        client.SetUserAgent(t.UserAgent());
        if (!client.Post(text, gifFile).isEmpty())
            ++posted;
    }
    return posted;
}
