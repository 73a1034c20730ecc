#pragma once
// The rows of the estimated-intensity window and their rules, without a widget: merging the
// threads' lists, the ordering, the 1300 ms refresh, the "状態" column's seconds left and the
// verification gauge that compares the observed maxima with the estimates.

#include "analysis/est_pref_list.h"

#include <QRect>
#include <QString>
#include <optional>

class TEstShindoModel {
public:
    TEstShindoModel();

    // The rows in display order.
    const TPrefList& Rows() const { return m_rows; }
    int RowOf(int32_t code) const;

    // WM_USER+39: EstShindo of every row of the same code. True when a value changed.
    bool MergeEst(const TPrefList& list);
    // WM_USER+40: RealShindo, and MaxRealShindo raised to it.
    bool MergeReal(const TPrefList& list);
    // WM_USER+45: ArrivalTime and Distance.
    bool MergeArrival(const TPrefList& list);
    // AllClearNow's part: the three values of every row to 0.
    void ClearValues();

    // The 1300 ms timer: clears the rows once estimates stop being live, re-sorts when
    // something changed. True when the list was refreshed (FUpdateCount counted).
    bool Tick(bool estLive);
    void MarkDirty() { FLVDirty = true; }
    bool Dirty() const { return FLVDirty; }
    bool EewOn() const { return FEew_On; }
    // The window was hidden.
    void Hidden() { FEew_On = false; }
    int UpdateCount() const { return FUpdateCount; }

    // Sorts: EstShindo descending (100 and above count as 0), RealShindo the same, Code
    // ascending.
    void Sort();

    // The "状態" text of a row: seconds left to its arrival (N >= 1), "到達" once reached;
    // empty unless countDown, EstShindo > 19 and an arrival exists.
    static QString StateText(const TPrefRec& row, TDateTime now, bool countDown);
    // FResult: bits 1, 2, 4, 8 for the top four rows whose wave has arrived (as the state
    // column shows it).
    int CalcResult(TDateTime now, bool countDown);
    int Result() const { return FResult; }

    // The gauge value Q (mean of MaxRealShindo / EstShindo over the top four rows) when
    // FResult is 15, no clear is pending and each of them has an observed maximum; also
    // sets EstShindoRatio.
    std::optional<double> GaugeValue(bool clearPending) const;

private:
    TPrefList m_rows;
    bool FLVDirty = false;
    bool FEew_On = false;
    int FResult = 0;
    int FUpdateCount = 0;
};

// The gauge text and bar extent for a value Q: percent = trunc(Q × 100 + 0.0001) and
// H = trunc(Q × 50 + 0.0001).
int GaugePercent(double q);
int GaugeHeight(double q);

// Where the window goes beside the main display (frame rectangles): right of it (its left +
// frameWidth + 641) when that fits on the monitor, else left of it; as high as the main
// display; kept inside the monitor. With preferLeft the left side is tried first.
QRect PlaceBesideMain(const QRect& mainFrame, int width, int frameWidth, const QRect& monitor, bool preferLeft = false);
