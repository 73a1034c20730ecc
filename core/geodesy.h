#pragma once
// Placing positions on the map of Japan and measuring distances on the earth.

#include "core/records.h"

#include <vector>

// The projection before rounding: the map pixel index of a position is the nearest
// integer to this point. Drawing code places pixel i's centre at i + 0.5.
struct TMapPointF {
    double X = 0;
    double Y = 0;
};
TMapPointF ProjectToMap(double lon, double lat, double centerLon, double centerLat, double zoom, int mag, TPos mapSize);
// The inverse: the position (X longitude, Y latitude) at a map point.
TMapPointF MapToLonLat(double x, double y, double centerLon, double centerLat, double zoom, int mag, TPos mapSize);

// Map pixel of a position with the process-wide calibration, at magnification Mag (1..4).
// X is -1 when Mag is out of range. Rounding is to the nearest integer, halves to even.
TPos LatLon2MapCord(int mag, TPos mapSize, Currency lon, Currency lat);
// The same at magnification 1 with a caller's own centre and zoom.
TPos Pos2MapCord(TPosReal center, TPos mapSize, TPosReal lonLat, double zoom);

// Hubeny's distance on the Bessel ellipsoid, km.
double GetHubenyDistance(Currency lon1, Currency lat1, Currency lon2, Currency lat2);
double GetHubenyDistance(double lon1, double lat1, double lon2, double lat2);

// Validates the user's place: a zero coordinate, or a place more than 2000 km from
// (139.7, 35.6), becomes the default place (139.6917, 35.6894, area "350"); the latter is
// logged as "現在地異常". The prefecture-region code is derived from the area code.
void CheckCurrentPlace();

// Sets Distance of every station to its distance from the user's place and sorts the list
// by it. False (list unchanged) when the list is empty or the user's place is not set.
bool NearestKansokuten(std::vector<TKyoshinRec>& list);
bool NearestKansokuten(std::vector<TKyoshinRec*>& list);
