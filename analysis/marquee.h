#pragma once
// The shaking banner: an orange tab "地震検出" and, beside it, the prefecture areas of the
// detection episode with their peak acceleration, one after another, each shown still for
// 17 ticks and then scrolled out to the left 30 pixels a tick while the next comes in. The
// main display copies it onto its strong-motion picture on every display tick while an
// episode is open and no report is shown.

#include "analysis/km_state.h"

#include <QImage>
#include <QRect>
#include <QString>

class TMarquee {
public:
    TMarquee(QRect square, const QString& title, bool smoothFont = false);

    // Advances one tick with the items given and copies the banner to the top-left corner of
    // target; with no items nothing happens.
    void Repaint(const TKMPrefList& items, QImage& target);
    const QImage& Banner() const { return FBitmap; }
    int CurrentItem() const { return FCurrentItem; }
    int CurrentOffset() const { return FCurrentOffset; }

    static constexpr int TabWidth = 70;
    static constexpr int TextStart = 74;

private:
    void DrawNow(const TKMPrefList& items);
    void ClearText();

    QString FTitle;
    QImage FBitmap;
    QRect FSquare;
    int FTextStartPos = TextStart;
    int FWaitCount = 0;
    int FCurrentItem = 0;
    int FCurrentOffset = 0;
    int FRecCount = 0;
    int FSavedCount = 0;
};
