/*
 * Turns the analyser's episode callbacks into one desktop notification per episode. EpisodeOpened
 * counts a new episode and resets the state. ResultListChanged stores the results, and
 * DetectionEnded and a reopening DetectionStarted switch the tail flag. Each of these then calls
 * Update, which composes the notification and shows it under DetectionKeyBase plus the episode
 * count. It shows nothing while the setting is off, while there are no results, or when the text
 * equals the last one shown. CloseOpen closes the sink's notification only if one was shown, then
 * clears everything.
 */
#include "analysis/km_notifications.h"

#include "core/datetime.h"

#include <QStringList>
#include <algorithm>

namespace {

// Compares the fields that decide whether Update shows again, so an unchanged recomposition is not
// sent to the sink.
bool Same(const TNotification& a, const TNotification& b)
{
    return a.Summary == b.Summary && a.Body == b.Body && a.Critical == b.Critical && a.TimeoutMs == b.TimeoutMs;
}

} // namespace

TKMNotifications::TKMNotifications(IDesktopNotifications& sink, std::function<bool()> enabled)
    : m_sink(sink), m_enabled(std::move(enabled))
{
}

TKMNotifications::~TKMNotifications() = default;

std::optional<quint64> TKMNotifications::OpenKey() const
{
    if (!m_open)
        return std::nullopt;
    // m_episodes was already raised by EpisodeOpened, so this is the same key Update shows under
    // and CloseOpen closes.
    return DetectionKeyBase + m_episodes;
}

TNotification TKMNotifications::Compose(const TKMPrefList& results, bool tail)
{
    TKMPrefList byPeak = results;
    // The sort is stable, so prefectures with equal peaks keep the analyser's order. With three
    // results the summary reads "地震検出 <strongest> ほか2地域".
    std::stable_sort(byPeak.begin(), byPeak.end(), [](const TKMPrefRec& a, const TKMPrefRec& b) { return a.MaxScale > b.MaxScale; });
    TNotification n;
    n.TimeoutMs = 0; // stays until the episode closes
    if (byPeak.empty())
        return n;
    n.Summary = QStringLiteral("地震検出 ") + byPeak.front().Name;
    if (byPeak.size() > 1)
        n.Summary += QStringLiteral("ほか%1地域").arg(int(byPeak.size()) - 1);
    QStringList body;
    // Example: seven results give five named lines and then "ほか2地域".
    for (std::size_t i = 0; i < byPeak.size() && i < std::size_t(MaxNamed); ++i) {
        const TKMPrefRec& r = byPeak[i];
        body << (r.ScaleStr.isEmpty() || r.ScaleStr == u"-" ? r.Name : r.Name + u' ' + r.ScaleStr);
    }
    if (byPeak.size() > std::size_t(MaxNamed))
        body << QStringLiteral("ほか%1地域").arg(int(byPeak.size()) - MaxNamed);
    // The start is the earliest nonzero ReactedTime; it is taken from the unsorted results because
    // the order does not matter for a minimum.
    TDateTime start = 0;
    for (const TKMPrefRec& r : results)
        if (r.ReactedTime > 0 && (start == 0 || r.ReactedTime < start))
            start = r.ReactedTime;
    QString when = start > 0 ? QStringLiteral("検出開始 ") + FormatDateTime(QStringLiteral("hh:nn:ss"), start) : QString();
    if (tail)
        when += (when.isEmpty() ? QString() : QStringLiteral(" / ")) + QStringLiteral("揺れは収まりました");
    if (!when.isEmpty())
        body << when;
    n.Body = body.join(u'\n');
    return n;
}

void TKMNotifications::EpisodeOpened(bool, TDateTime)
{
    CloseOpen(); // an episode left open (never expected) goes with its notification
    ++m_episodes;
    m_open = true;
    m_tail = false;
    m_shown = false;
    m_results.clear();
    m_last.reset();
}

void TKMNotifications::DetectionStarted(bool reopened, bool, TDateTime)
{
    // A first detection (reopened false) is handled by EpisodeOpened, so only a return from the
    // tail clears the tail text here.
    if (!reopened || !m_open)
        return;
    m_tail = false;
    Update();
}

void TKMNotifications::DetectionEnded(TDateTime)
{
    if (!m_open)
        return;
    m_tail = true;
    Update();
}

void TKMNotifications::ResultListChanged(const TKMPrefList& results)
{
    if (!m_open)
        return;
    m_results = results;
    Update();
}

void TKMNotifications::EpisodeClosed(TDateTime) { CloseOpen(); }

void TKMNotifications::CloseOpen()
{
    // An episode whose notification was never shown (setting off or no results) closes nothing on
    // the sink.
    if (m_open && m_shown)
        m_sink.Close(DetectionKeyBase + m_episodes);
    m_open = false;
    m_shown = false;
    m_tail = false;
    m_results.clear();
    m_last.reset();
}

void TKMNotifications::Update()
{
    // The setting is read on every update: switching it off mid-episode stops replacements, but
    // the shown notification still closes with the episode.
    if (!m_open || m_results.empty() || !m_enabled())
        return;
    const TNotification n = Compose(m_results, m_tail);
    if (m_last && Same(*m_last, n))
        return;
    m_sink.Show(DetectionKeyBase + m_episodes, n);
    m_shown = true;
    m_last = n;
}
