/*
 * Builds the detail map's picture: a 200 x 200 cut of the shared magnified map, with a coloured
 * dot for each station in view and either every station's name or a label for the strongest one.
 * TDetailMapWork keeps the origin in main-map pixels and its four-times corner in step through
 * SetOrgPos. Draw sorts the list for the main engine, calls CopyMap to repaint the background,
 * then uses InView and DotCentre to place each dot. The free functions supply and check the
 * registered positions.
 */
#include "views/detail_map.h"

#include "core/globals.h"
#include "core/log.h"
#include "monitor/scale_palette.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

std::vector<TRegRec> DefaultRegList()
{
    return {{QStringLiteral("道東"), 365, 47},   {QStringLiteral("宮城福島"), 301, 167}, {QStringLiteral("南関東"), 283, 219},
            {QStringLiteral("関西"), 213, 239},  {QStringLiteral("九州"), 129, 279},     {QStringLiteral("沖縄"), 93, 391}};
}

// A position clash is reported before a name clash, so an entry matching both gives SamePosition.
// An empty name also counts as SameName.
TRegCheck CheckRegEntry(const std::vector<TRegRec>& list, TPos origin, const QString& name)
{
    for (const TRegRec& r : list)
        if (r.X == origin.X && r.Y == origin.Y)
            return TRegCheck::SamePosition;
    if (name.isEmpty())
        return TRegCheck::SameName;
    for (const TRegRec& r : list)
        if (r.Name == name)
            return TRegCheck::SameName;
    return TRegCheck::Ok;
}

// The picture is filled white first, so it is never uninitialised even when the background is
// missing.
TDetailMapWork::TDetailMapWork(std::shared_ptr<const QImage> background, TPos origin)
    : m_background(std::move(background)), m_work(kSize, kSize, QImage::Format_ARGB32)
{
    m_work.fill(Qt::white);
    SetOrgPos(origin);
}

std::shared_ptr<const QImage> TDetailMapWork::LoadBackground(bool dark)
{
    QImage image(ShippedDataPath(dark ? QStringLiteral("maps/Japan1920Dark_K.png") : QStringLiteral("maps/Japan1920Light_K.png")));
    if (image.isNull())
        LogError(QStringLiteral("TDetailMapForm.FormCreate"), QStringLiteral("no magnified map picture"));
    // A missing file only logs: the returned image is null, and CopyMap then leaves the picture
    // white.
    return std::make_shared<const QImage>(image.convertToFormat(QImage::Format_ARGB32));
}

void TDetailMapWork::SetOrgPos(TPos value)
{
    // Example: (500, -3) becomes (430, 0), and the magnified corner becomes (1720, 0).
    m_orgPos = {std::clamp(value.X, 0, kMaxX), std::clamp(value.Y, 0, kMaxY)};
    m_pos = {4 * m_orgPos.X, 4 * m_orgPos.Y};
}

bool TDetailMapWork::SnapToPrefecture(const std::vector<TPrefCenter>& centres, int x, int y)
{
    // The prefecture search starts from (282, 215) at distance 10000. An empty centre list
    // therefore moves the view there.
    if (x < -299 || x > 699 || y < -299 || y > 699)
        return false;
    TPos best{282, 215};
    int bestDistance = 10000;
    for (const TPrefCenter& c : centres) {
        // Rounded Euclidean distance. A strict < keeps the first centre of equally near ones.
        const int d = int(std::lround(std::sqrt(double(std::abs(c.Pos.X - x)) * std::abs(c.Pos.X - x)
                                                + double(std::abs(c.Pos.Y - y)) * std::abs(c.Pos.Y - y))));
        if (d < bestDistance) {
            bestDistance = d;
            best = c.Pos;
        }
    }
    SetOrgPos(best);
    return true;
}

bool TDetailMapWork::InView(const TKyoshinRec& rec) const
{
    // The bounds are in main-map pixels from the origin. The large view shows magnified 50..150,
    // which is 12.5..37.5 here. The wider 12..40 lets dots straddling the edge still draw partly.
    const int lo = m_large ? 12 : 0, hi = m_large ? 40 : 50;
    return rec.DispSpot.X >= m_orgPos.X + lo && rec.DispSpot.X < m_orgPos.X + hi && rec.DispSpot.Y >= m_orgPos.Y + lo
           && rec.DispSpot.Y < m_orgPos.Y + hi;
}

TPos TDetailMapWork::DotCentre(const TKyoshinRec& rec) const
{
    const int x = rec.DispSpot4.X - m_pos.X, y = rec.DispSpot4.Y - m_pos.Y;
    // The large view doubles the central 100 x 100, which starts 50 magnified pixels in. Example:
    // an offset of (60, 75) maps to (20, 50).
    return m_large ? TPos{2 * x - 100, 2 * y - 100} : TPos{x, y};
}

void TDetailMapWork::CopyMap()
{
    try {
        m_work.fill(Qt::white);
        if (!m_background || m_background->isNull())
            return;
        QPainter p(&m_work);
        if (m_large) {
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            // The source rectangle is 100 x 100 and the target is 200 x 200, so smoothing applies
            // to the 2x stretch.
            p.drawImage(QRect(0, 0, kSize, kSize), *m_background, QRect(m_pos.X + 50, m_pos.Y + 50, 100, 100));
        } else {
            p.drawImage(QPoint(0, 0), *m_background, QRect(m_pos.X, m_pos.Y, kSize, kSize));
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TDetailMapForm.CopyMap"), QString::fromLocal8Bit(e.what()));
    }
}

const QImage& TDetailMapWork::DrawMapOnly()
{
    CopyMap();
    return m_work;
}

const QImage& TDetailMapWork::Draw(TKyoshinList& list, bool nr)
{
    // An empty list leaves the previous picture and the strongest-station fields untouched.
    if (list.empty())
        return m_work;
    try {
        m_highestPos = {0, 0};
        m_highestScale = 0;
        m_highestName.clear();
        const TKyoshinKind kind = list.front().Kind;
        // Kind acmap_s_C always sorts by NRScale, whatever nr says.
        const bool byNr = nr || kind == acmap_s_C;
        const auto value = [byNr](const TKyoshinRec& r) {
            // Scale 255 becomes -1, so those records sort first, under every other dot.
            if (r.Scale == 255)
                return -1;
            return int(byNr ? r.NRScale : r.Scale);
        };
        if (m_main)
            std::stable_sort(list.begin(), list.end(), [&](const TKyoshinRec& a, const TKyoshinRec& b) {
                const int va = value(a), vb = value(b);
                if (va != vb)
                    return va < vb;
                return a.Name.compare(b.Name, Qt::CaseInsensitive) > 0;
            });
        CopyMap();
        QPainter p(&m_work);
        p.setRenderHint(QPainter::Antialiasing, true);
        // The strongest station in view (the first of equals in list order).
        for (const TKyoshinRec& r : list) {
            // Only the main engine tracks the strongest station. Values of 100 and above are not
            // intensities and are skipped. The tracked value starts at 0, so a station with 0
            // never becomes the strongest.
            if (!m_main || r.Scale > 99 || !InView(r))
                continue;
            const TPos c = DotCentre(r);
            if (c.X < 0)
                continue;
            const int v = (nr && kind == acmap_s_C) ? r.NRScale : r.Scale;
            if (v > m_highestScale) {
                m_highestScale = uint8_t(v);
                m_highestName = r.Name;
                m_highestPos = c;
            }
        }
        // With half 3 the box is 5 x 5 from c - 3; with half 4 it is 7 x 7.
        const int half = m_large ? 4 : 3;
        for (const TKyoshinRec& r : list) {
            if (r.Scale >= 100 || !InView(r))
                continue;
            const TPos c = DotCentre(r);
            // The palette index is capped at 99 so it cannot pass the table's range.
            const QRgb colour = kind == acmap_s_C ? TColorToQRgb(ScaleColorTable[std::min<std::size_t>(r.NRScale, 99)]) : r.Color;
            p.setPen(QColor::fromRgb(colour));
            p.setBrush(QColor::fromRgb(colour));
            p.drawEllipse(QRect(c.X - half, c.Y - half, 2 * half - 1, 2 * half - 1));
        }
        // Station names, or the strongest station's name when they are off.
        QFont font;
        font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Noto Sans CJK JP")});
        font.setBold(true);
        font.setPixelSize(m_showNames ? (m_large ? 10 : 8) : 10);
        p.setFont(font);
        // Shows only the part after the first '/', or the whole name when there is none.
        const auto shortName = [](const QString& name) {
            const int slash = name.indexOf(u'/');
            return slash < 0 ? name : name.mid(slash + 1);
        };
        if (m_showNames) {
            p.setPen(QColor(255, 255, 255, 200));
            for (const TKyoshinRec& r : list)
                if (r.Scale < 100 && InView(r)) {
                    const TPos c = DotCentre(r);
                    p.drawText(QPoint(c.X, c.Y + 10), shortName(r.Name));
                }
        } else if (m_highestScale > 15) {
            const QString name = shortName(m_highestName);
            const QFontMetrics fm(font);
            const QRect box(m_highestPos.X + 2, m_highestPos.Y + 2, fm.horizontalAdvance(name) + 6, fm.height() + 4);
            p.fillRect(box, QColor(0, 0, 0, 96));
            p.setPen(QColor(255, 255, 255, 200));
            p.drawText(box.adjusted(3, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, name);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xC0, 0xC0, 0xC0));
            p.drawPolygon(QPolygon({QPoint(m_highestPos.X + 2, m_highestPos.Y + 2), QPoint(m_highestPos.X + 4, m_highestPos.Y + 2),
                                    QPoint(m_highestPos.X + 2, m_highestPos.Y + 4)}));
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TDetailMapForm.DoMainJob"), QString::fromLocal8Bit(e.what()));
    }
    return m_work;
}
