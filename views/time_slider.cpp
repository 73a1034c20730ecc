/*
 * Builds the time slider's strips from detector lists, keeps its report and detection markers, and
 * converts between pixels and rewind offsets. DoNow and Tick move the current 15-second slot and
 * clock hour. DoNow sums each row's NRScale for the slot. DrawLine writes the finished slot as one
 * column of strip 0, and ChangeBitmap rotates the four strips when the hour changes. Draw,
 * BalloonAt, ChooseMarkerAt and RealTimeToPos all measure back from m_currentSecond, which stays 0
 * until the first DoNow or Tick. Until then Draw returns the blank picture and the marker calls do
 * nothing. The two readers fill the marker lists from log text.
 */
#include "views/time_slider.h"

#include "core/files.h"
#include "core/log.h"
#include "monitor/scale_palette.h"
#include "warning/sokuho_decode.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// The window for markers and rewinding: entries older than this, or in the future, are dropped,
// and no accepted offset exceeds it.
constexpr int64_t kThreeHoursMs = 3 * 3600 * 1000;
// The strip band runs from y 15 to 64 (kStripTop + kStripHeight); the marker band starts at 65 and
// runs to the picture's bottom row, 79.
constexpr int kStripTop = 15;
constexpr int kMarkerTop = 65;

// Whole seconds; the slot, hour and column arithmetic all works on these.
int64_t Sec(TDateTime t) { return DateTimeToMSecs(t) / 1000; }
TDateTime FromSec(int64_t s) { return MSecsToDateTime(s * 1000); }
// Table entry 0 is the colour of an empty strip cell, also used for rows with no usable mean.
QColor Background() { return QColor::fromRgb(TColorToQRgb(ScaleColorTable[0])); }

QFont SmallFont()
{
    QFont f;
    f.setFamilies({QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    f.setPixelSize(9);
    return f;
}

} // namespace

std::vector<TSliderReport> ReadSliderReports(const QByteArray& historyText, TDateTime now)
{
    std::vector<TSliderReport> out;
    try {
        const QStringList lines = QString::fromUtf8(historyText).split(u'\n');
        // Drops the first 20 characters of a line whose 20th character is '-', keeping what
        // follows; other lines pass through trimmed.
        const auto text = [](const QString& line) {
            const QString t = line.trimmed();
            return t.size() >= 20 && t[19] == u'-' ? t.mid(20) : t;
        };
        // Stops one line short of the end, so lines[i + 1], the summary after an "ID:" line,
        // always exists.
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            if (!lines[i].contains(QStringLiteral("ID:")))
                continue;
            const QStringList summary = text(lines[i + 1]).split(u',');
            if (summary.size() < 6 || summary[0].isEmpty())
                continue;
            // The last character of the first field counts the report lines after the summary. For
            // "…3" the report read is lines[i + 4], the third after the summary. A non-digit gives
            // 0, and then only the summary is kept.
            const int count = summary[0].right(1).toInt();
            TSliderReport r;
            r.OriginTime = S2D0(summary[1].trimmed());
            r.Epicentre = summary[4];
            const int64_t age = DateTimeToMSecs(now) - DateTimeToMSecs(r.OriginTime);
            // Entries whose origin time cannot be read (0), that are older than three hours, or
            // that are later than now are left out.
            if (r.OriginTime == 0 || age > kThreeHoursMs || age < 0)
                continue;
            // The report line is read only when it exists; otherwise latitude/longitude, magnitude
            // and depth stay empty.
            if (count >= 1 && i + 1 + count < lines.size()) {
                const QStringList report = text(lines[i + 1 + count]).split(u',');
                if (report.size() >= 6) {
                    r.LatLon = report[3];
                    r.Magnitude = report[4];
                    r.Depth = report[5];
                }
            }
            // Inserting at the front reverses the file order, so a file written oldest first gives
            // the newest first.
            out.insert(out.begin(), r);
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TKyoshinTimeSliderForm.MakeHistoryList"), QString::fromLocal8Bit(e.what()));
    }
    return out;
}

std::vector<TSliderEpisode> ReadSliderEpisodes(const QByteArray& logText, TDateTime now)
{
    std::vector<TSliderEpisode> out;
    for (const QString& raw : QString::fromUtf8(logText).split(u'\n')) {
        const QString line = raw.trimmed();
        // The time is whatever precedes the first '-' and the text whatever follows it; a line
        // with no dash or a leading dash is skipped.
        const int dash = line.indexOf(u'-');
        if (line.isEmpty() || dash <= 0)
            continue;
        const TDateTime t = S2D2(line.left(dash));
        const int64_t age = DateTimeToMSecs(now) - DateTimeToMSecs(t);
        if (t == 0 || age > kThreeHoursMs || age < 0)
            continue;
        out.insert(out.begin(), {t, line.mid(dash + 1)});
    }
    return out;
}

TTimeSliderWork::TTimeSliderWork() : m_work(kWidth, kHeight, QImage::Format_ARGB32)
{
    for (QImage& strip : m_strips) {
        // Strips start in the empty-cell colour; the work picture starts white, and Draw returns
        // it unchanged until a slot exists.
        strip = QImage(kWidth, kStripHeight, QImage::Format_ARGB32);
        strip.fill(Background());
    }
    m_work.fill(Qt::white);
}

TDateTime TTimeSliderWork::SlotOf(TDateTime t)
{
    const int64_t s = Sec(t);
    // Rounds down to the slot start: 12:34:56 becomes 12:34:45.
    return FromSec(s - s % 15);
}

TDateTime TTimeSliderWork::HourOf(TDateTime t)
{
    const int64_t s = Sec(t);
    return FromSec(s - s % 3600);
}

int TTimeSliderWork::ColumnOf(TDateTime t)
{
    // Second of the hour div 15, 0..239: 12:34:56 gives (34 * 60 + 56) / 15 = 139.
    return int(Sec(t) % 3600 / 15);
}

void TTimeSliderWork::ClearAccumulators()
{
    m_scales.fill(0);
    m_counts.fill(0);
}

void TTimeSliderWork::DoNow(TKyoshinList& list)
{
    try {
        if (list.empty())
            return;
        // After sorting by Trace64Index, the list's first record supplies the time for the whole
        // list.
        std::sort(list.begin(), list.end(), [](const TKyoshinRec& a, const TKyoshinRec& b) { return a.Trace64Index < b.Trace64Index; });
        const TDateTime t = list.front().Time;
        if (t == 0)
            return;
        const TDateTime slot = SlotOf(t);
        const TDateTime hour = HourOf(t);
        // A new slot first draws the finished one from the old sums. This happens in strip 0
        // before any hour shift below, so the last slot of an hour lands in that hour's strip.
        if (m_currentSecond != 0 && Sec(m_currentSecond) != Sec(slot)) {
            DrawLine();
            m_currentSecond = slot;
            ClearAccumulators();
        } else if (m_currentSecond == 0) {
            ClearAccumulators();
            m_currentSecond = slot;
            m_currentHour = m_hours[0] = hour;
        }
        // On an hour change, strip 0 becomes a blank strip for the new hour and the earlier strips
        // move one place back.
        if (Sec(hour) != Sec(m_currentHour)) {
            ChangeBitmap(hour);
            ClearAccumulators();
            m_currentSecond = slot;
            m_currentHour = hour;
        }
        for (const TKyoshinRec& r : list) {
            const int row = RowOf(r.Trace64Index);
            // Stations outside rows 0..49, or with a Scale of 100 or more, are not counted. An
            // NRScale of 100 or more is counted with value 0, which lowers the row's mean.
            if (row < 0 || r.Scale >= 100)
                continue;
            m_scales[std::size_t(row)] += r.NRScale < 100 ? r.NRScale : 0;
            ++m_counts[std::size_t(row)];
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TKyoshinTimeSliderForm.DoNow"), QString::fromLocal8Bit(e.what()));
    }
}

void TTimeSliderWork::DrawLine()
{
    try {
        if (m_currentSecond == 0)
            return;
        // Only strip 0 is drawn into, at the column of the slot being finished.
        const int x = ColumnOf(m_currentSecond);
        QImage& strip = m_strips[0];
        const QRgb background = TColorToQRgb(ScaleColorTable[0]);
        for (int row = 0; row < kStripHeight; ++row) {
            QRgb colour = background;
            const int sum = m_scales[std::size_t(row)], count = m_counts[std::size_t(row)];
            // The mean is rounded to the nearest table index: a sum of 75 over 2 stations gives
            // 37.5, which rounds to 38. A zero sum, no stations, or a mean outside 10..99 leaves
            // the cell in the empty colour.
            if (sum != 0 && count != 0) {
                const int index = int(std::lround(double(sum) / count));
                if (index >= 10 && index <= 99)
                    colour = TColorToQRgb(ScaleColorTable[std::size_t(index)]);
            }
            strip.setPixel(x, row, colour);
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TKyoshinTimeSliderForm.DrawLine"), QString::fromLocal8Bit(e.what()));
    }
}

void TTimeSliderWork::ChangeBitmap(TDateTime hour)
{
    // If the hour is already the newest strip's hour, nothing shifts, so a repeated call has no
    // effect.
    if (Sec(hour) == Sec(m_hours[0]))
        return;
    // The oldest strip is dropped and its image is blanked and reused as the new strip 0. Each
    // call shifts by exactly one place, whatever the gap between the hours.
    QImage oldest = m_strips[kHours - 1];
    for (int i = kHours - 1; i > 0; --i) {
        m_strips[std::size_t(i)] = m_strips[std::size_t(i - 1)];
        m_hours[std::size_t(i)] = m_hours[std::size_t(i - 1)];
    }
    oldest.fill(Background());
    m_strips[0] = oldest;
    m_hours[0] = hour;
}

void TTimeSliderWork::Tick(TDateTime now)
{
    try {
        // The accumulators are emptied without calling DrawLine, so anything summed since the last
        // slot change is not drawn.
        ClearAccumulators();
        const TDateTime slot = SlotOf(now);
        const TDateTime hour = HourOf(now);
        if (Sec(slot) != Sec(m_currentSecond))
            m_currentSecond = slot;
        if (Sec(hour) != Sec(m_currentHour)) {
            ChangeBitmap(hour);
            m_currentHour = hour;
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TKyoshinTimeSliderForm.Timer1Timer"), QString::fromLocal8Bit(e.what()));
    }
}

int TTimeSliderWork::RealTimeToPos(TDateTime t) const
{
    // d counts back from the start of the current slot, not from the wall clock.
    const int64_t d = Sec(m_currentSecond) - Sec(t);
    if (m_currentSecond == 0 || d < 0 || d > 3 * 3600)
        return -1;
    const int64_t h = d / 3600, m = d % 3600 / 60, s = d % 60;
    // Pixels back from the right edge: in the one-hour view, 15 s each and 240 per hour, less 240
    // for each older hour shown; in the three-hour view, 45 s each and 80 per hour. Example:
    // one-hour view, CurrentIndex 0, d = 150 s gives p = 10 and x = 230.
    const int64_t p = m_triple ? (m * 60 + s) / 45 + h * 80 : (m * 60 + s) / 15 + h * 240 - m_currentIndex * 240;
    // A p of 0 (within the current 15 or 45 seconds) and points beyond the strip width fall
    // outside the view.
    if (p <= 0 || p > kWidth)
        return -1;
    return int(kWidth - p);
}

TTime TTimeSliderWork::PosToTimeOffset(int x) const
{
    if (x < 0 || x > kWidth)
        return 0;
    // This inverts RealTimeToPos: in the one-hour view at index 0, x = 230 gives 3600 - 3450 = 150
    // s back. In the three-hour view, x = 0 is three hours back and x = 240 is 0.
    const int64_t seconds = m_triple ? 10800 - 45 * x : int64_t(m_currentIndex) * 3600 + 3600 - 15 * x;
    return MSecsToDateTime(seconds * 1000);
}

void TTimeSliderWork::SetTimeOffset(TTime offset)
{
    const int64_t ms = DateTimeToMSecs(offset);
    // With these bounds, x = 236 in the one-hour view (60 s back) means live, because exactly one
    // minute is not accepted here.
    m_timeOffset = ms > 60000 && ms <= kThreeHoursMs ? offset : 0;
}

bool TTimeSliderWork::ChooseMoment(TDateTime moment, TDateTime now)
{
    // Here exactly one minute is accepted. A moment after now, or more than three hours back, is
    // refused and the offset is left unchanged.
    const int64_t ms = DateTimeToMSecs(now) - DateTimeToMSecs(moment);
    if (ms < 60000 || ms > kThreeHoursMs)
        return false;
    m_timeOffset = MSecsToDateTime(ms);
    return true;
}

bool TTimeSliderWork::TogglePlay()
{
    // A zero offset means live, so there is nothing to play.
    if (DateTimeToMSecs(m_timeOffset) == 0)
        return false;
    m_playing = !m_playing;
    return true;
}

void TTimeSliderWork::ForceTimeZero()
{
    m_timeOffset = 0;
    m_playing = false;
    // This also returns the one-hour view to the current hour.
    m_currentIndex = 0;
}

QString TTimeSliderWork::OffsetLabel() const
{
    const int64_t s = DateTimeToMSecs(m_timeOffset) / 1000;
    // Example: 3725 seconds gives "-01:02:05".
    if (s <= 0)
        return QStringLiteral("最新");
    return QStringLiteral("-%1:%2:%3").arg(s / 3600, 2, 10, QChar(u'0')).arg(s % 3600 / 60, 2, 10, QChar(u'0')).arg(s % 60, 2, 10, QChar(u'0'));
}

void TTimeSliderWork::DropOld()
{
    const int64_t now = DateTimeToMSecs(m_currentSecond);
    // Age is measured from the current slot, the same origin RealTimeToPos uses.
    std::erase_if(m_reports, [&](const TSliderReport& r) { return now - DateTimeToMSecs(r.OriginTime) > kThreeHoursMs; });
    std::erase_if(m_episodes, [&](const TSliderEpisode& e) { return now - DateTimeToMSecs(e.OccurTime) > kThreeHoursMs; });
}

bool TTimeSliderWork::MouseOnStrip() const
{
    // Only the one-hour view has arrows, and only y 15..64 counts as the strip band.
    return m_mouseOn && !m_triple && m_mouseY >= kStripTop && m_mouseY < kMarkerTop;
}

void TTimeSliderWork::SetMouse(int x, int y, bool inside)
{
    m_mouseX = x;
    m_mouseY = y;
    m_mouseOn = inside;
}

// The left arrow is hidden from index 2 on; the right arrow shows whenever an older hour is shown.
bool TTimeSliderWork::LeftArrowShown() const { return MouseOnStrip() && m_currentIndex <= 1; }
bool TTimeSliderWork::RightArrowShown() const { return MouseOnStrip() && m_currentIndex > 0; }

bool TTimeSliderWork::ClickAt(int x, int y)
{
    if (m_triple || y < kStripTop || y >= kMarkerTop)
        return false;
    // The left 10 pixels step to an older hour while the index is at most 2, so stepping stops at
    // 3, the oldest strip. The right 10 pixels step back towards the current hour. Neither check
    // depends on the arrows being shown.
    if (x >= 0 && x < 10 && m_currentIndex <= 2) {
        ++m_currentIndex;
        return true;
    }
    if (x >= kWidth - 10 && x < kWidth && m_currentIndex > 0) {
        --m_currentIndex;
        return true;
    }
    return false;
}

int TTimeSliderWork::ReportAt(int x) const
{
    // Only markers closer than 5 pixels count. On a tie the earlier entry, the newer one in a
    // newest-first list, is kept, because a later entry must be strictly closer to replace it.
    int best = -1, bestDistance = 5;
    for (std::size_t i = 0; i < m_reports.size(); ++i) {
        const int at = RealTimeToPos(m_reports[i].OriginTime);
        if (at >= 0 && std::abs(at - x) < bestDistance) {
            bestDistance = std::abs(at - x);
            best = int(i);
        }
    }
    return best;
}

int TTimeSliderWork::EpisodeAt(int x) const
{
    int best = -1, bestDistance = 5;
    for (std::size_t i = 0; i < m_episodes.size(); ++i) {
        const int at = RealTimeToPos(m_episodes[i].OccurTime);
        if (at >= 0 && std::abs(at - x) < bestDistance) {
            bestDistance = std::abs(at - x);
            best = int(i);
        }
    }
    return best;
}

namespace {

QString Span(TDateTime start, TDateTime end)
{
    // An unknown start (0) gives an empty copy text.
    if (start == 0)
        return {};
    const QString f = QStringLiteral("yyyy/mm/dd hh:nn:ss");
    return FormatDateTime(f, start) + QStringLiteral(" - ") + FormatDateTime(f, end);
}

// The episode text broken after each ")", at most four lines (the rest stays on the last).
QString BreakEpisodeText(const QString& text)
{
    QStringList lines;
    QString current;
    // Breaks are made only while fewer than three lines are done: "a(1)b(2)c(3)d(4)e" becomes
    // "a(1)", "b(2)", "c(3)" and "d(4)e".
    for (const QChar c : text) {
        current += c;
        if (c == u')' && lines.size() < 3) {
            lines << current;
            current.clear();
        }
    }
    if (!current.isEmpty())
        lines << current;
    return lines.join(u'\n');
}

} // namespace

std::optional<TSliderBalloon> TTimeSliderWork::BalloonAt(int x, int y) const
{
    // Only the marker band counts, and nothing is shown before the first slot.
    if (y < kMarkerTop || y >= kHeight || m_currentSecond == 0)
        return std::nullopt;
    // Reports are drawn over episodes, so they win where both are near.
    if (const int i = ReportAt(x); i >= 0) {
        const TSliderReport& r = m_reports[std::size_t(i)];
        QStringList lines;
        lines << QStringLiteral("発生時刻: ") + FormatDateTime(QStringLiteral("hh:nn:ss"), r.OriginTime)
              << QStringLiteral("震央: ") + r.Epicentre << QStringLiteral("緯度経度: ") + r.LatLon
              << QStringLiteral("深さ: ") + r.Depth + QStringLiteral("km") << QStringLiteral("マグニチュード: ") + r.Magnitude;
        return TSliderBalloon{QStringLiteral("緊急地震速報"), lines.join(u'\n'), Span(r.StartTime, r.EndTime)};
    }
    if (const int i = EpisodeAt(x); i >= 0) {
        const TSliderEpisode& e = m_episodes[std::size_t(i)];
        const QString text = QStringLiteral("発生時刻: ") + FormatDateTime(QStringLiteral("hh:nn:ss"), e.OccurTime) + u'\n' + BreakEpisodeText(e.Text);
        return TSliderBalloon{QStringLiteral("微小地震検出"), text, Span(e.StartTime, e.EndTime)};
    }
    return std::nullopt;
}

bool TTimeSliderWork::ChooseMarkerAt(int x, int y)
{
    if (y < kMarkerTop || y >= kHeight || m_currentSecond == 0)
        return false;
    int64_t back = 0;
    if (const int i = ReportAt(x); i >= 0)
        back = Sec(m_currentSecond) - Sec(m_reports[std::size_t(i)].OriginTime);
    else if (const int j = EpisodeAt(x); j >= 0)
        back = 15 + Sec(m_currentSecond) - Sec(m_episodes[std::size_t(j)].OccurTime);
    else
        return false;
    // A value under one minute or over three hours goes live instead, which also stops play and
    // resets the hour shown; the hit still returns true.
    if (back * 1000 >= 60000 && back * 1000 <= kThreeHoursMs)
        m_timeOffset = FromSec(back);
    else
        ForceTimeZero();
    return true;
}

const QImage& TTimeSliderWork::Draw()
{
    if (m_currentSecond == 0)
        return m_work;
    m_work.fill(Qt::white);
    QPainter p(&m_work);
    p.setFont(SmallFont());
    const int column = ColumnOf(m_currentSecond);
    // Strips.
    try {
        if (m_triple) {
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            // In the three-hour view, each strip is scaled to 80 pixels wide and laid leftwards,
            // with strip 0's right edge at 239 - column / 3.
            const int right = kWidth - 1 - column / 3;
            for (int i = 0; i < kHours; ++i)
                p.drawImage(QRect(right - 80 * i - 79, kStripTop, 80, kStripHeight), m_strips[std::size_t(i)]);
        } else {
            // In the one-hour view, the shown strip is placed so its current column lands on x =
            // 239, and the next older strip fills the 240 pixels to its left. For example, column
            // 139 puts the strip at x 100 and the older one at -140.
            const int dx = kWidth - 1 - column;
            p.drawImage(QPoint(dx, kStripTop), m_strips[std::size_t(m_currentIndex)]);
            if (m_currentIndex + 1 < kHours)
                p.drawImage(QPoint(dx - kWidth, kStripTop), m_strips[std::size_t(m_currentIndex + 1)]);
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TKyoshinTimeSliderForm.DrawMiddle"), QString::fromLocal8Bit(e.what()));
    }
    // Time labels at the hour boundaries (and 20 / 40 minutes in the one-hour view).
    try {
        p.setPen(QColor(80, 80, 80));
        // In the one-hour view, labels count back from the same point in the hour shown; the
        // three-hour view counts from the current slot.
        const int64_t newest = Sec(m_currentSecond) - int64_t(m_currentIndex) * 3600 * (m_triple ? 0 : 1);
        const int step = m_triple ? 3600 : 1200;
        // Walks back from the last step boundary over two (or four) hours, skipping labels that
        // fall outside the view. Example: slot 12:34:45 at index 0 gives 12:20 with d = 885 s, p =
        // 59 and x = 181, labelled "20".
        for (int64_t t = newest - newest % step; t > newest - (m_triple ? 4 : 2) * 3600; t -= step) {
            const int x = m_triple ? RealTimeToPos(FromSec(t)) : RealTimeToPos(FromSec(t + int64_t(m_currentIndex) * 3600 * 0));
            if (x < 0)
                continue;
            p.drawLine(x, 10, x, 14);
            const bool hourMark = t % 3600 == 0;
            const QString text = hourMark ? FormatDateTime(QStringLiteral("hh:nn"), FromSec(t)) : QString::number(t % 3600 / 60);
            // The start is held at x 216 or less so that 24 pixels remain for the text.
            p.drawText(QPoint(std::min(x + 1, kWidth - 24), 9), text);
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TKyoshinTimeSliderForm.DrawTop"), QString::fromLocal8Bit(e.what()));
    }
    // Markers of the last three hours.
    try {
        // Entries that have aged past three hours are removed before drawing.
        DropOld();
        const auto mark = [&](TDateTime t, const QColor& colour) {
            const int x = RealTimeToPos(t);
            if (x < 0)
                return;
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawPolygon(QPolygon({QPoint(x, kMarkerTop + 3), QPoint(x - 4, kMarkerTop + 11), QPoint(x + 4, kMarkerTop + 11)}));
        };
        for (const TSliderEpisode& e : m_episodes)
            mark(e.OccurTime, QColor(0x00, 0xA0, 0x00));
        // Reports are drawn after episodes, so their orange triangles cover green ones at the same
        // x.
        for (const TSliderReport& r : m_reports)
            mark(r.OriginTime, QColor(0xFF, 0x80, 0x00));
        if (DateTimeToMSecs(m_timeOffset) != 0) {
            // The chosen offset is shown even while not playing: a red line over the strips and a
            // grey triangle at the current slot minus the offset.
            const int x = RealTimeToPos(FromSec(Sec(m_currentSecond) - DateTimeToMSecs(m_timeOffset) / 1000));
            if (x >= 0) {
                p.setPen(QColor(255, 0, 0));
                p.drawLine(x, kStripTop, x, kMarkerTop);
                mark(FromSec(Sec(m_currentSecond) - DateTimeToMSecs(m_timeOffset) / 1000), QColor(128, 128, 128));
            }
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TKyoshinTimeSliderForm.DrawBottom"), QString::fromLocal8Bit(e.what()));
    }
    // The hour arrows while the mouse is over the strips.
    const auto arrow = [&](int left, bool pointsLeft) {
        // A translucent band over the 10 pixels that ClickAt treats as the arrow.
        p.fillRect(QRect(left, kStripTop, 10, kStripHeight), QColor(0, 0, 0, 96));
        const int mid = kStripTop + kStripHeight / 2;
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        if (pointsLeft)
            p.drawPolygon(QPolygon({QPoint(left + 2, mid), QPoint(left + 8, mid - 6), QPoint(left + 8, mid + 6)}));
        else
            p.drawPolygon(QPolygon({QPoint(left + 8, mid), QPoint(left + 2, mid - 6), QPoint(left + 2, mid + 6)}));
    };
    if (LeftArrowShown())
        arrow(0, true);
    if (RightArrowShown())
        arrow(kWidth - 10, false);
    return m_work;
}

bool TTimeSliderWork::SaveStrips(const QString& folder) const
{
    bool ok = QDir().mkpath(folder);
    // The loop stops at the first failed save; hours never set (0) are skipped.
    for (int i = 0; i < kHours && ok; ++i) {
        if (m_hours[std::size_t(i)] == 0)
            continue;
        const QString name = QStringLiteral("TS%1.png").arg(FormatDateTime(QStringLiteral("yyyymmddhh"), m_hours[std::size_t(i)]));
        if (!m_strips[std::size_t(i)].save(QDir(folder).filePath(name), "PNG")) {
            LogError(QStringLiteral("TKyoshinTimeSliderForm.SaveBitmaps"), name);
            ok = false;
        }
    }
    return ok;
}

void TTimeSliderWork::LoadStrips(const QString& folder, TDateTime now)
{
    const int64_t hour = Sec(HourOf(now));
    for (int i = 0; i < kHours; ++i) {
        const TDateTime start = FromSec(hour - int64_t(i) * 3600);
        const QString path = QDir(folder).filePath(QStringLiteral("TS%1.png").arg(FormatDateTime(QStringLiteral("yyyymmddhh"), start)));
        QImage image(path);
        // A file of any other size is ignored, leaving that strip blank and its hour unknown.
        if (image.isNull() || image.size() != QSize(kWidth, kStripHeight))
            continue;
        // Converted to the format the constructor gives the strips, which DrawLine writes pixel by
        // pixel.
        m_strips[std::size_t(i)] = image.convertToFormat(QImage::Format_ARGB32);
        m_hours[std::size_t(i)] = start;
    }
    // Without a picture of the current hour, its start is still recorded, so the first Tick of
    // this hour does not shift the loaded strips.
    if (m_hours[0] == 0)
        m_hours[0] = FromSec(hour);
    m_currentHour = m_hours[0];
    // Every file in the folder is then deleted, loaded or not, so a saved set is read at most
    // once.
    if (QFileInfo(folder).isDir())
        DeleteAllFilesInDir(QFileInfo(folder).absoluteFilePath());
}
