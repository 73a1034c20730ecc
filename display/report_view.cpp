/*
 * Builds what the display draws from an event's read-only view: per-event marks and wave radii,
 * panel texts with seconds left until P and S arrival, the accuracy box picture, and a table model
 * over the event's report rows. The model keeps its own row count and only learns of new or
 * changed rows through ReportTaken, RowsChanged and Detach, which the owner must call as the event
 * changes.
 */
#include "display/report_view.h"

#include "core/datetime.h"
#include "core/log.h"
#include "display/display_fonts.h"
#include "warning/sokuho_decode.h"

#include <QPainter>
#include <QPixmap>
#include <array>
#include <cmath>
#include <exception>

TEventMarks MarksOf(const TEQView& eq, TDateTime now)
{
    TEventMarks m;
    m.EpiCenterPx = eq.EpiCenterPx();
    m.Canceled = eq.Canceled();
    m.DrawCircles = eq.DrawCircles(now);
    // Radii and arrival flags are filled only while circles are drawn; otherwise they keep the
    // defaults of TEventMarks.
    if (m.DrawCircles) {
        m.PRadius = eq.PWaveRadius(now);
        m.SRadius = eq.SWaveRadius(now);
        // A reach time of 0 counts as unknown, so that wave is never marked as arrived.
        m.PArrived = eq.PWaveReachTime() != 0 && now >= eq.PWaveReachTime();
        m.SArrived = eq.SWaveReachTime() != 0 && now >= eq.SWaveReachTime();
    }
    return m;
}

std::vector<TEventMarks> MarksOf(const TEQCtrlView& ctrl, TDateTime now)
{
    std::vector<TEventMarks> marks;
    marks.reserve(size_t(ctrl.Count()));
    for (int i = 0; i < ctrl.Count(); ++i)
        marks.push_back(MarksOf(ctrl.Event(i), now));
    return marks;
}

QString YuyoText(TDateTime target, TDateTime now)
{
    if (target == 0)
        return QStringLiteral("0");
    // Seconds are truncated: a target 12.7 s ahead gives 12700 ms and "12"; a target 0.4 s ahead
    // gives "0".
    const int64_t ms = DateTimeToMSecs(target) - DateTimeToMSecs(now);
    return ms <= 0 ? QStringLiteral("0") : QString::number(ms / 1000);
}

TReportPanelTexts PanelTexts(const TEQView& eq, TDateTime now, bool shindoKaikyu)
{
    TReportPanelTexts t;
    if (!eq.HasReport())
        return t;
    // step records how far the fill got and is appended to the logged error; texts set before a
    // throw are kept.
    int step = 0;
    try {
        const TSokuhoRec& r = eq.LastRec();
        t.OccurTime = FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), r.OccurTime);
        // Depth's raw value divided by 10000 in whole numbers, so a raw 405000 gives "40 km".
        t.Depth = QString::number(r.Depth.Raw() / 10000) + QStringLiteral(" km");
        t.Magnitude = QString::asprintf("%1.1f", r.Magnitude.ToDouble());
        step = 1;
        t.Shindo = shindoKaikyu ? ShindoToStr(r.Shindo) : QString::asprintf("%1.1f", r.Shindo.ToDouble());
        ShindoToColor(r.Shindo, t.ShindoBack, t.ShindoFore);
        step = 2;
        if (eq.Canceled()) {
            t.PWave = t.SWave = QStringLiteral("0");
        } else {
            t.PWave = YuyoText(eq.PWaveReachTime(), now);
            t.SWave = YuyoText(eq.SWaveReachTime(), now);
        }
        step = 3;
        if (!r.AlarmedAreas.isEmpty()) {
            const QString names = GetAlarmedAreas(r.AlarmedAreas);
            // Area codes are shown as received when no names are found for them.
            t.Alarm = QStringLiteral("警報: ") + (names.isEmpty() ? r.AlarmedAreas : names);
        } else if (!r.CalcResult.isEmpty()) {
            t.Alarm = QStringLiteral("計算結果: ") + r.CalcResult;
        }
        step = 4;
        t.Accuracy = eq.AccuracyText();
        step = 5;
        // Area and maximum intensity stay empty until an epicentre name is known; the code alone
        // is never shown.
        if (!eq.EpiCenterName().isEmpty()) {
            t.Area = eq.EpiCenterName() + u'(' + eq.EpiCenterCode() + u')';
            t.MaxShindo = eq.MaxShindo();
        }
        t.CloseCount = eq.CloseCountText();
        step = 6;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEQ.SetDataToPanel"), QString::fromUtf8(e.what()) + u':' + QString::number(step));
    }
    return t;
}

void DrawAccuracyBox(QImage& box, const QString& text, const QColor& background)
{
    try {
        box.fill(background);
        // Accuracy texts of two characters or fewer leave only the background.
        if (text.size() <= 2)
            return;
        QPainter p(&box);
        p.setFont(DisplayFont(11));
        p.setPen(Qt::black);
        p.drawText(QPoint(4, 12), QStringLiteral("震央"));
        p.drawText(QPoint(4, 31), QStringLiteral("深さ"));
        p.drawText(QPoint(4, 50), QStringLiteral("M"));
        const QColor orange(252, 190, 48);
        const std::array<QColor, 8> eight = {Qt::blue, Qt::blue, Qt::green, Qt::green, orange, orange, Qt::red, Qt::red};
        const std::array<QColor, 6> six = {Qt::blue, Qt::green, orange, orange, orange, Qt::red};
        auto row = [&](int top, int lit, const QColor* colours, int count) {
            for (int i = 0; i < count; ++i)
                p.fillRect(QRect(32 + 6 * i, top, 4, 5), i < lit ? colours[i] : QColor(192, 192, 192));
        };
        // A missing or non-digit character counts as 0 and lights no box. For "453" the epicentre
        // row lights four boxes, depth five and magnitude three (blue, green, orange); a digit
        // above the row length lights every box.
        auto digit = [&](int i) { return i < text.size() && text[i].isDigit() ? text[i].digitValue() : 0; };
        row(7, digit(0), eight.data(), 8);
        row(26, digit(1), eight.data(), 8);
        row(45, digit(2), six.data(), 6);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("(SubSim)SetAccuracyBox"), QString::fromUtf8(e.what()));
    }
}

// ---- report list --------------------------------------------------------------------------

namespace {
const std::array<const char16_t*, 6> kColumns = {u"報", u"発報時刻", u"緯度/経度", u"M", u"深さ", u"震度"};
constexpr std::array<int, 6> kWidths = {62, 62, 68, 30, 32, 36};

// The small picture of a row's image index: warning, cancellation, Express, Professional, training.
QColor ImageColour(int index)
{
    switch (index) {
    case 2: return QColor(0, 0, 255);
    case 3: return QColor(255, 0, 0);
    case 4: return QColor(0, 160, 0);
    case 5: return QColor(0, 128, 192);
    case 6: return QColor(255, 160, 0);
    default: return QColor();
    }
}
} // namespace

QColor ReportImageColour(int index) { return ImageColour(index); }

// The row count is taken once here; later growth reaches views only through ReportTaken.
TReportListModel::TReportListModel(const TEQView& eq, QObject* parent)
    : QAbstractTableModel(parent)
    , m_eq(&eq)
    , m_rows(eq.RowCount())
{
}

int TReportListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }
int TReportListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(kColumns.size()); }
int TReportListModel::ColumnWidth(int column) { return column >= 0 && column < int(kWidths.size()) ? kWidths[size_t(column)] : 40; }

QVariant TReportListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < int(kColumns.size()))
        return QString::fromUtf16(kColumns[size_t(section)]);
    return QVariant();
}

QVariant TReportListModel::data(const QModelIndex& index, int role) const
{
    // Rows past either the model's count or the view's count give nothing, so a view never reads a
    // row the model has not announced.
    if (!m_eq || !index.isValid() || index.row() >= m_rows || index.row() >= m_eq->RowCount())
        return QVariant();
    const int row = index.row();
    const TSokuhoRec* r = m_eq->Row(row);
    // The image index role is answered for every column, the decoration only in the first.
    if (role == kImageIndexRole)
        return m_eq->RowImageIndex(row);
    if (role == Qt::DecorationRole && index.column() == 0) {
        const QColor c = ImageColour(m_eq->RowImageIndex(row));
        if (!c.isValid())
            return QVariant();
        QPixmap pixmap(10, 10);
        pixmap.fill(c);
        return pixmap;
    }
    if (role != Qt::DisplayRole)
        return QVariant();
    // A null row is a report number not yet received: column 0 shows its number, e.g. row 2 gives
    // "3報", and the other columns stay empty.
    if (!r)
        return index.column() == 0 ? QVariant(QString::number(row + 1) + QStringLiteral("報")) : QVariant(QString());
    switch (index.column()) {
    // "終" replaces "報" on the last report.
    case 0: return QString::number(r->Ho) + (r->Last ? QStringLiteral("終") : QStringLiteral("報"));
    case 1: return FormatDateTime(QStringLiteral("hh:nn:ss"), r->SendTime);
    case 2: return QString::asprintf("%2.1f", r->Ido.ToDouble()) + u'/' + QString::asprintf("%3.1f", r->Keido.ToDouble());
    case 3: return QString::asprintf("%1.1f", r->Magnitude.ToDouble());
    case 4: return QString::number(r->Depth.Raw() / 10000);
    case 5: return QString::asprintf("%1.2f", r->Shindo.ToDouble());
    default: return QVariant();
    }
}

void TReportListModel::ReportTaken(int row)
{
    if (!m_eq)
        return;
    const int n = m_eq->RowCount();
    // Rows are only ever inserted here, from the old count up to the view's new count; a row
    // outside the count gets no change signal.
    if (n > m_rows) {
        beginInsertRows(QModelIndex(), m_rows, n - 1);
        m_rows = n;
        endInsertRows();
    }
    if (row >= 0 && row < m_rows)
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void TReportListModel::RowsChanged()
{
    // Takes in any new rows first, then marks every cell changed.
    ReportTaken(-1);
    if (m_rows > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, columnCount() - 1));
}

void TReportListModel::Detach()
{
    // The reset tells views to drop their indexes before the pointer is cleared; afterwards data()
    // returns nothing.
    beginResetModel();
    m_eq = nullptr;
    m_rows = 0;
    endResetModel();
}
