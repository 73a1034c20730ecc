#pragma once
// Posting a finished animation to every target the settings allow: Twitter when posting is
// enabled and the account is linked (consumer key and secret, access token pair), the
// Mastodon-compatible server when it is enabled with an address. Blocks for the requests.
// Every outcome goes to the callback; the number of targets posted to is returned.

#include "loopetta/post/twitter_bot.h"

class TOptions;

int PostAnimation(TOptions& options, const QString& text, const QString& gifFile, const TMessageCallBack& report);
