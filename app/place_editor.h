#pragma once
// Choosing the user's place: by typing longitude and latitude, by choosing a prefecture and a
// municipality from the shipped tables, or by clicking on a map of Japan (its own window,
// with a view zoomed four times around the place). The area, its name and prefecture are
// found offline (core/place_finder.h); a point outside Japan is refused with a message.
// Used by the page "現在地" and the first-start window.

#include "core/globals.h"
#include "core/place_finder.h"
#include "settings/settings.h"

#include <QDialog>
#include <QImage>
#include <QWidget>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The map of Japan at magnification 1 (480 x 485) or 4 (a 480 x 485 part of the 1920 x 1940
// map around a point); a click picks the position under the mouse.
class TPlaceMap : public QWidget {
    Q_OBJECT
public:
    explicit TPlaceMap(QWidget* parent = nullptr);
    void SetMarker(std::optional<TGeoPoint> p);
    // Zoomed: the large map around the point.
    void SetZoom(bool zoomed, TGeoPoint around);
    bool Zoomed() const { return m_zoomed; }
    // The position at a point of this widget.
    TGeoPoint PositionAt(QPoint p) const;
    QPoint PointOf(TGeoPoint p) const;

signals:
    void Picked(double lon, double lat);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QImage m_small;
    QImage m_large;
    bool m_zoomed = false;
    QPoint m_origin; // top-left of the shown part on the large map
    std::optional<TGeoPoint> m_marker;
};

// "地図で選ぶ": the map window.
class TPlaceMapDialog : public QDialog {
    Q_OBJECT
public:
    TPlaceMapDialog(std::shared_ptr<const TPlaceFinder> finder, std::optional<TGeoPoint> start, QWidget* parent = nullptr);
    TPlaceMap* Map() const { return m_map; }
    QPushButton* ZoomButton() const { return m_zoom; }
    QLabel* Result() const { return m_result; }
    const std::optional<TPlaceInfo>& Chosen() const { return m_chosen; }
    // A point as if clicked on the map (the map's own clicks come here).
    void Pick(double lon, double lat);

private:
    std::shared_ptr<const TPlaceFinder> m_finder;
    TPlaceMap* m_map;
    QPushButton* m_zoom;
    QPushButton* m_ok;
    QLabel* m_result;
    std::optional<TPlaceInfo> m_chosen;
};

class TPlaceEditor : public QWidget {
    Q_OBJECT
public:
    explicit TPlaceEditor(QWidget* parent = nullptr);

    // Shows the stored place; when none is stored, the place in force (marked as not chosen).
    void Load(const TPlaceSettings& s, const TUserPlace& inForce);
    // The chosen place (when one was chosen or loaded), the amplification and "own".
    void Store(TPlaceSettings& s) const;

    // A point typed, clicked or chosen: true when it lies in Japan (then shown and emitted).
    bool SetPoint(double lon, double lat);
    // The typed longitude and latitude ("設定").
    bool TakeTypedPoint();
    // A municipality of the chosen prefecture (index in the second list).
    bool ChooseMunicipality(int index);
    const std::optional<TPlaceInfo>& Place() const { return m_place; }

    QLineEdit* LonEdit() const { return m_lon; }
    QLineEdit* LatEdit() const { return m_lat; }
    QPushButton* SetButton() const { return m_set; }
    QComboBox* Prefectures() const { return m_pref; }
    QComboBox* Municipalities() const { return m_muni; }
    QPushButton* MapButton() const { return m_mapButton; }
    QDoubleSpinBox* Amplification() const { return m_amp; }
    QCheckBox* Own() const { return m_own; }
    QLabel* Result() const { return m_result; }

    // The map window is modal; tests replace how it is run. Returns the chosen place.
    std::function<std::optional<TPlaceInfo>(TPlaceMapDialog&)> RunMapDialog;

signals:
    void Changed();

private:
    void Show(const TPlaceInfo& info);
    void ShowError(const QString& message);
    void FillMunicipalities();

    std::shared_ptr<const TPlaceFinder> m_finder;
    std::optional<TPlaceInfo> m_place;
    bool m_loading = false;
    QLineEdit* m_lon;
    QLineEdit* m_lat;
    QPushButton* m_set;
    QComboBox* m_pref;
    QComboBox* m_muni;
    QPushButton* m_mapButton;
    QDoubleSpinBox* m_amp;
    QCheckBox* m_own;
    QLabel* m_result;
};
