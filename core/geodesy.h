#pragma once
// Placing positions on the map of Japan and measuring distances on the earth.

#include "core/records.h"

// Map pixel of a position with the process-wide calibration, at magnification Mag (1..4).
// X is -1 when Mag is out of range. Rounding is to the nearest integer, halves to even.
TPos LatLon2MapCord(int mag, TPos mapSize, Currency lon, Currency lat);
// The same at magnification 1 with a caller's own centre and zoom.
TPos Pos2MapCord(TPosReal center, TPos mapSize, TPosReal lonLat, double zoom);

// Hubeny's distance on the Bessel ellipsoid, km.
double GetHubenyDistance(Currency lon1, Currency lat1, Currency lon2, Currency lat2);
double GetHubenyDistance(double lon1, double lat1, double lon2, double lat2);
