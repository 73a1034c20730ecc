#pragma once
// The detail map: a 200 x 200 view of the magnified map (four times the main display's
// 480 x 485 map), a coloured dot for every station of the current monitor image. The
// origin is held in main-map pixels (FOrgPos, X 0..430, Y 0..435); the magnified map's
// corner is four times it. The large view stretches the central 100 x 100 to 200 x 200.
// TDetailMapWork is the window-free engine and painter; the windows show Picture().

#include "core/records.h"
#include "monitor/station_list.h"

#include <QImage>
#include <QString>
#include <memory>
#include <vector>

// The registered positions used when the settings hold none.
std::vector<TRegRec> DefaultRegList();

// Whether a position may be registered under a name (trimmed by the caller): not when an
// entry has the same origin, nor when the name is empty or already registered (case-sensitive).
enum class TRegCheck { Ok, SamePosition, SameName };
TRegCheck CheckRegEntry(const std::vector<TRegRec>& list, TPos origin, const QString& name);

class TDetailMapWork {
public:
    static constexpr int kSize = 200;
    static constexpr int kMaxX = 430;
    static constexpr int kMaxY = 435;

    // background: the 1920 x 1940 magnified map (shared by all windows).
    explicit TDetailMapWork(std::shared_ptr<const QImage> background, TPos origin = {283, 219});

    // The shipped magnified map ("Japan1920Light_K.png" or the dark one); a null picture when missing.
    static std::shared_ptr<const QImage> LoadBackground(bool dark);

    void SetOrgPos(TPos value); // limited to the map
    TPos OrgPos() const { return m_orgPos; }
    TPos DispPos() const { return m_pos; }
    // The arrow keys: 2 main-map pixels (8 magnified) on one axis.
    void Move(int dx, int dy) { SetOrgPos({m_orgPos.X + 2 * dx, m_orgPos.Y + 2 * dy}); }
    // Snaps to the prefecture centre nearest to (x, y) in main-map pixels; false (nothing
    // changes) when the point lies outside -299..699.
    bool SnapToPrefecture(const std::vector<TPrefCenter>& centres, int x, int y);

    void SetLarge(bool large) { m_large = large; }
    bool Large() const { return m_large; }
    void SetShowNames(bool on) { m_showNames = on; }
    bool ShowNames() const { return m_showNames; }
    // A sub-window's engine draws a list in the order the main window's left it and never
    // labels the strongest station.
    void SetMain(bool main) { m_main = main; }

    // Draws a list: sorts it (weakest first, so the strongest dot is on top; the main
    // window's engine only), copies the map and draws the dots of the stations in view.
    // nr: the "NR" option.
    const QImage& Draw(TKyoshinList& list, bool nr = false);
    // The map alone (no list for a while).
    const QImage& DrawMapOnly();
    const QImage& Picture() const { return m_work; }

    // The strongest station of the last list within the view.
    uint8_t HighestScale() const { return m_highestScale; }
    const QString& HighestName() const { return m_highestName; }
    TPos HighestPos() const { return m_highestPos; }

    // Whether a station is in the view, and its dot centre in the picture.
    bool InView(const TKyoshinRec& rec) const;
    TPos DotCentre(const TKyoshinRec& rec) const;

private:
    void CopyMap();

    std::shared_ptr<const QImage> m_background;
    TPos m_orgPos;
    TPos m_pos;
    bool m_large = false;
    bool m_showNames = false;
    bool m_main = true;
    QImage m_work;
    uint8_t m_highestScale = 0;
    QString m_highestName;
    TPos m_highestPos;
};
