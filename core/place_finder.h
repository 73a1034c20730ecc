#pragma once
// Where a point of Japan lies, found offline from the shipped data: the earthquake-information
// area (AreaPolygons.geojson: the polygon that holds the point, or the nearest one for a
// coast or sea point), its name and prefecture, and the prefecture-region code
// (AreaCode.txt). Also the prefecture and municipality lists (Prefecture.csv,
// Municipality.csv) from which a user chooses a place by name.
//
// A point farther than kMaxOffshoreKm from every area is outside Japan and is refused.

#include "core/geo_shapes.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

struct TPlaceInfo {
    double Lon = 0;
    double Lat = 0;
    QString AreaCode;   // three digits, e.g. "350"
    QString AreaName;   // e.g. "東京都２３区"
    QString Prefecture; // e.g. "東京都"
    int PrefCode = 0;   // prefecture-region code (AreaCode.txt)
    bool Inside = false;   // the point lies inside the area's polygon
    double DistanceKm = 0; // from the area's edge when not inside
};

struct TMunicipality {
    QString Name;     // without the prefecture, e.g. "千代田区"
    QString AreaCode;
};

class TPlaceFinder {
public:
    static constexpr double kMaxOffshoreKm = 50.0;

    // Reads the four files from a folder (the shipped data folder). False with the reason in
    // *error when a file is missing or holds nothing usable.
    bool Load(const QString& folder, QString* error);

    // The area of a point; none, with a message for the user in *error, for a point outside
    // Japan or a coordinate out of range.
    std::optional<TPlaceInfo> Find(double lon, double lat, QString* error) const;

    // The 47 prefectures in their code order.
    const QStringList& Prefectures() const { return m_prefectures; }
    // The municipalities of a prefecture in the table's order (empty for an unknown name).
    std::vector<TMunicipality> Municipalities(const QString& prefecture) const;
    // A point inside an area (near the middle of its largest polygon), for a place chosen by
    // name; none for an unknown code.
    std::optional<TGeoPoint> AreaPoint(const QString& areaCode) const;
    QString AreaName(const QString& areaCode) const;
    QString PrefectureOfArea(const QString& areaCode) const;

private:
    struct TArea {
        QString Code;
        QString Name;
        std::vector<const TGeoFeature*> Features;
    };
    std::vector<TGeoFeature> m_features; // Id = the numeric area code (0: an uncoded islet)
    QStringList m_prefectures;
    std::vector<std::pair<QString, TMunicipality>> m_municipalities; // prefecture, municipality
    QHash<QString, QString> m_areaPrefecture;
    QHash<QString, int> m_prefCodes;
    QHash<QString, QString> m_areaNames;
};

// The finder over the shipped data, loaded once on first use (any thread); none when the
// shipped files cannot be read (logged once as "TPlaceFinder").
std::shared_ptr<const TPlaceFinder> ShippedPlaceFinder();
