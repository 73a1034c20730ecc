/*
 * Draws an eight-hour strip chart of the response times of two sites, and runs a worker thread
 * that tests both once a minute and feeds the chart. TSiteInfo holds the bitmap and its left-edge
 * time under one mutex, so SetData from the worker and Bitmap or BaseTime from other threads do
 * not overlap. TAccessThread times a one-byte request per site with THttpClient, passes the two
 * times to SetData and reports the running count through the Tested callback. Stop sets the shared
 * stop flag, and that flag also aborts a request in progress.
 */
#include "views/site_access.h"

#include "core/globals.h"
#include "core/log.h"
#include "platform/http.h"

#include <QElapsedTimer>
#include <QPainter>
#include <exception>

namespace {

constexpr int64_t kMinuteMs = 60 * 1000;
constexpr int64_t kHourMs = 60 * kMinuteMs;

} // namespace

// ---- the chart -------------------------------------------------------------------------------

TSiteInfo::TSiteInfo() : m_bitmap(kWidth, kHeight, QImage::Format_ARGB32)
{
    m_bitmap.fill(Qt::white);
}

QImage TSiteInfo::Bitmap() const
{
    std::lock_guard lock(m_lock);
    // Returns a deep copy, so the caller can keep it while the worker goes on drawing.
    return m_bitmap.copy();
}

TDateTime TSiteInfo::BaseTime() const
{
    std::lock_guard lock(m_lock);
    return m_baseMs == 0 ? 0 : MSecsToDateTime(m_baseMs);
}

QColor TSiteInfo::ColorFor(int ms) const
{
    if (ms < 0)
        return Red();
    // For example, with a 500 ms time-out: 320 is green, 500 is green, 501 is orange and -1 is
    // red.
    return ms <= m_timeoutMs.load() ? Green() : Orange();
}

void TSiteInfo::DrawFrame(QImage& image) const
{
    image.fill(Qt::white);
    QPainter p(&image);
    p.fillRect(QRect(kLeft, kStrip1Top, kRight - kLeft + 1, kStripHeight), Grey());
    p.fillRect(QRect(kLeft, kStrip2Top, kRight - kLeft + 1, kStripHeight), Grey());
    p.setPen(Qt::black);
    QFont font = p.font();
    font.setPixelSize(10);
    p.setFont(font);
    p.drawText(QRect(0, kStrip1Top, kLeft - 1, kStripHeight), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("#1"));
    p.drawText(QRect(0, kStrip2Top, kLeft - 1, kStripHeight), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("#2"));
    p.setPen(Qt::gray);
    for (int i = 0; i <= 8; ++i) {
        // The ticks go every 60 px (one hour) between the strips. The ninth tick sits at kRight,
        // because kLeft + 480 would fall one pixel past the strips.
        const int x = i == 8 ? kRight : kLeft + 60 * i;
        p.drawLine(x, 34, x, 45);
    }
}

void TSiteInfo::DrawLabels(QImage& image) const
{
    QPainter p(&image);
    // Clears the label band below y 66 first, so the old hour labels vanish after a scroll.
    p.fillRect(QRect(0, 66, kWidth, kHeight - 66), Qt::white);
    p.setPen(Qt::black);
    QFont font = p.font();
    font.setPixelSize(10);
    p.setFont(font);
    for (int i = 0; i <= 8; ++i) {
        const QString label = FormatDateTime(QStringLiteral("hh:nn"), MSecsToDateTime(m_baseMs + i * kHourMs));
        p.drawText(QRect(kLeft + 60 * i - 20, 66, 40, 14), Qt::AlignCenter, label);
    }
}

void TSiteInfo::SetData(TDateTime t, int site1Ms, int site2Ms)
{
    try {
        const int64_t ms = DateTimeToMSecs(t);
        std::lock_guard lock(m_lock);
        if (m_baseMs == 0) {
            // The first sample fixes the left edge at the start of its hour. For example, a first
            // sample at 10:37:20 gives a base of 10:00 and column 37, so x is 66.
            m_baseMs = ms - ms % kHourMs;
            DrawFrame(m_bitmap);
            DrawLabels(m_bitmap);
        }
        int64_t m = (ms - m_baseMs) / kMinuteMs;
        if (m >= kMinutes) {
            // Whole hours to the left; a gap longer than the chart starts it afresh.
            const int64_t hours = (m - kMinutes) / 60 + 1;
            m_baseMs += hours * kHourMs;
            if (hours >= 8) {
                DrawFrame(m_bitmap);
            } else {
                const int shift = int(hours) * 60;
                QPainter p(&m_bitmap);
                // Source mode lets the copied pixels replace what is there rather than blend with
                // it. The freed right-hand part is then refilled with grey.
                p.setCompositionMode(QPainter::CompositionMode_Source);
                for (int top : {kStrip1Top, kStrip2Top}) {
                    const QImage kept = m_bitmap.copy(QRect(kLeft + shift, top, kRight + 1 - kLeft - shift, kStripHeight));
                    p.drawImage(kLeft, top, kept);
                    p.fillRect(QRect(kRight + 1 - shift, top, shift, kStripHeight), Grey());
                }
            }
            DrawLabels(m_bitmap);
            m = (ms - m_baseMs) / kMinuteMs;
        }
        if (m < 0) // the clock went back before the chart's left edge
            return;
        const int x = kLeft + int(m);
        QPainter p(&m_bitmap);
        p.setPen(ColorFor(site1Ms));
        p.drawLine(x, kStrip1Top, x, kStrip1Top + kStripHeight - 1);
        p.setPen(ColorFor(site2Ms));
        p.drawLine(x, kStrip2Top, x, kStrip2Top + kStripHeight - 1);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSiteInfo.SetData"), ExceptionText(e));
    }
}

// ---- the test thread -------------------------------------------------------------------------

TAccessThread::TAccessThread(TSiteInfo& chart, TAccessThreadOptions options) : FSiteInfo(chart), m_options(std::move(options)) {}

TAccessThread::~TAccessThread() { Stop(); }

void TAccessThread::Start()
{
    m_worker.Start([this] { Execute(); });
}

void TAccessThread::Stop() { m_worker.Stop(); }

bool TAccessThread::NetworkUp() const { return m_options.NetworkUp ? m_options.NetworkUp() : IsNetworkConnected(); }

// The Range header asks for the first byte only. The time covers the whole Get, redirects
// included, and any result that is not Completed counts as no answer (-1).
int TAccessThread::AccessTime(const QString& url, int timeoutMs, const std::atomic<bool>* abort)
{
    THttpClient http;
    http.SetConnectTimeout(timeoutMs);
    http.SetReadTimeout(timeoutMs);
    http.SetFollowRedirects(true);
    http.SetMaxBodySize(1024 * 1024);
    http.SetAbortFlag(abort);
    http.SetRequestHeader("Range", "bytes=0-0"); // the first byte is enough
    QElapsedTimer elapsed;
    elapsed.start();
    const THttpResult r = http.Get(url);
    if (!r.Completed())
        return -1;
    return int(elapsed.elapsed());
}

void TAccessThread::AccessNow()
{
    try {
        // The clock is read before the requests, so the line lands in the minute the test started
        // even when the requests are slow.
        const TDateTime t = m_options.Clock();
        const int site1 = AccessTime(m_options.Site1, m_options.TimeoutMs, &m_stop.Flag());
        // Site 2 is not asked once a stop is requested.
        const int site2 = m_stop.Requested() ? -1 : AccessTime(m_options.Site2, m_options.TimeoutMs, &m_stop.Flag());
        if (m_stop.Requested())
            return; // an aborted test is no sample
        FSiteInfo.SetData(t, site1, site2);
        const int count = ++FCount;
        if (m_options.Tested)
            m_options.Tested(count);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TAccessThread.AccessNow"), ExceptionText(e));
    }
    // The next test is due at the start of the following minute, counted from after the tests, and
    // it is set even after an exception. For example, 12:05:42.300 gives 12:06:00.000.
    const int64_t now = DateTimeToMSecs(m_options.Clock());
    FNextTimeMs = now - now % kMinuteMs + kMinuteMs;
}

void TAccessThread::Execute()
{
    // The first test runs at once, without the network check.
    AccessNow();
    while (!m_stop.Requested()) {
        if (IsClosing())
            break;
        // While the network is up, the due time is polled every 10 ms. While it is down, the
        // thread only sleeps 910 ms at a time and runs no test.
        if (NetworkUp()) {
            if (DateTimeToMSecs(m_options.Clock()) >= FNextTimeMs)
                AccessNow();
            m_stop.SleepFor(10);
        } else {
            m_stop.SleepFor(910);
        }
    }
}
