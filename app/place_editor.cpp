/*
 * Three widgets share one TPlaceFinder. TPlaceMap draws the small or large shipped map and turns
 * clicks into longitude and latitude with the default calibration. TPlaceMapDialog looks up each
 * click and keeps the last place found. TPlaceEditor sends typed coordinates, a chosen
 * municipality or the dialog's result through SetPoint. Each successful lookup goes through Show,
 * which makes it the editor's place and fills the fields; Load and Store move it between the
 * widgets and TPlaceSettings, and m_loading keeps Load from emitting Changed.
 */
#include "app/place_editor.h"

#include "core/geodesy.h"
#include "settings/user_place.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Pixel sizes of the two maps; the large one is four times the small in each direction, matching
// magnification 4.
constexpr TPos kSmall{480, 485};
constexpr TPos kLarge{1920, 1940};
// The shipped maps are drawn at the default calibration.
const TMapCalibration kCalibration{};

// The result text: names, area code and coordinates to four decimals, plus a second line with the
// distance when the point lies off land and the nearest area is used.
QString Describe(const TPlaceInfo& info)
{
    QString text = QStringLiteral("%1 %2 (%3)  経度 %4  緯度 %5")
                       .arg(info.Prefecture, info.AreaName, info.AreaCode)
                       .arg(info.Lon, 0, 'f', 4)
                       .arg(info.Lat, 0, 'f', 4);
    if (!info.Inside)
        text += QStringLiteral("\n陸地から %1 km: 最寄りの地域を使います。").arg(info.DistanceKm, 0, 'f', 1);
    return text;
}

} // namespace

// ---- map ------------------------------------------------------------------------------

TPlaceMap::TPlaceMap(QWidget* parent) : QWidget(parent)
{
    // The widget has the size of the small map; the zoomed view shows a part of the large map of
    // the same size.
    setFixedSize(kSmall.X, kSmall.Y);
    setCursor(Qt::CrossCursor);
    m_small.load(ShippedDataPath(QStringLiteral("maps/Japan480Light.png")));
    m_large.load(ShippedDataPath(QStringLiteral("maps/Japan1920Light_K.png")));
}

void TPlaceMap::SetMarker(std::optional<TGeoPoint> p)
{
    m_marker = p;
    update();
}

void TPlaceMap::SetZoom(bool zoomed, TGeoPoint around)
{
    m_zoomed = zoomed;
    if (zoomed) {
        const TMapPointF c = ProjectToMap(around.Lon, around.Lat, kCalibration.X_Center.ToDouble(), kCalibration.Y_Center.ToDouble(),
                                          kCalibration.Zoom, 4, kLarge);
        // The shown part is centred on the point, then clamped to stay inside the large map: x in
        // 0..1440, y in 0..1455. A point at large-map pixel (100, 1900) gives origin (0, 1455).
        m_origin = QPoint(std::clamp(int(c.X) - kSmall.X / 2, 0, kLarge.X - kSmall.X), std::clamp(int(c.Y) - kSmall.Y / 2, 0, kLarge.Y - kSmall.Y));
    }
    update();
}

TGeoPoint TPlaceMap::PositionAt(QPoint p) const
{
    const int mag = m_zoomed ? 4 : 1;
    // In the zoomed view, the widget point is shifted by the origin into large-map pixels before
    // it is converted.
    const QPoint at = m_zoomed ? p + m_origin : p;
    // Adding 0.5 converts the pixel's centre rather than its corner.
    const TMapPointF ll = MapToLonLat(at.x() + 0.5, at.y() + 0.5, kCalibration.X_Center.ToDouble(), kCalibration.Y_Center.ToDouble(),
                                      kCalibration.Zoom, mag, m_zoomed ? kLarge : kSmall);
    return TGeoPoint{ll.X, ll.Y};
}

QPoint TPlaceMap::PointOf(TGeoPoint p) const
{
    const int mag = m_zoomed ? 4 : 1;
    const TMapPointF xy = ProjectToMap(p.Lon, p.Lat, kCalibration.X_Center.ToDouble(), kCalibration.Y_Center.ToDouble(), kCalibration.Zoom, mag,
                                       m_zoomed ? kLarge : kSmall);
    // Flooring gives the pixel that holds the projected point, which undoes PositionAt's
    // half-pixel offset.
    QPoint at(int(std::floor(xy.X)), int(std::floor(xy.Y)));
    return m_zoomed ? at - m_origin : at;
}

void TPlaceMap::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x20, 0x30, 0x50));
    if (m_zoomed)
        painter.drawImage(QPoint(0, 0), m_large, QRect(m_origin, QSize(kSmall.X, kSmall.Y)));
    else
        painter.drawImage(QPoint(0, 0), m_small);
    if (m_marker) {
        const QPoint c = PointOf(*m_marker);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 3));
        painter.drawEllipse(c, 6, 6);
        painter.setPen(QPen(QColor(0xe0, 0x20, 0x20), 2));
        painter.drawEllipse(c, 6, 6);
        painter.drawLine(c - QPoint(10, 0), c + QPoint(10, 0));
        painter.drawLine(c - QPoint(0, 10), c + QPoint(0, 10));
    }
}

void TPlaceMap::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Only the left button picks, and the click is converted with the current zoom.
    const TGeoPoint p = PositionAt(event->position().toPoint());
    emit Picked(p.Lon, p.Lat);
}

// ---- map window -----------------------------------------------------------------------

TPlaceMapDialog::TPlaceMapDialog(std::shared_ptr<const TPlaceFinder> finder, std::optional<TGeoPoint> start, QWidget* parent)
    : QDialog(parent), m_finder(std::move(finder)), m_map(new TPlaceMap(this))
{
    setWindowTitle(QStringLiteral("地図で現在地を選ぶ"));
    m_zoom = new QPushButton(QStringLiteral("拡大"), this);
    m_zoom->setCheckable(true);
    m_result = new QLabel(QStringLiteral("地図をクリックして現在地を選んでください。"), this);
    m_result->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setEnabled(false);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_map, &TPlaceMap::Picked, this, &TPlaceMapDialog::Pick);
    connect(m_zoom, &QPushButton::toggled, this, [this](bool on) {
        // Zooming centres on the chosen place, or on a fixed point when nothing has been chosen
        // yet.
        const TGeoPoint around = m_chosen ? TGeoPoint{m_chosen->Lon, m_chosen->Lat} : TGeoPoint{139.7, 35.7};
        m_map->SetZoom(on, around);
        m_zoom->setText(on ? QStringLiteral("全体") : QStringLiteral("拡大"));
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_map);
    auto* row = new QHBoxLayout();
    row->addWidget(m_result, 1);
    row->addWidget(m_zoom);
    layout->addLayout(row);
    layout->addWidget(buttons);
    if (start) {
        QString error;
        // A start point is looked up and marked, but OK stays disabled until the user picks a
        // point.
        m_chosen = m_finder ? m_finder->Find(start->Lon, start->Lat, &error) : std::nullopt;
        m_map->SetMarker(start);
    }
}

void TPlaceMapDialog::Pick(double lon, double lat)
{
    // The message starts as a general one, and that is what is shown when there is no finder.
    QString error = QStringLiteral("地域のデータを読めません。");
    const auto info = m_finder ? m_finder->Find(lon, lat, &error) : std::nullopt;
    // A failed lookup leaves the previous choice, marker and OK state as they were.
    if (!info) {
        m_result->setText(error);
        return;
    }
    m_chosen = info;
    m_map->SetMarker(TGeoPoint{lon, lat});
    m_result->setText(Describe(*info));
    m_ok->setEnabled(true);
}

// ---- editor ---------------------------------------------------------------------------

TPlaceEditor::TPlaceEditor(QWidget* parent) : QWidget(parent), m_finder(ShippedPlaceFinder())
{
    m_lon = new QLineEdit(this);
    m_lat = new QLineEdit(this);
    m_lon->setPlaceholderText(QStringLiteral("139.6917"));
    m_lat->setPlaceholderText(QStringLiteral("35.6894"));
    m_set = new QPushButton(QStringLiteral("設定"), this);
    m_pref = new QComboBox(this);
    m_muni = new QComboBox(this);
    m_mapButton = new QPushButton(QStringLiteral("地図で選ぶ..."), this);
    m_amp = new QDoubleSpinBox(this);
    m_amp->setRange(0.1, 5.0);
    m_amp->setSingleStep(0.1);
    m_amp->setDecimals(2);
    m_amp->setValue(1.0);
    m_own = new QCheckBox(QStringLiteral("この現在地を使う (地震速報クライアントの設定より優先)"), this);
    m_result = new QLabel(this);
    m_result->setWordWrap(true);

    m_pref->addItem(QStringLiteral("(都道府県)"));
    // Index 0 is a placeholder, so prefectures start at index 1.
    if (m_finder)
        m_pref->addItems(m_finder->Prefectures());
    m_muni->setEnabled(false);

    auto* coords = new QHBoxLayout();
    coords->addWidget(new QLabel(QStringLiteral("経度"), this));
    coords->addWidget(m_lon);
    coords->addWidget(new QLabel(QStringLiteral("緯度"), this));
    coords->addWidget(m_lat);
    coords->addWidget(m_set);
    auto* names = new QHBoxLayout();
    names->addWidget(m_pref);
    names->addWidget(m_muni, 1);
    auto* form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(QStringLiteral("座標"), coords);
    form->addRow(QStringLiteral("市区町村"), names);
    form->addRow(QString(), m_mapButton);
    form->addRow(QStringLiteral("地域"), m_result);
    form->addRow(QStringLiteral("地盤増幅率"), m_amp);
    form->addRow(QString(), new QLabel(QStringLiteral("平均的な地盤 = 1.0 (軟らかい地盤ほど大きく)"), this));
    form->addRow(QString(), m_own);

    connect(m_set, &QPushButton::clicked, this, &TPlaceEditor::TakeTypedPoint);
    connect(m_lat, &QLineEdit::returnPressed, this, &TPlaceEditor::TakeTypedPoint);
    connect(m_pref, &QComboBox::currentIndexChanged, this, &TPlaceEditor::FillMunicipalities);
    connect(m_muni, &QComboBox::activated, this, &TPlaceEditor::ChooseMunicipality);
    // m_loading keeps Load's own setValue and setChecked calls from reporting a change.
    connect(m_amp, &QDoubleSpinBox::valueChanged, this, [this] {
        if (!m_loading)
            emit Changed();
    });
    connect(m_own, &QCheckBox::toggled, this, [this] {
        if (!m_loading)
            emit Changed();
    });
    // Default runner: the modal result, or nothing when the window is cancelled.
    RunMapDialog = [](TPlaceMapDialog& d) { return d.exec() == QDialog::Accepted ? d.Chosen() : std::nullopt; };
    connect(m_mapButton, &QPushButton::clicked, this, [this] {
        std::optional<TGeoPoint> start;
        // The map opens on the current place when there is one.
        if (m_place)
            start = TGeoPoint{m_place->Lon, m_place->Lat};
        TPlaceMapDialog dialog(m_finder, start, this);
        if (const auto chosen = RunMapDialog(dialog))
            SetPoint(chosen->Lon, chosen->Lat);
    });
    if (!m_finder)
        ShowError(QStringLiteral("地域のデータ (AreaPolygons.geojson) を読めません。"));
}

void TPlaceEditor::Load(const TPlaceSettings& s, const TUserPlace& inForce)
{
    m_loading = true;
    m_amp->setValue(s.Amplification);
    m_own->setChecked(s.Own);
    // Both stored coordinates must parse; if either fails, the place in force is used instead.
    const auto lon = Currency::Parse(s.Longitude), lat = Currency::Parse(s.Latitude);
    const double x = lon && lat ? lon->ToDouble() : inForce.Pos.Lng.ToDouble();
    const double y = lon && lat ? lat->ToDouble() : inForce.Pos.Lat.ToDouble();
    // Cleared first, so a failed lookup leaves no old place for Store to write.
    m_place.reset();
    QString error;
    if (const auto info = m_finder ? m_finder->Find(x, y, &error) : std::nullopt)
        Show(*info);
    else
        m_result->setText(QStringLiteral("未設定"));
    m_loading = false;
}

void TPlaceEditor::Store(TPlaceSettings& s) const
{
    s.Amplification = m_amp->value();
    if (m_place) {
        const bool own = m_own->isChecked();
        // Own is read before StorePlace and written after it, so the check box decides it whatever
        // StorePlace leaves in the settings.
        StorePlace(s, *m_place);
        s.Own = own;
    } else {
        s.Own = m_own->isChecked();
    }
}

bool TPlaceEditor::SetPoint(double lon, double lat)
{
    QString error = QStringLiteral("地域のデータを読めません。");
    const auto info = m_finder ? m_finder->Find(lon, lat, &error) : std::nullopt;
    if (!info) {
        ShowError(error);
        return false;
    }
    Show(*info);
    {
        // Blocked so that the toggled handler does not emit Changed; the single emit below covers
        // both the place and the check box.
        const QSignalBlocker block(m_own);
        m_own->setChecked(true); // a place the user chose is their own
    }
    emit Changed();
    return true;
}

bool TPlaceEditor::TakeTypedPoint()
{
    bool okLon = false, okLat = false;
    // Both fields must parse as plain numbers, so an empty field fails.
    const double lon = m_lon->text().trimmed().toDouble(&okLon);
    const double lat = m_lat->text().trimmed().toDouble(&okLat);
    if (!okLon || !okLat) {
        ShowError(QStringLiteral("経度と緯度を数値 (度) で入力してください。例: 139.6917, 35.6894"));
        return false;
    }
    return SetPoint(lon, lat);
}

void TPlaceEditor::FillMunicipalities()
{
    m_muni->clear();
    // Index 0 is the placeholder, and choosing it leaves the list empty and disabled.
    const QString pref = m_pref->currentIndex() > 0 ? m_pref->currentText() : QString();
    m_muni->setEnabled(!pref.isEmpty() && m_finder);
    if (pref.isEmpty() || !m_finder)
        return;
    for (const TMunicipality& m : m_finder->Municipalities(pref))
        m_muni->addItem(m.Name, m.AreaCode);
    // No item is preselected, so nothing looks chosen before the user picks one.
    m_muni->setCurrentIndex(-1);
}

bool TPlaceEditor::ChooseMunicipality(int index)
{
    // With no finder, or with an index outside the list, nothing is picked.
    if (!m_finder || index < 0 || index >= m_muni->count())
        return false;
    const auto point = m_finder->AreaPoint(m_muni->itemData(index).toString());
    // The area's point goes through SetPoint, so a municipality is handled like a typed point. The
    // result is false if the area has no point or its lookup fails.
    return point && SetPoint(point->Lon, point->Lat);
}

void TPlaceEditor::Show(const TPlaceInfo& info)
{
    m_place = info;
    // The fields are rewritten from the found place to four decimals, replacing the text that was
    // typed.
    m_lon->setText(QString::number(info.Lon, 'f', 4));
    m_lat->setText(QString::number(info.Lat, 'f', 4));
    // Clearing the style sheet undoes ShowError's colour.
    m_result->setStyleSheet(QString());
    m_result->setText(Describe(info));
}

void TPlaceEditor::ShowError(const QString& message)
{
    // The current place is kept; only the label changes.
    m_result->setStyleSheet(QStringLiteral("color: #c00000;"));
    m_result->setText(message);
}
