#pragma once
// The painter of the main display's map area, free of widgets: a base layer (the map window,
// the stations of the last station list, the kind caption and time, the colour legend),
// redrawn only when a station list arrives or the view changes, and a frame composed five
// times a second from it and the moving parts (place marker, intensity overlay, wave circles
// and epicentre marks, corner indicator, view-switch button, playback icons). The window
// only copies the finished frame to the screen; seismora-cli writes it to PNG files.

#include "core/records.h"
#include "display/shindo_overlay.h"
#include "display/sim_map.h"
#include "monitor/station_list.h"

#include <QColor>
#include <QImage>
#include <QSize>
#include <functional>
#include <optional>
#include <vector>

// Size of the map area (the visible window onto the 480 x 485 map).
inline constexpr QSize kMapAreaSize{300, 340};

// Caption of a strong-motion image kind, drawn on the base layer.
QString KyoshinKindName(TKyoshinKind kind);

// Orders a station list for the base layer so that higher values are painted last:
// ascending Scale (or NRScale with noise reduction), no reading counting as -1, ties by
// descending Name (case-insensitive).
void SortForBaseLayer(TKyoshinList& list, bool noiseReduction);

struct TBaseLayerOptions {
    int Map = 0;                 // map selector: 0 light, 1 dark, 2 blue
    bool AlternateView = false;
    bool DrawLargePoint = true;  // "強震観測点拡大表示"
    int LargePoint = 30;         // its threshold, 10..90
    int SpotSize = 0;            // 0 "小", 1 "中", 2 "大"
    bool NotBlueSpot = false;    // "青色の観測点は描画しない"
    bool HideCPInfo = false;     // "現在地の強震モニタ情報を非表示にする"
    bool SmoothFont = false;
};

// What the frame shows of one earthquake at the frame's moment (in the controller's order).
struct TEventMarks {
    TPos EpiCenterPx;        // map pixel; X = 0: unknown
    int PRadius = 0;         // pixels
    int SRadius = 0;
    bool PArrived = false;   // the P wave has reached the user's place
    bool SArrived = false;
    bool Canceled = false;
    bool DrawCircles = false;  // circles are due (a report with S-wave time, wave started)
};

struct TFrameInput {
    int AnimeCount = 0;                  // 0..15
    bool ControllerExists = false;
    bool ControllerPopup = false;        // the controller has popped the display up
    std::vector<TEventMarks> Events;
    TPosReal Place;                      // the user's place (0: not set)
    bool HideCPInfo = false;
    int EpicenterMark = 1;               // 0 only at sea, 1 blinking on land, 2 always
    int CircleBlendValue = 64;           // 0..127
    bool CircleTransparent = false;      // outlines only once the wave has arrived
    bool HistoryMode = false;
    TPos HistoryEpiCenter;               // map pixel; X = 0: none
    std::optional<int> ShakingDistanceKm; // detected shaking and its distance
    std::optional<QColor> Indicator;     // corner triangle, when a controller exists or shaking is detected
    bool DragButtonVisible = false;
    bool AlternateView = false;
    bool Kyoshin = false;                // the strong-motion display runs
    double PlaybackOffset = 0;           // seconds the time slider is rewound
    const TShindo* Overlay = nullptr;    // drawn when given (fetch thread B and overlay enabled)
    TShindoDrawContext OverlayContext;
    std::function<void(QImage&)> Marquee; // the shaking banner, drawn when set
};

class TFrameComposer {
public:
    // Loads the pictures (map, land mask, epicentre mark, legends, play icon) and draws the
    // base layer without stations. userFolder: where the user's own pictures are.
    explicit TFrameComposer(QSize size = kMapAreaSize, const QString& userFolder = QString());

    TSimMap& Map() { return FMap; }
    const TSimMap& Map() const { return FMap; }
    QSize Size() const { return FBase.size(); }
    void SetViews(const TMapViewSettings& views) { FViews = views; }
    const TMapViewSettings& Views() const { return FViews; }

    // The strong-motion image kind shown (chooses the legends).
    void SetKind(TKyoshinKind kind);
    TKyoshinKind Kind() const { return FKind; }

    // Redraws the base layer; list: a station list sorted by SortForBaseLayer, or none.
    void DrawBase(const TKyoshinList* list, const TBaseLayerOptions& options);
    bool BaseReady() const { return FBaseOk; }
    // True once a base layer with stations was drawn (cleared by the owner when it hides).
    bool BaseWithStations() const { return FBaseWithStations; }
    void ClearBaseWithStations() { FBaseWithStations = false; }
    // The kind and image time of the last station list drawn into the base layer (acmap_s_C:
    // the detector's noise-reduced list); time 0 before the first.
    TKyoshinKind BaseListKind() const { return FBaseListKind; }
    TDateTime BaseListTime() const { return FBaseListTime; }

    // Composes one frame; false (and the last frame kept) when no base layer exists.
    // epicentreDrawn tells whether an epicentre mark was drawn (a pending capture waits for it).
    bool Compose(const TFrameInput& input, bool* epicentreDrawn = nullptr);
    // The map alone in the main view, as the finished frame.
    void DrawMapOnly(int map);

    // The last finished frame (what the screen shows) and the base layer.
    const QImage& Frame() const { return FRepaint; }
    const QImage& Base() const { return FBase; }
    // Window pixel of a map pixel, with the offsets of the last drawn map window.
    QPoint ToWindow(TPos mapPx) const { return QPoint(mapPx.X - FMap.Offset_X, mapPx.Y - FMap.Offset_Y); }
    // Map pixel of a position at magnification 1.
    TPos MapPixel(TPosReal pos) const;
    // True when the land mask says sea at the map pixel (marks there are always drawn).
    bool CanDrawCP(TPos mapPx) const;
    const QImage& EpiCenterImage() const { return FEpiCenterImage; }

    // The view-switch button: true when window pixel p on the button is its orange triangle.
    bool IsDragButtonOrange(QPoint p, bool alternateView) const;
    // The view for an event: true when the alternate view is to be shown for the epicentre
    // and the user's place (both must lie in a view for it to be chosen).
    bool ChooseAlternateView(TPosReal epicentre, TPosReal place, bool alternateNow) const;

private:
    void DrawStations(QImage& base, const TKyoshinList& list, const TBaseLayerOptions& o);
    void DrawLegend(QImage& base, const TBaseLayerOptions& o);
    void DrawCircles(QImage& frame, const TEventMarks& e, const TFrameInput& in);
    void DrawPlaceMarker(QImage& frame, const TFrameInput& in);
    void DrawPlayIcons(QImage& frame, const TFrameInput& in);
    void DrawMark(QImage& frame, TPos mapPx);
    const QImage& DragButton(bool alternateView);

    TSimMap FMap;
    QString FUserFolder;
    TMapViewSettings FViews;
    TKyoshinKind FKind = acmap_s;
    QImage FBase;    // base layer (the map's destination picture)
    QImage FFrame;   // the frame being composed
    QImage FRepaint; // the last finished frame
    QImage FTimeBox, FDragMain, FDragAlt;
    QImage FLandMask, FEpiCenterImage, FPlayIcon;
    TScaleLegends FLegends;
    bool FBaseOk = false;
    bool FBaseWithStations = false;
    TKyoshinKind FBaseListKind = acmap_s;
    TDateTime FBaseListTime = 0;
    int FPlayIconCount = 0;
    int FLastAnimeCount = -1;
};
