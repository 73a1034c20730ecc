/*
 * Holds the window's prefecture rows and turns the threads' lists into display state. Each merge
 * copies one group of values per matching code and sets the dirty flag. Tick clears the rows when
 * live estimates end and sorts only when dirty. CalcResult then reads the arrival state of the top
 * four sorted rows, and GaugeValue needs all four of them arrived. The file also holds the gauge
 * arithmetic and the window placement beside the main display.
 */
#include "analysis/est_shindo_model.h"

#include <algorithm>
#include <cmath>

namespace {
// For ordering, values of 100 and above rank like 0, so such a row sorts with the empty rows.
int SortValue(uint8_t v) { return v >= 100 ? 0 : v; }
} // namespace

TEstShindoModel::TEstShindoModel() : m_rows(MakeEstPrefList()) {}

// A linear search by code; -1 when no row has it.
int TEstShindoModel::RowOf(int32_t code) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].Code == code)
            return int(i);
    return -1;
}

namespace {
// Calls copy(row, incoming) for every row of the same code as an incoming row.
template <typename F>
bool MergeBy(TPrefList& rows, const TPrefList& list, F copy)
{
    bool changed = false;
    for (TPrefRec& row : rows) {
        // Rows whose code is missing from the incoming list keep their values, and incoming codes
        // with no row are ignored.
        const int i = FindPrefRow(list, row.Code);
        if (i >= 0)
            changed |= copy(row, list[std::size_t(i)]);
    }
    return changed;
}
} // namespace

bool TEstShindoModel::MergeEst(const TPrefList& list)
{
    const bool changed = MergeBy(m_rows, list, [](TPrefRec& row, const TPrefRec& in) {
        if (row.EstShindo == in.EstShindo)
            return false;
        row.EstShindo = in.EstShindo;
        return true;
    });
    FLVDirty |= changed;
    return changed;
}

bool TEstShindoModel::MergeReal(const TPrefList& list)
{
    const bool changed = MergeBy(m_rows, list, [](TPrefRec& row, const TPrefRec& in) {
        bool c = false;
        if (row.RealShindo != in.RealShindo) {
            row.RealShindo = in.RealShindo;
            c = true;
        }
        // The maximum only rises. Example: 45 then 30 leaves RealShindo at 30 and MaxRealShindo at
        // 45.
        if (in.RealShindo > row.MaxRealShindo) {
            row.MaxRealShindo = in.RealShindo;
            c = true;
        }
        return c;
    });
    FLVDirty |= changed;
    return changed;
}

bool TEstShindoModel::MergeArrival(const TPrefList& list)
{
    const bool changed = MergeBy(m_rows, list, [](TPrefRec& row, const TPrefRec& in) {
        // Both values are always copied; the comparison only decides whether the rows count as
        // changed.
        const bool c = row.ArrivalTime != in.ArrivalTime || row.Distance != in.Distance;
        row.ArrivalTime = in.ArrivalTime;
        row.Distance = in.Distance;
        return c;
    });
    FLVDirty |= changed;
    return changed;
}

void TEstShindoModel::ClearValues()
{
    for (TPrefRec& row : m_rows) {
        row.EstShindo = 0;
        row.RealShindo = 0;
        row.MaxRealShindo = 0;
    }
    // FResult goes to 0, so no gauge is shown until CalcResult finds four arrivals again.
    FResult = 0;
    FLVDirty = true;
}

bool TEstShindoModel::Tick(bool estLive)
{
    // The rows are cleared only on the edge from live to not live; later ticks while not live do
    // not clear again.
    if (FEew_On && !estLive) {
        ClearValues();
        FEew_On = false;
    } else if (!FEew_On && estLive) {
        FEew_On = true;
    }
    if (!FLVDirty)
        return false;
    FLVDirty = false;
    // The arrival bits refer to the old order, so they are reset here and CalcResult recomputes
    // them after the sort.
    FResult = 0;
    Sort();
    ++FUpdateCount;
    return true;
}

void TEstShindoModel::Sort()
{
    // The stable sort with the Code tie-break gives a fixed order. Example: two rows both at Est
    // 45, one with Real 30 and one with Real 0: the Real 30 row comes first.
    std::stable_sort(m_rows.begin(), m_rows.end(), [](const TPrefRec& a, const TPrefRec& b) {
        if (SortValue(a.EstShindo) != SortValue(b.EstShindo))
            return SortValue(a.EstShindo) > SortValue(b.EstShindo);
        if (SortValue(a.RealShindo) != SortValue(b.RealShindo))
            return SortValue(a.RealShindo) > SortValue(b.RealShindo);
        return a.Code < b.Code;
    });
}

QString TEstShindoModel::StateText(const TPrefRec& row, TDateTime now, bool countDown)
{
    if (!countDown || row.EstShindo <= 19 || row.ArrivalTime == 0)
        return QString();
    // The 0.0001 keeps 2.99999 seconds from truncating to 2. A value of 0.5 truncates to 0, and
    // any negative value stays below 1, so both show 到達.
    const double left = SecondsLeft(row.ArrivalTime, now) + 0.0001;
    const int n = int(std::trunc(left));
    return n >= 1 ? QString::number(n) : QStringLiteral("到達");
}

int TEstShindoModel::CalcResult(TDateTime now, bool countDown)
{
    FResult = 0;
    // Bit i is set for the i-th row from the top. With fewer than four rows the upper bits stay
    // clear, so the value cannot reach 15.
    for (int i = 0; i < 4 && i < int(m_rows.size()); ++i)
        if (StateText(m_rows[std::size_t(i)], now, countDown) == u"到達")
            FResult |= 1 << i;
    return FResult;
}

std::optional<double> TEstShindoModel::GaugeValue(bool clearPending) const
{
    // 15 means all four top rows have arrived.
    if (FResult != 15 || clearPending || m_rows.size() < 4)
        return std::nullopt;
    double sum = 0;
    for (int i = 0; i < 4; ++i) {
        const TPrefRec& r = m_rows[std::size_t(i)];
        if (r.MaxRealShindo == 0 || r.EstShindo == 0)
            return std::nullopt;
        // Example: 50/40, 40/40, 30/40 and 40/40 sum to 1.25 + 1 + 0.75 + 1 = 4, so Q is 1.0 and
        // the ratio is 100.
        sum += double(r.MaxRealShindo) / double(r.EstShindo);
    }
    const double q = sum / 4.0;
    SetEstShindoRatio(GaugePercent(q));
    return q;
}

// The 0.0001 keeps a product such as 56.99999 from truncating to 56.
int GaugePercent(double q) { return int(std::trunc(q * 100 + 0.0001)); }
int GaugeHeight(double q) { return int(std::trunc(q * 50 + 0.0001)); }

QRect PlaceBesideMain(const QRect& mainFrame, int width, int frameWidth, const QRect& monitor, bool preferLeft)
{
    const int rightX = mainFrame.left() + frameWidth + 641;
    const int leftX = mainFrame.left() - width;
    // QRect's right() is inclusive, hence the + 1.
    const bool rightFits = rightX + width <= monitor.right() + 1;
    const bool leftFits = leftX >= monitor.left();
    // When the preferred side does not fit, the other side is used even if it does not fit either;
    // the clamping below then pulls the window inside.
    int x = preferLeft ? (leftFits ? leftX : rightX) : (rightFits ? rightX : leftX);
    QRect r(x, mainFrame.top(), width, mainFrame.height());
    // An invalid monitor rectangle skips the clamping. Right is clamped before left, so a window
    // wider than the monitor ends up at the monitor's left edge.
    if (monitor.isValid()) {
        r.setHeight(std::min(r.height(), monitor.height()));
        if (r.right() > monitor.right())
            r.moveRight(monitor.right());
        if (r.left() < monitor.left())
            r.moveLeft(monitor.left());
        if (r.bottom() > monitor.bottom())
            r.moveBottom(monitor.bottom());
        if (r.top() < monitor.top())
            r.moveTop(monitor.top());
    }
    return r;
}
