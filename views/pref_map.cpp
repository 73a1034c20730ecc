/*
 * Loads one prefecture's map from its folder and turns a station list into the spots that fall on
 * it. It then paints the spots in layers: m_picture is the map as loaded, DrawBack adds label
 * boxes and names into m_map, and Draw copies m_map into m_work with the values, dots and time
 * stamp. ChangeMap must run before anything else, because it sets the projection, the label
 * metrics, the ini and the spot list that the other methods read. Execute only stores values in
 * the spots and Draw only paints them, so a caller runs Execute and then Draw. Label positions go
 * back to the ini's SpotList section on a map change and in the destructor.
 */
#include "views/pref_map.h"

#include "core/geodesy.h"
#include "core/log.h"
#include "monitor/scale_palette.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <cmath>

namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;

// The families are tried in order, so a missing first choice falls back to the other two names
// listed.
QFont ViewFont(const char* family, int pixels, bool bold = false)
{
    QFont f;
    f.setFamilies({QString::fromLatin1(family), QStringLiteral("Noto Sans CJK JP"), QStringLiteral("DejaVu Sans")});
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

// Rounds to 4 decimals, e.g. 139.123456 gives 139.1235; both the stored map centre and each
// projected position use this.
double Round4(double v) { return std::round(v * 10000.0) / 10000.0; }

// Zero-pads and keeps only the last `digits` characters, e.g. (7, 3) gives "007" and (12345, 4)
// gives "2345".
QString Padded(int value, int digits)
{
    const QString s = QString::number(value);
    return (QString(digits, u'0') + s).right(digits);
}

// Eight digits for a dot, e.g. (12, 345) gives "00120345"; StoredLabelPos looks this up and
// StoreLabelPositions writes it.
QString SpotKey(int x, int y) { return Padded(x, 4) + Padded(y, 4); }

// The pointer triangle of a label, by its position.
QPolygon Pointer(TLabelPosition pos, int lx, int ly, int w, int h)
{
    // The small triangle sits on the label's side or corner facing the dot. For lpRightBottom the
    // label lies down-right of the dot, so the triangle is at its top-left corner. lpRight and
    // lpNone both take the default branch.
    switch (pos) {
    case lpRightBottom: return QPolygon({QPoint(lx, ly), QPoint(lx + 3, ly), QPoint(lx, ly + 3)});
    case lpBottom: return QPolygon({QPoint(lx + w / 2, ly - 3), QPoint(lx + w / 2 - 2, ly - 1), QPoint(lx + w / 2 + 2, ly - 1)});
    case lpLeftBottom: return QPolygon({QPoint(lx + w - 1, ly), QPoint(lx + w - 4, ly), QPoint(lx + w - 1, ly + 3)});
    case lpLeft: return QPolygon({QPoint(lx + w + 2, ly + h / 2), QPoint(lx + w, ly + h / 2 - 2), QPoint(lx + w, ly + h / 2 + 2)});
    case lpLeftTop: return QPolygon({QPoint(lx + w - 1, ly + h - 1), QPoint(lx + w - 4, ly + h - 1), QPoint(lx + w - 1, ly + h - 4)});
    case lpTop: return QPolygon({QPoint(lx + w / 2, ly + h + 2), QPoint(lx + w / 2 - 2, ly + h), QPoint(lx + w / 2 + 2, ly + h)});
    case lpRightTop: return QPolygon({QPoint(lx, ly + h - 1), QPoint(lx + 3, ly + h - 1), QPoint(lx, ly + h - 4)});
    default: return QPolygon({QPoint(lx - 3, ly + h / 2), QPoint(lx - 1, ly + h / 2 - 2), QPoint(lx - 1, ly + h / 2 + 2)});
    }
}

} // namespace

// Returns an empty list when the index file cannot be opened.
std::vector<TPrefIndexRec> ReadPrefMapIndex(const QString& mapFolder)
{
    std::vector<TPrefIndexRec> out;
    QFile f(QDir(mapFolder).filePath(QStringLiteral("PrefMaps.idx")));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // Trimming also removes a trailing carriage return. A line with no comma, or one that starts
    // with a comma, is skipped. The shown name is everything after the first comma, so it may
    // itself contain commas.
    for (const QString& raw : QString::fromUtf8(f.readAll()).split(u'\n')) {
        const QString line = raw.trimmed();
        const int comma = line.indexOf(u',');
        if (line.isEmpty() || comma <= 0)
            continue;
        const QString name = line.left(comma).trimmed();
        // A sub-folder name, never a path.
        if (name.contains(u'/') || name.contains(u'\\') || name == u"." || name == u"..")
            continue;
        out.push_back({name, line.mid(comma + 1).trimmed()});
    }
    return out;
}

TPos TPrefProjection::LatLon2XY(double lon, double lat) const
{
    // Truncation goes toward zero, so a projected x between -1 and 0 becomes column 0.
    const TMapPointF p = ProjectToMap(Round4(lon), Round4(lat), CenterX, CenterY, Zoom, 1, TPos{Width, Height});
    return TPos{int(std::trunc(p.X)), int(std::trunc(p.Y))};
}

TPos LabelCorner(TLabelPosition pos, int x, int y, int w, int h)
{
    switch (pos) {
    case lpRightBottom: return {x + 5, y + 5};
    case lpBottom: return {x - w / 2, y + 9};
    case lpLeftBottom: return {x - w - 5, y + 5};
    case lpLeft: return {x - w - 8, y - h / 2};
    case lpLeftTop: return {x - w - 5, y - h - 5};
    case lpTop: return {x - w / 2, y - h - 8};
    case lpRightTop: return {x + 5, y - h - 5};
    default: return {x + 9, y - h / 2};
    }
}

// Catches exceptions so that none leaves the destructor; failures are only logged.
TPrefMapWork::~TPrefMapWork()
{
    try {
        StoreLabelPositions();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TPrefMapWork.Destroy"), QString::fromLocal8Bit(e.what()));
    }
}

bool TPrefMapWork::ChangeMap(const QString& prefFolder, const TKyoshinList& stations)
{
    // The old spots are stored while m_ini still holds the previous map's file; resetting m_ini
    // comes after that. Clearing m_spots right after means an early false return leaves nothing
    // for a later StoreLabelPositions to write.
    try {
        StoreLabelPositions();
        m_loaded = false;
        m_spots.clear();
        m_folder = prefFolder;
        m_ini = TMemIniFile();
        const QString iniPath = QDir(prefFolder).filePath(QStringLiteral("PrefMap.ini"));
        if (!QFileInfo::exists(iniPath) || !m_ini.LoadFromFile(iniPath))
            return false;
        // The file name is set only after a successful load, and StoreLabelPositions needs it
        // before it writes anything.
        m_ini.SetFileName(iniPath);
        const QString section = m_ini.FirstSection();
        m_prefName = m_ini.ReadString(section, QStringLiteral("Name"));
        m_code = m_ini.ReadInteger(section, QStringLiteral("Code"), 0);
        m_proj.CenterX = Round4(m_ini.ReadFloat(section, QStringLiteral("MapCenterX"), 0));
        m_proj.CenterY = Round4(m_ini.ReadFloat(section, QStringLiteral("MapCenterY"), 0));
        m_proj.Zoom = m_ini.ReadFloat(section, QStringLiteral("MapZoom"), 1);
        const QString mapName = m_ini.ReadString(section, QStringLiteral("Map"));
        // A name with a path separator is refused, so only a file directly in the prefecture
        // folder is loaded.
        if (mapName.isEmpty() || mapName.contains(u'/') || mapName.contains(u'\\'))
            return false;
        QImage picture(QDir(prefFolder).filePath(mapName));
        if (picture.isNull())
            return false;
        m_picture = picture.convertToFormat(QImage::Format_ARGB32);
        m_proj.Width = m_picture.width();
        m_proj.Height = m_picture.height();
        m_loaded = true;

        // Lays out the value line from the digit font. The columns run: minus sign, real-time
        // value, its colour bar, estimated value, its bar. If '-' is 5 px wide and "1.2" is 17 px,
        // the columns are 8, 27, 34 and 53, and the label is 58 px wide.
        const QFontMetrics value(ViewFont("Arial", 10));
        m_minusSpace = value.horizontalAdvance(u'-');
        m_shindoX = m_minusSpace + 3;
        m_shindoLedX = m_shindoX + value.horizontalAdvance(QStringLiteral("1.2")) + 2;
        m_estShindoX = m_shindoLedX + 7;
        m_estShindoLedX = m_shindoLedX + value.horizontalAdvance(QStringLiteral("1.2")) + 9;
        m_labelWidth = m_estShindoLedX + 5;
        m_labelHeight = 24;
        // The order matters. MakeList needs the label size and the loaded ini, DrawBack needs the
        // spots, and copying m_map lets Picture() show the labels before the first Draw.
        MakeList(stations);
        DrawBack();
        m_work = m_map;
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TPrefMapWork.InitProc"), QString::fromLocal8Bit(e.what()));
        m_loaded = false;
        return false;
    }
}

TLabelPosition TPrefMapWork::StoredLabelPos(int x, int y) const
{
    const QString section = QStringLiteral("SpotList");
    if (!m_ini.SectionExists(section))
        return lpRightBottom;
    const int count = m_ini.ReadInteger(section, QStringLiteral("SpotCount"), 0);
    const QString key = SpotKey(x, y);
    for (int i = 0; i < count; ++i) {
        const QString value = m_ini.ReadString(section, QStringLiteral("Spot") + Padded(i, 3));
        if (!value.contains(key))
            continue;
        const QChar last = value.isEmpty() ? QChar() : value.back();
        // The last character of a stored value is the position, e.g. "001203453" gives 3 (lpLeft).
        // A non-digit, or 8 and above, falls back to lpRightBottom.
        const int pos = last.isDigit() ? last.digitValue() : -1;
        return pos >= 0 && pos < int(lpNone) ? TLabelPosition(pos) : lpRightBottom;
    }
    return lpRightBottom;
}

void TPrefMapWork::StoreLabelPositions()
{
    if (m_spots.empty() || m_ini.FileName().isEmpty())
        return;
    const QString section = QStringLiteral("SpotList");
    // The section is rewritten from scratch, numbered Spot000, Spot001 and so on, in m_spots
    // order.
    m_ini.EraseSection(section);
    m_ini.WriteInteger(section, QStringLiteral("SpotCount"), int(m_spots.size()));
    for (std::size_t i = 0; i < m_spots.size(); ++i) {
        const TSpotRec& s = m_spots[i];
        m_ini.WriteString(section, QStringLiteral("Spot") + Padded(int(i), 3), SpotKey(s.X, s.Y) + QString::number(int(s.LabelPos)));
    }
    QString error;
    if (!m_ini.UpdateFile(&error))
        LogError(QStringLiteral("TPrefMapWork.Destroy"), error);
}

void TPrefMapWork::MakeList(const TKyoshinList& stations)
{
    m_spots.clear();
    try {
        const bool kagoshima2 = m_folder.contains(QStringLiteral("Kagoshima2"));
        for (const TKyoshinRec& rec : stations) {
            // Code 1 also accepts stations with prefecture codes 10 to 13. Codes 35 and 77 then
            // drop stations by a latitude limit, and for 77 the side that is dropped depends on
            // whether the folder name contains "Kagoshima2".
            if (!(rec.PrefCode == m_code || (m_code == 1 && rec.PrefCode >= 10 && rec.PrefCode <= 13)))
                continue;
            const double lat = rec.LonLat.Lat.ToDouble();
            if (m_code == 35 && lat < 35.42)
                continue;
            if (m_code == 77 && (kagoshima2 ? lat > 30.94 : lat < 30.94))
                continue;
            const TPos p = m_proj.LatLon2XY(rec.LonLat.Lng.ToDouble(), lat);
            // Only stations left of the picture are dropped here; x or y beyond the other edges is
            // kept.
            if (p.X < 0)
                continue;
            TSpotRec s;
            s.Index = rec.Index;
            QString name = rec.Name;
            // The shown name drops a prefix. Codes up to 19 drop one fixed prefix. Code 91 keeps
            // only the text after the first '/' with any further '/' turned into commas, and a
            // name without '/' becomes empty. Other codes drop "<prefecture name>/".
            if (m_code <= 19)
                name.remove(QStringLiteral("北海道/"));
            else if (m_code == 91) {
                const int slash = name.indexOf(u'/');
                name = slash < 0 ? QString() : name.mid(slash + 1).replace(u'/', u',');
            } else if (!m_prefName.isEmpty())
                name.remove(m_prefName + u'/');
            // This one exact name is replaced by another.
            if (name == u"烏海")
                name = QStringLiteral("鳥海");
            s.name = name;
            s.X = p.X;
            s.Y = p.Y;
            // A saved position for the dot's pixel key is used; otherwise the label goes
            // right-bottom.
            s.LabelPos = StoredLabelPos(p.X, p.Y);
            const TPos corner = LabelCorner(s.LabelPos, s.X, s.Y, m_labelWidth, m_labelHeight);
            s.LabelX = corner.X;
            s.LabelY = corner.Y;
            m_spots.push_back(s);
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TPrefMapWork.MakeList"), QString::fromLocal8Bit(e.what()));
    }
}

void TPrefMapWork::DrawBack()
{
    m_map = m_picture;
    QPainter p(&m_map);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // The names are bold only when antialiasing is switched on.
    const QFont nameFont = ViewFont("Tahoma", 10, m_antialiase);
    p.setFont(nameFont);
    for (const TSpotRec& s : m_spots) {
        // Each label gets a translucent dark box and a grey pointer triangle. The name goes on its
        // top 12-pixel line, and TextDontClip with double width lets a long name run past the box.
        p.fillRect(QRect(s.LabelX, s.LabelY, m_labelWidth, m_labelHeight), QColor(0, 0, 0, 50));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(80, 80, 80));
        p.drawPolygon(Pointer(s.LabelPos, s.LabelX, s.LabelY, m_labelWidth, m_labelHeight));
        p.setPen(m_textColor);
        p.drawText(QRect(s.LabelX + 3, s.LabelY, m_labelWidth * 2, 12), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, s.name);
    }
}

void TPrefMapWork::Execute(TKyoshinList& list, bool sokuho)
{
    if (list.empty() || !m_loaded)
        return;
    try {
        // When early-warning mode is switched off, the estimated values are reset to "none" (255
        // and white). Without this, stale estimates would reappear when the mode comes back on.
        if (sokuho != m_sokuho) {
            if (m_sokuho)
                for (TSpotRec& s : m_spots) {
                    s.EstShindoScale = 255;
                    s.EstShindoColor = kWhite;
                }
            m_sokuho = sokuho;
        }
        if (m_spots.empty())
            return;
        // The caller's list is sorted in place by Index. Each spot then reads list[Index] directly
        // and accepts the entry only if its Index matches and its Scale is below 100. The time and
        // kind are taken from the first entry.
        std::sort(list.begin(), list.end(), [](const TKyoshinRec& a, const TKyoshinRec& b) { return a.Index < b.Index; });
        m_kyoshinTime = list.front().Time;
        const TKyoshinKind kind = list.front().Kind;
        for (TSpotRec& s : m_spots) {
            const TKyoshinRec* rec = s.Index >= 0 && s.Index < int(list.size()) ? &list[std::size_t(s.Index)] : nullptr;
            const bool ok = rec && rec->Scale < 100 && rec->Index == s.Index;
            // The kind of the list picks which value a spot takes. jma_s_B sets the real-time
            // intensity, estShindo sets the estimate, and any other kind sets the dot's scale and
            // its palette colour.
            if (kind == jma_s_B) {
                s.ShindoScale = ok ? rec->Scale : 255;
                s.ShindoColor = ok ? rec->Color : kWhite;
            } else if (kind == estShindo) {
                s.EstShindoScale = ok ? rec->Scale : 255;
                s.EstShindoColor = ok ? rec->Color : kWhite;
            } else {
                s.Scale = ok ? rec->Scale : 255;
                // NRScale is used when it is below 100, otherwise Scale; the index is capped at 99
                // to stay inside the table.
                s.Color = ok ? TColorToQRgb(ScaleColorTable[std::min<std::size_t>(rec->NRScale < 100 ? rec->NRScale : rec->Scale, 99)]) : kWhite;
            }
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TPrefMapWork.DoMainJob"), QString::fromLocal8Bit(e.what()));
    }
}

const QImage& TPrefMapWork::Draw()
{
    if (!m_loaded)
        return m_work;
    try {
        m_work = m_map;
        QPainter p(&m_work);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setFont(ViewFont("Arial", 10));
        for (const TSpotRec& s : m_spots) {
            // Stations whose dot value is missing (255, or 100 and above) get neither text nor
            // dot.
            if (s.Scale >= 100)
                continue;
            p.setPen(m_textColor);
            if (s.ShindoScale != 255) {
                // Scales encode tenths above -3.0, e.g. 45 gives "1.5" and 25 gives "-0.5". A
                // negative value is moved left by the width of the minus sign so the digits stay
                // in their column. The values sit on the second label line, with the baseline 22
                // px below the label top.
                const double v = (int(s.ShindoScale) - 30) / 10.0;
                const int x = s.LabelX + m_shindoX - (v < 0 ? m_minusSpace : 0);
                p.drawText(QPoint(x, s.LabelY + 12 + 10), QString::asprintf("%1.1f", v));
            }
            // An estimate is shown only in early-warning mode and only when it is 30 or more, that
            // is 0.0 and above.
            if (m_sokuho && s.EstShindoScale != 255 && s.EstShindoScale >= 30)
                p.drawText(QPoint(s.LabelX + m_estShindoX, s.LabelY + 12 + 10), QString::asprintf("%1.1f", (int(s.EstShindoScale) - 30) / 10.0));
            if (s.ShindoColor != kWhite)
                p.fillRect(QRect(s.LabelX + m_shindoLedX, s.LabelY + 15, 2, 7), QColor::fromRgb(s.ShindoColor));
            if (m_sokuho && s.EstShindoColor != kWhite)
                p.fillRect(QRect(s.LabelX + m_estShindoLedX, s.LabelY + 15, 2, 7), QColor::fromRgb(s.EstShindoColor));
        }
        p.setPen(Qt::NoPen);
        for (const TSpotRec& s : m_spots) {
            if (s.Scale >= 100)
                continue;
            p.setBrush(QColor::fromRgb(s.Color));
            p.drawEllipse(QRect(s.X - 4, s.Y - 4, 9, 9));
        }
        if (m_kyoshinTime != 0) {
            p.setFont(ViewFont("Arial", 9));
            p.setPen(QColor(80, 80, 80));
            const QString stamp = FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), m_kyoshinTime);
            const QFontMetrics fm(p.font());
            // The x position comes from the width of a fixed sample of the same format. This keeps
            // the stamp still as the digits change, 4 px from the right edge and just above the
            // bottom.
            p.drawText(QPoint(m_proj.Width - fm.horizontalAdvance(QStringLiteral("2014/02/08 18:43:25")) - 4, m_proj.Height - fm.descent() - 1), stamp);
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TPrefMapWork.Draw"), QString::fromLocal8Bit(e.what()));
    }
    return m_work;
}

TLabelPosition TPrefMapWork::GetLabelPos(int x, int y) const
{
    // Matches the first spot within 5 px on each axis, a square and not a circle.
    for (const TSpotRec& s : m_spots)
        if (std::abs(s.X - x) <= 5 && std::abs(s.Y - y) <= 5)
            return s.LabelPos;
    return lpNone;
}

bool TPrefMapWork::SetLabelPos(int x, int y, TLabelPosition pos)
{
    for (TSpotRec& s : m_spots) {
        if (std::abs(s.X - x) > 5 || std::abs(s.Y - y) > 5)
            continue;
        s.LabelPos = pos;
        const TPos corner = LabelCorner(pos, s.X, s.Y, m_labelWidth, m_labelHeight);
        s.LabelX = corner.X;
        s.LabelY = corner.Y;
        // Only the labelled background is redrawn; m_work shows the move after the next Draw.
        DrawBack();
        return true;
    }
    return false;
}
