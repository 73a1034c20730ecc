/*
 * Gives code that follows events a distinct TEQView per integer without building any reports. ID,
 * EQIndex and EventKey all come from m_index, and LastRec hands out a reference to a
 * default-constructed record owned by the object, so that reference is valid only while the fake
 * lives.
 */
#pragma once
// An event for the suites of what follows events (voices, the motion-capture link): it has only
// an index and an identifier; every other answer is empty.

#include "warning/eq_view.h"

#include <QString>

namespace testsupport {

class TFakeEvent : public TEQView {
public:
    explicit TFakeEvent(int index) : m_index(index) {}
    // The index is appended to a fixed 13-character prefix. Index 3 gives "20261213120003", while
    // index 12 gives a 15-character text.
    QString ID() const override { return QStringLiteral("2026121312000%1").arg(m_index); }
    int EQIndex() const override { return m_index; }
    // Shifted by one, so index 0 gives key 1 and index 5 gives key 6.
    quint64 EventKey() const override { return quint64(m_index) + 1; }
    TDateTime CreatedTime() const override { return 0; }
    bool IsKunren() const override { return false; }
    int RowCount() const override { return 0; }
    const TSokuhoRec* Row(int) const override { return nullptr; }
    int RowImageIndex(int) const override { return -1; }
    const TSokuhoRec& LastRec() const override { return m_rec; }
    bool HasReport() const override { return false; }
    QString EpiCenterName() const override { return {}; }
    QString EpiCenterCode() const override { return {}; }
    QString MaxShindo() const override { return {}; }
    TECType LastECType() const override { return ectNone; }
    TPos EpiCenterPx() const override { return {}; }
    TPos CurrentPlacePx() const override { return {}; }
    TDateTime PWaveReachTime() const override { return 0; }
    TDateTime SWaveReachTime() const override { return 0; }
    int PWaveRadius(TDateTime) const override { return 0; }
    int SWaveRadius(TDateTime) const override { return 0; }
    bool DrawCircles(TDateTime) const override { return false; }
    bool SWaveReached() const override { return false; }
    Currency Shindo() const override { return {}; }
    bool AbnormalCalcResult() const override { return false; }
    bool Alarmed() const override { return false; }
    bool Canceled() const override { return false; }
    bool Last() const override { return false; }
    bool CanFree() const override { return false; }
    int CloseCount() const override { return 0; }
    // Unlike the other empty answers, this names a concrete close mode.
    TEqCloseMode CloseMode() const override { return TEqCloseMode::AfterSokuho; }
    QString CloseCountText() const override { return {}; }
    int LastHoCount() const override { return 0; }
    // The only flag that answers true.
    bool CountDownStarted() const override { return true; }
    bool CountDownStoppedByUser() const override { return false; }
    QString AccuracyText() const override { return {}; }

private:
    int m_index;
    TSokuhoRec m_rec;
};

} // namespace testsupport
