/*
 * Keeps the rows of the intensity overlay and draws its two boxes onto each display frame. SetList
 * either copies the top eight of a sorted list or, in ranking mode, merges them into the held rows
 * keeping each station's highest value. DrawShindo renders each box into a cached picture keyed by
 * what it shows and blits the caches every frame; m_version changes with every mode or row change
 * so the ranking cache is rebuilt.
 */
#include "display/shindo_overlay.h"

#include "core/datetime.h"
#include "core/log.h"
#include "core/picture.h"
#include "display/display_fonts.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <atomic>
#include <exception>
#include <stdexcept>

namespace {
std::atomic<int64_t> g_topValue{0};

// 255 marks a station with no reading; mapping it to -1 sorts it below every reading, even Scale
// 0.
int SortScale(const TKyoshinRec& r) { return r.Scale == 255 ? -1 : r.Scale; }

bool StrongerFirst(const TKyoshinRec& a, const TKyoshinRec& b)
{
    const int sa = SortScale(a), sb = SortScale(b);
    if (sa != sb)
        return sa > sb;
    return a.Name > b.Name;
}

// A white rounded box on black, black made transparent and white opaque.
QImage RoundedBox(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    p.setPen(Qt::white);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRect(0, 0, w - 1, h - 1), 8, 8);
    p.end();
    SetAlpha2(image, 255);
    return image;
}

const QColor kRowGrey(80, 80, 80);

void DrawTitle(QPainter& p, QImage& frame, QPoint box, const QString& text, const QColor& colour, bool smooth)
{
    const QFont font = DisplayFont(12, true);
    const int width = QFontMetrics(font).horizontalAdvance(text);
    const int x = box.x() + (TShindo::kBoxWidth - width) / 2;
    const int y = box.y() + 4;
    if (smooth) {
        DrawTextLargeSmall(frame, x, y, text, font, colour);
        return;
    }
    p.setFont(font);
    p.setPen(colour);
    p.drawText(QRect(x, y, width + 2, 16), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
}

// One row: name clipped to 86 pixels, value aligned on the digits, colour swatch.
void DrawRow(QPainter& p, int x, int y, const TKyoshinRec& r)
{
    const QFont font = DisplayFont(11);
    const QFontMetrics metrics(font);
    p.setFont(font);
    p.setPen(kRowGrey);
    p.drawText(QRect(x, y, 86, 16), Qt::AlignLeft | Qt::AlignTop, r.Name);
    // Scale encodes intensity as (Scale - 30) / 10: Scale 25 gives "-0.5", 45 gives "1.5".
    const QString value = QString::number((int(r.Scale) - 30) / 10.0, 'f', 1);
    // Non-negative values start one minus sign further right, so their digits line up with those
    // of negative values.
    const int vx = r.Scale < 30 ? x + 90 : x + 90 + metrics.horizontalAdvance(QLatin1Char('-'));
    p.drawText(QRect(vx, y, 40, 16), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, value);
    p.fillRect(QRect(x + 115, y, 5, metrics.height()), QColor::fromRgb(r.Color));
}
} // namespace

void SortForShindoOverlay(TKyoshinList& list)
{
    std::stable_sort(list.begin(), list.end(), StrongerFirst);
}

int64_t ShindoTopValue() { return g_topValue.load(); }

TShindo::TShindo()
    : FList(kRows)
{
    for (auto& r : FList)
        r.Scale = 0;
    ShindoBMP = RoundedBox(kBoxWidth, kRankingHeight);
    CurShindoBMP = RoundedBox(kBoxWidth, kNearestHeight);
}

void TShindo::SetEnabled(bool v)
{
    if (v == FEnabled)
        return;
    FEnabled = v;
    ++m_version;
    // Disabling also stops drawing and leaves ranking mode.
    if (!v) {
        FCanDraw = false;
        SetRanking(false);
    }
}

void TShindo::SetRanking(bool v)
{
    if (v == FRanking)
        return;
    FRanking = v;
    // FFirst makes the next SetList copy the list afresh instead of merging into the old rows.
    FFirst = true;
    ++m_version;
    if (v)
        FEnabled = true;
    if (FList.size() > kRows)
        FList.resize(kRows);
}

void TShindo::SetList(const TKyoshinList& list, bool eventRunning)
{
    if (!FEnabled)
        return;
    try {
        // A short list throws, is logged below, and leaves the held rows and draw state as they
        // were.
        if (list.size() < kRows)
            throw std::runtime_error("fewer than eight stations in the list");
        // Outside an event, rows gathered by ranking are trimmed to eight and ranking mode ends.
        if (!eventRunning && FList.size() > kRows) {
            FList.resize(kRows);
            FRanking = false;
        }
        // Merge: each incoming top-eight station is matched by Index against the held first eight;
        // an unheld one is appended, a held one replaced only by a higher valid reading. Example:
        // held A at 60, incoming A at 50 keeps 60; a new B at 70 becomes a ninth row and the sort
        // moves it to the top.
        if (FRanking && !FFirst) {
            // Drops rows appended by the previous merge; only the top eight carry over.
            FList.resize(kRows);
            for (int i = 0; i < kRows; ++i) {
                const TKyoshinRec& rec = list[i];
                const auto same = std::find_if(FList.begin(), FList.begin() + kRows,
                                               [&](const TKyoshinRec& row) { return row.Index == rec.Index; });
                if (same == FList.begin() + kRows)
                    FList.push_back(rec);
                else if (rec.Scale <= 99 && same->Scale < rec.Scale) // no reading never replaces a value
                    *same = rec;
            }
            std::stable_sort(FList.begin(), FList.end(), StrongerFirst);
        } else {
            FFirst = false;
            // First list after a mode change, or plain mode: the top eight are copied as they
            // stand.
            FList.assign(list.begin(), list.begin() + kRows);
        }
        FCanDraw = true;
        ++m_version;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TShindo.SetList"), QString::fromUtf8(e.what()));
    }
}

QPoint TShindo::RankingBoxPos(QSize frame, bool alternateView)
{
    // The normal view puts the ranking box at (4, 48) and the nearest box at bottom right, the
    // alternate view swaps them; a 640×480 frame puts the alternate ranking box at (502, 322).
    return alternateView ? QPoint(frame.width() - kBoxWidth - 8, frame.height() - kRankingHeight - 8) : QPoint(4, 48);
}

QPoint TShindo::NearestBoxPos(QSize frame, bool alternateView)
{
    return alternateView ? QPoint(4, 48) : QPoint(frame.width() - kBoxWidth - 8, frame.height() - kNearestHeight - 8);
}

QString TShindo::Title() const
{
    if (FRanking)
        return QStringLiteral("地表震度 - 上位8点");
    return QStringLiteral("地表震度 - ") + FormatDateTime(QStringLiteral("hh:nn:ss"), FList.empty() ? 0 : FList[0].Time);
}

QImage TShindo::RenderBox(const QImage& background, const QString& title, const QColor& colour, bool withTitle,
                          const std::vector<const TKyoshinRec*>& rows) const
{
    QImage box(background.size(), QImage::Format_ARGB32_Premultiplied);
    box.fill(Qt::transparent);
    QPainter p(&box);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setOpacity(kCaptionBoxOpacity);
    p.drawImage(QPoint(0, 0), background);
    p.setOpacity(1.0);
    if (withTitle)
        DrawTitle(p, box, QPoint(0, 0), title, colour, false);
    // Rows start below the title at y = 20, 16 pixels apart, so eight rows end at y = 148 inside
    // the 150-pixel ranking box.
    int y = 20;
    for (const TKyoshinRec* r : rows) {
        DrawRow(p, 4, y, *r);
        y += 16;
    }
    return box;
}

namespace {
QString RowsKey(const std::vector<const TKyoshinRec*>& rows)
{
    QString key;
    for (const TKyoshinRec* r : rows)
        key += r->Name + u'\x1f' + QString::number(r->Scale) + u'\x1f' + QString::number(r->Color) + u'\x1e';
    return key;
}
} // namespace

void TShindo::DrawShindo(QImage& frame, const TShindoDrawContext& ctx) const
{
    if (!FEnabled || !FCanDraw || FList.size() < kRows)
        return;
    try {
        // The boxes change about once a second; frames come five times a second.
        std::vector<const TKyoshinRec*> rows;
        // Only rows with a reading (Scale up to 99) among the first eight are drawn; skipped rows
        // let later rows move up in the box.
        for (int i = 0; i < kRows; ++i)
            if (FList[i].Scale <= 99)
                rows.push_back(&FList[i]);
        const QString title = Title();
        const QColor colour = ctx.PlaceShaking ? QColor(255, 128, 0) : QColor(Qt::blue);
        // The key holds everything the ranking picture depends on, so an unchanged key reuses the
        // cached picture instead of redrawing text.
        const QString rankingKey = QString::number(m_version) + u'|' + title + u'|' + colour.name() + u'|' + QString::number(ctx.SmoothFont) + RowsKey(rows);
        if (rankingKey != m_rankingKey || m_rankingCache.isNull()) {
            m_rankingCache = RenderBox(ShindoBMP, title, colour, !ctx.SmoothFont, rows);
            m_rankingKey = rankingKey;
        }
        const QPoint box = RankingBoxPos(frame.size(), ctx.AlternateView);
        const QPoint near = NearestBoxPos(frame.size(), ctx.AlternateView);
        const QString nearTitle = QStringLiteral("現在地の最近観測点");
        const QColor green(0, 128, 0);
        if (!ctx.HideCurrentPlaceInfo) {
            std::vector<const TKyoshinRec*> nearest;
            for (const auto& rec : ctx.Nearest)
                if (rec && rec->Scale <= 99)
                    nearest.push_back(&*rec);
            // The nearest box does not depend on m_version; its key is the font mode and the rows
            // alone.
            const QString nearestKey = QString::number(ctx.SmoothFont) + RowsKey(nearest);
            if (nearestKey != m_nearestKey || m_nearestCache.isNull()) {
                m_nearestCache = RenderBox(CurShindoBMP, nearTitle, green, !ctx.SmoothFont, nearest);
                m_nearestKey = nearestKey;
            }
        }
        {
            QPainter p(&frame);
            p.drawImage(box, m_rankingCache);
            if (!ctx.HideCurrentPlaceInfo)
                p.drawImage(near, m_nearestCache);
        }
        if (ctx.SmoothFont) { // smoothed titles go straight onto the frame
            // In smooth mode DrawTitle draws on the frame itself, so an unopened painter is
            // enough.
            QPainter none;
            DrawTitle(none, frame, box, title, colour, true);
            if (!ctx.HideCurrentPlaceInfo)
                DrawTitle(none, frame, near, nearTitle, green, true);
        }
        // The top value is the first row's intensity × 10000: Scale 45 gives (45 - 30) × 1000 =
        // 15000.
        g_topValue.store(int64_t(FList[0].Scale - 30) * 1000);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TShindo.DrawShindo"), QString::fromUtf8(e.what()));
    }
}
