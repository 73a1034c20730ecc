#pragma once
// The intensity overlay of the main display: two translucent boxes over the map, the eight
// stations with the highest real-time intensity (or, during an early-warning event, the
// highest values seen since it began) and the two stations nearest to the user's place.
// Fed with the surface real-time intensity lists; used on the GUI thread only.

#include "core/records.h"
#include "monitor/station_list.h"

#include <QImage>
#include <array>
#include <cstdint>
#include <optional>

// Orders a real-time intensity list for the overlay: descending Scale (no reading counts as
// -1), ties by descending Name.
void SortForShindoOverlay(TKyoshinList& list);

// Top-row intensity x 10000 of the last drawn overlay (read by the add-on feed on any thread).
int64_t ShindoTopValue();

struct TShindoDrawContext {
    bool AlternateView = false;
    bool HideCurrentPlaceInfo = false; // "現在地の強震モニタ情報を非表示にする"
    bool PlaceShaking = false;         // the user's place is shaking: orange title
    bool SmoothFont = false;
    // The two stations nearest to the user's place, as the intensity fetcher keeps them.
    std::array<std::optional<TKyoshinRec>, 2> Nearest;
};

class TShindo {
public:
    static constexpr int kRows = 8;
    static constexpr int kBoxWidth = 130;  // both boxes; the legend is placed left of it
    static constexpr int kRankingHeight = 150;
    static constexpr int kNearestHeight = 52;

    TShindo();

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v);
    bool Ranking() const { return FRanking; }
    void SetRanking(bool v);
    void StopDraw() { FCanDraw = false; }
    bool CanDraw() const { return FCanDraw; }

    // A sorted real-time intensity list (SortForShindoOverlay) of at least eight stations;
    // eventRunning: a real or training early-warning event is in progress. The list stays the
    // caller's.
    void SetList(const TKyoshinList& list, bool eventRunning);
    // Draws both boxes into the frame.
    void DrawShindo(QImage& frame, const TShindoDrawContext& ctx) const;

    // The rows as held (the first eight are drawn).
    const std::vector<TKyoshinRec>& Rows() const { return FList; }
    // Top-left corners of the two boxes in a frame of the given size.
    static QPoint RankingBoxPos(QSize frame, bool alternateView);
    static QPoint NearestBoxPos(QSize frame, bool alternateView);
    // The title text of the ranking box.
    QString Title() const;

private:
    std::vector<TKyoshinRec> FList;
    bool FEnabled = false;
    bool FRanking = false;
    bool FFirst = true;
    bool FCanDraw = false;
    // One box drawn onto a transparent picture; blitted from a cache while nothing changed.
    QImage RenderBox(const QImage& background, const QString& title, const QColor& colour, bool withTitle,
                     const std::vector<const TKyoshinRec*>& rows) const;

    QImage ShindoBMP;
    QImage CurShindoBMP;
    uint64_t m_version = 0; // changes with every change of the rows or modes
    mutable QImage m_rankingCache, m_nearestCache;
    mutable QString m_rankingKey, m_nearestKey;
};
