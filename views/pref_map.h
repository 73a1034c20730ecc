#pragma once
// The prefecture map: one prefecture on a map picture of its own, a dot for each of its
// strong-motion stations in the colour of the current monitor image and, beside each, a
// label with its name, its real-time intensity and, during an early warning, its estimated
// intensity. TPrefMapWork is the window-free engine and painter (one per window); the
// window shows Picture().
//
// Map folder: "PrefMaps.idx" (one "<sub-folder>,<shown name>" a line) and per sub-folder a
// "PrefMap.ini" whose first section holds Name, Code, MapCenterX, MapCenterY, MapZoom and
// Map (the PNG), and whose section SpotList holds the label positions the user chose.

#include "core/ini_file.h"
#include "core/records.h"
#include "monitor/station_list.h"

#include <QImage>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

enum TLabelPosition : uint8_t {
    lpRightBottom, lpBottom, lpLeftBottom, lpLeft, lpLeftTop, lpTop, lpRightTop, lpRight, lpNone
};

struct TSpotRec {
    int32_t Index = 0;
    QString name;
    int32_t X = 0, Y = 0;
    int32_t LabelX = 0, LabelY = 0;
    TLabelPosition LabelPos = lpRightBottom;
    uint8_t Scale = 255;
    QRgb Color = 0xFFFFFFFF;
    uint8_t ShindoScale = 255;
    QRgb ShindoColor = 0xFFFFFFFF;
    uint8_t EstShindoScale = 255;
    QRgb EstShindoColor = 0xFFFFFFFF;
};

struct TPrefIndexRec {
    QString Name;  // sub-folder
    QString Kanji; // shown name
};

// "PrefMaps.idx" of a map folder; empty when missing.
std::vector<TPrefIndexRec> ReadPrefMapIndex(const QString& mapFolder);

// The map's projection: x = Trunc((lon - CX) * Z * 0.709505 + W / 2),
// y = Trunc((M(lat) - M(CY)) * Z * -40.743664 + H / 2), M the Mercator ordinate; the centre
// and the position held to 1/10000 degree.
struct TPrefProjection {
    double CenterX = 0, CenterY = 0, Zoom = 1;
    int Width = 0, Height = 0;
    TPos LatLon2XY(double lon, double lat) const;
};

// The label's top-left corner for a dot at (x, y) and a label of w x h.
TPos LabelCorner(TLabelPosition pos, int x, int y, int w, int h);

class TPrefMapWork {
public:
    // The label text's grey level (FontColor of the settings).
    explicit TPrefMapWork(int fontGrey = 0) : m_textColor(qRgb(fontGrey, fontGrey, fontGrey)) {}
    ~TPrefMapWork(); // stores the label positions

    // Loads the map of a prefecture folder and places the stations of `stations` on it;
    // false (no map) when the ini file or the picture is missing. The label positions of the
    // previous map are stored first.
    bool ChangeMap(const QString& prefFolder, const TKyoshinList& stations);
    bool MapLoaded() const { return m_loaded; }
    int Code() const { return m_code; }
    const QString& PrefName() const { return m_prefName; }
    const TPrefProjection& Projection() const { return m_proj; }
    const std::vector<TSpotRec>& Spots() const { return m_spots; }

    // Takes the values of a station list (any order); sokuho: the main display's early-warning
    // mode. Ignored when empty or without a map.
    void Execute(TKyoshinList& list, bool sokuho);
    // Composes the picture: map with labels, values, dots and the time stamp.
    const QImage& Draw();
    const QImage& Picture() const { return m_work; }
    TDateTime KyoshinTime() const { return m_kyoshinTime; }

    // The label position of the station within 5 pixels of (x, y); lpNone when none.
    TLabelPosition GetLabelPos(int x, int y) const;
    // Moves the label of the station within 5 pixels of (x, y); false when there is none.
    bool SetLabelPos(int x, int y, TLabelPosition pos);
    // Writes the label positions into "PrefMap.ini" (also done on a map change and at the end).
    void StoreLabelPositions();

    void SetAntialiase(bool on) { m_antialiase = on; }

    int LabelWidth() const { return m_labelWidth; }
    int LabelHeight() const { return m_labelHeight; }

private:
    void MakeList(const TKyoshinList& stations);
    void DrawBack();
    TLabelPosition StoredLabelPos(int x, int y) const;

    QColor m_textColor;
    bool m_loaded = false;
    bool m_antialiase = false;
    QString m_folder;
    QString m_prefName;
    int m_code = -1;
    TPrefProjection m_proj;
    TMemIniFile m_ini;
    QImage m_picture; // the map as loaded
    QImage m_map;     // with label boxes and names
    QImage m_work;
    std::vector<TSpotRec> m_spots;
    TDateTime m_kyoshinTime = 0;
    bool m_sokuho = false;
    int m_labelWidth = 60, m_labelHeight = 24;
    int m_shindoX = 8, m_shindoLedX = 30, m_estShindoX = 37, m_estShindoLedX = 55, m_minusSpace = 5;
};
