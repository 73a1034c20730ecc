/*
 * Converts longitude and latitude to map pixels and back, measures distances on the ellipsoid, and
 * keeps the user's place usable. ProjectToMap and MapToLonLat are inverses: longitude maps
 * linearly to x and latitude maps through the Mercator function to y, both measured about the
 * centre, which lands at the middle of the map. The pixel functions round ProjectToMap through
 * Project and turn any failure into {-1, 0}. CheckCurrentPlace and NearestKansokuten read the
 * place through UserPlace().
 */
#include "core/geodesy.h"

#include "core/area_list.h"
#include "core/globals.h"
#include "core/log.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace {
constexpr double kDegToRad = 0.0174532925;

double MercatorY(double latDeg)
{
    return std::asinh(std::tan(latDeg * kDegToRad));
}
} // namespace

TMapPointF ProjectToMap(double lon, double lat, double centerLon, double centerLat, double zoom, int mag, TPos mapSize)
{
    // The y factor is negative, so more northern latitudes get smaller y, matching a screen whose
    // y grows downward.
    return TMapPointF{(lon - centerLon) * zoom * 0.709505 * mag + mapSize.X / 2.0,
                      (MercatorY(lat) - MercatorY(centerLat)) * mag * zoom * (-40.743664) + mapSize.Y / 2.0};
}

TMapPointF MapToLonLat(double x, double y, double centerLon, double centerLat, double zoom, int mag, TPos mapSize)
{
    const double lon = (x - mapSize.X / 2.0) / (zoom * 0.709505 * mag) + centerLon;
    const double merc = (y - mapSize.Y / 2.0) / (mag * zoom * (-40.743664)) + MercatorY(centerLat);
    // atan(sinh) undoes the asinh(tan) of MercatorY and gives the latitude back in degrees.
    return TMapPointF{lon, std::atan(std::sinh(merc)) / kDegToRad};
}

namespace {
TPos Project(double lon, double lat, double centerLon, double centerLat, double zoom, int mag, TPos mapSize)
{
    const TMapPointF p = ProjectToMap(lon, lat, centerLon, centerLat, zoom, mag, mapSize);
    const double x = p.X, y = p.Y;
    // The limit keeps the value inside int32_t before the cast; a NaN, an infinite value or a
    // point too far away throws instead, and the callers log it.
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 2e9 || std::fabs(y) > 2e9)
        throw std::range_error("position out of range");
    // std::nearbyint rounds halves to even in the default rounding mode.
    return TPos{int32_t(std::nearbyint(x)), int32_t(std::nearbyint(y))};
}
} // namespace

TPos LatLon2MapCord(int mag, TPos mapSize, Currency lon, Currency lat)
{
    TPos result{-1, 0};
    // A magnification out of range returns the sentinel without reading the calibration.
    if (mag < 1 || mag > 4)
        return result;
    try {
        const TMapCalibration c = MapCalibration();
        result = Project(lon.ToDouble(), lat.ToDouble(), c.X_Center.ToDouble(), c.Y_Center.ToDouble(), c.Zoom, mag, mapSize);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("LatLon2MapCord"), QString::fromStdString(e.what()));
        result = TPos{-1, 0};
    }
    return result;
}

TPos Pos2MapCord(TPosReal center, TPos mapSize, TPosReal lonLat, double zoom)
{
    // If Project throws, the assignment never happens, so result keeps {-1, 0}.
    TPos result{-1, 0};
    try {
        result = Project(lonLat.Lng.ToDouble(), lonLat.Lat.ToDouble(), center.Lng.ToDouble(), center.Lat.ToDouble(), zoom, 1, mapSize);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Pos2MapCord"), QString::fromStdString(e.what()));
    }
    return result;
}

double GetHubenyDistance(double lon1, double lat1, double lon2, double lat2)
{
    const double phi1 = lat1 * M_PI / 180.0, phi2 = lat2 * M_PI / 180.0;
    const double lam1 = lon1 * M_PI / 180.0, lam2 = lon2 * M_PI / 180.0;
    const double dPhi = phi1 - phi2, dLam = lam1 - lam2;
    const double mu = (phi1 + phi2) / 2.0;
    const double w = std::sqrt(1.0 - 0.006674 * std::sin(mu) * std::sin(mu));
    const double m = 6334834.0 / (w * w * w);
    const double n = 6377397.0 / w;
    const double d = std::sqrt((m * dPhi) * (m * dPhi) + (n * std::cos(mu) * dLam) * (n * std::cos(mu) * dLam)) / 1000.0;
    // A non-finite result is logged and reported as 0 km, the same value that two equal points
    // give.
    if (!std::isfinite(d)) {
        LogError(QStringLiteral("GetHubenyDistance"), QStringLiteral("invalid position"));
        return 0;
    }
    return d;
}

double GetHubenyDistance(Currency lon1, Currency lat1, Currency lon2, Currency lat2)
{
    return GetHubenyDistance(lon1.ToDouble(), lat1.ToDouble(), lon2.ToDouble(), lat2.ToDouble());
}

namespace {
// The default place: Tokyo, area "350" (東京都２３区).
constexpr int64_t kDefaultLng = 1396917, kDefaultLat = 356894;

void SetDefaultPlace()
{
    TUserPlace place;
    place.Pos = TPosReal{Currency::FromRaw(kDefaultLng), Currency::FromRaw(kDefaultLat)};
    place.AreaCode = QStringLiteral("350");
    place.PrefCode = GetPrefCode(place.AreaCode);
    SetUserPlace(place);
}

template <typename List, typename Get>
bool SortByDistance(List& list, Get get)
{
    try {
        const TUserPlace place = UserPlace();
        // A zero raw coordinate counts as an unset place, and then no distances are written.
        if (list.empty() || place.Pos.Lng.Raw() == 0 || place.Pos.Lat.Raw() == 0)
            return false;
        for (auto& item : list) {
            TKyoshinRec& rec = get(item);
            rec.Distance = GetHubenyDistance(rec.LonLat.Lng, rec.LonLat.Lat, place.Pos.Lng, place.Pos.Lat);
        }
        // std::sort is not stable, so stations at equal distance may come out in any order.
        std::sort(list.begin(), list.end(), [&](auto& a, auto& b) { return get(a).Distance < get(b).Distance; });
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("NearestKansokuten"), QString::fromStdString(e.what()));
        return false;
    }
}
} // namespace

void CheckCurrentPlace()
{
    try {
        const TUserPlace place = UserPlace();
        if (place.Pos.Lng.Raw() == 0 || place.Pos.Lat.Raw() == 0) {
            SetDefaultPlace();
            return;
        }
        // A place within 2000 km of the fixed reference point is kept; a place farther away is
        // replaced by the default place.
        const double km = GetHubenyDistance(Currency::FromRaw(1397000), Currency::FromRaw(356000), place.Pos.Lng, place.Pos.Lat);
        if (km <= 2000.0)
            return;
        SetDefaultPlace();
        LogError(QStringLiteral("現在地異常"));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("CheckCurrentPlace"), QString::fromStdString(e.what()));
    }
}

bool NearestKansokuten(std::vector<TKyoshinRec>& list)
{
    // Both overloads share one sort and differ only in the getter; the pointer list is reordered
    // while the records themselves stay where they are.
    return SortByDistance(list, [](TKyoshinRec& r) -> TKyoshinRec& { return r; });
}

bool NearestKansokuten(std::vector<TKyoshinRec*>& list)
{
    return SortByDistance(list, [](TKyoshinRec* r) -> TKyoshinRec& { return *r; });
}
