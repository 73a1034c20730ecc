/*
 * Fetches one earthquake's intensity report and draws its panel, either once on the caller's
 * thread through DoNow or repeatedly on a worker started by Start. Each attempt reads the layout
 * file, downloads the list page and picks the entry near m_occurred. It then downloads and parses
 * that entry's page and draws from the stored facts. m_stop is both the worker's loop condition
 * and the HTTP client's abort flag. Facts, picture and last error live under m_mutex and are
 * copied out by the getters.
 */
#include "loopetta/post/shindo.h"

#include "core/log.h"
#include "loopetta/options.h"
#include "loopetta/post/shindo_panel.h"
#include "platform/http.h"

#include <QUrl>

TShindoConfig TShindoConfig::FromOptions(TOptions& options)
{
    TShindoConfig c;
    c.LayoutFile = TShindoLayout::ResolvePath(options.Shindo().IniFile());
    c.UserAgent = options.Shindo().UserAgent();
    c.TimeoutMs = options.Shindo().Timeout();
    c.RetryMs = options.Shindo().Retry();
    return c;
}

TShindo::TShindo(TDateTime occurred, TShindoConfig config) : m_occurred(occurred), m_config(std::move(config))
{
    LogInfo(QStringLiteral("震度情報取得"), QStringLiteral("Start"));
}

TShindo::~TShindo()
{
    Stop();
}

void TShindo::SetError(const QString& where, const QString& why)
{
    // Logged before taking the lock, then stored, so LastError holds the reason of the latest
    // failure.
    LogError(where, why);
    std::lock_guard lock(m_mutex);
    m_lastError = why;
}

bool TShindo::AccessNow()
{
    QString error;
    // The layout is read again on every attempt, so a corrected file counts on the next retry.
    const auto layout = TShindoLayout::Load(m_config.LayoutFile, &error);
    if (!layout) {
        SetError(QStringLiteral("TShindo.AccessNow"), error);
        return false;
    }
    // A non-empty ListURL in the config takes precedence over the layout's list page.
    const QString listUrl = m_config.ListURL.isEmpty() ? layout->ListURL : m_config.ListURL;
    THttpClient http;
    http.SetFollowRedirects(true);
    http.SetConnectTimeout(m_config.TimeoutMs);
    http.SetReadTimeout(m_config.TimeoutMs);
    http.SetUserAgent(m_config.UserAgent.toUtf8());
    http.SetAbortFlag(&m_stop);

    // Every failure inside fetch is already recorded through SetError, so the caller only returns
    // false.
    auto fetch = [&](const QString& url) -> std::optional<QStringList> {
        const THttpResult r = http.Get(url);
        if (!r.Ok()) {
            SetError(QStringLiteral("TShindo.AccessNow"), url + QStringLiteral(": ") + r.Describe());
            return std::nullopt;
        }
        QString why;
        auto lines = shindo::PageLines(r.Body, &why);
        if (!lines)
            SetError(QStringLiteral("TShindo.AccessNow"), url + QStringLiteral(": ") + why);
        return lines;
    };

    const auto list = fetch(listUrl);
    // A stop after the download also ends the attempt with false, without recording an error.
    if (!list || m_stop)
        return false;
    const auto address = shindo::FindEntry(*list, *layout, m_occurred, &error);
    if (!address) {
        SetError(QStringLiteral("TShindo.AccessNow"), error);
        return false;
    }
    // The entry's page lies on the list's own site, over http or https only.
    const QUrl base(listUrl);
    // A relative address such as /entries/x takes the list's scheme, host and port. An address
    // naming another host or port after resolution is refused.
    const QUrl page = base.resolved(QUrl(*address));
    if (!page.isValid() || (page.scheme() != QLatin1String("http") && page.scheme() != QLatin1String("https"))
        || page.host() != base.host() || page.port() != base.port()) {
        SetError(QStringLiteral("TShindo.AccessNow"), QStringLiteral("entry address leaves the site: ") + *address);
        return false;
    }
    const auto lines = fetch(page.toString());
    if (!lines || m_stop)
        return false;
    auto facts = shindo::ParseEventPage(*lines, *layout, &error);
    if (!facts) {
        SetError(QStringLiteral("TShindo.AccessNow"), error);
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        // Facts are published before drawing, since DrawNow reads them back through Facts().
        m_facts = std::move(*facts);
    }
    LogInfo(QStringLiteral("震度情報取得"), QStringLiteral("Created"));
    return true;
}

bool TShindo::DrawNow()
{
    const TShindoFacts facts = Facts();
    // Without a table nothing is drawn and no error is recorded, so LastError keeps the earlier
    // reason.
    if (facts.ShindoList.isEmpty())
        return false;
    QImage picture = shindo::DrawPanel(facts);
    if (picture.isNull()) {
        SetError(QStringLiteral("TShindo.DrawNow"), QStringLiteral("nothing to draw"));
        return false;
    }
    std::lock_guard lock(m_mutex);
    m_picture = std::move(picture);
    return true;
}

bool TShindo::DoNow()
{
    // Counted before the attempt, so failed attempts count too.
    ++m_attempts;
    if (!AccessNow() || !DrawNow())
        return false;
    // Set only after both the facts and the picture are stored.
    m_ready = true;
    LogInfo(QStringLiteral("震度情報取得"), QStringLiteral("Done"));
    return true;
}

void TShindo::Start()
{
    // A finished thread stays joinable until Stop joins it, so Start does nothing until then.
    // After Stop, m_stop is reset and a new worker can start.
    if (m_thread.joinable())
        return;
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
}

void TShindo::Stop()
{
    {
        // m_stop is set under the mutex so Run cannot test the predicate and then begin waiting in
        // between, which would miss this notify.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void TShindo::Run()
{
    while (!m_stop) {
        if (DoNow()) {
            if (Done)
                Done();
            // Done runs on the worker; the thread then ends but stays joinable until Stop or the
            // destructor joins it.
            return;
        }
        std::unique_lock lock(m_mutex);
        // Waits RetryMs, at least 10 ms even for zero or negative settings, and wakes early only
        // on stop.
        m_wake.wait_for(lock, std::chrono::milliseconds(std::max(10, m_config.RetryMs)), [this] { return m_stop.load(); });
    }
}

TShindoFacts TShindo::Facts() const
{
    std::lock_guard lock(m_mutex);
    return m_facts;
}

QImage TShindo::Picture() const
{
    std::lock_guard lock(m_mutex);
    return m_picture;
}

QString TShindo::Message() const
{
    return shindo::Message(Facts().Info);
}

QString TShindo::LastError() const
{
    std::lock_guard lock(m_mutex);
    return m_lastError;
}
