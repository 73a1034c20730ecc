#pragma once
// The outside services of the location helper, on 127.0.0.1 (one port, chosen at start):
//   /address-search/AddressSearch?q=ADDRESS          address search: a JSON array of point
//                                                     features from a small table of places
//   /reverse-geocoder/LonLatToAddress?lat=..&lon=..   {"results":{"muniCd","lv01Nm"}} for a
//                                                     point within 3 km of a table place, {} elsewhere
//   /map/api/sstrct/V4/meshinfo.geojson?position=LON,LAT&epsg=4326
//                                                     ground amplification of the 250 m mesh cell
//                                                     (a fixed rule of the cell); 404 at sea and
//                                                     for other data versions
//   /xyz/std/Z/X/Y.png                               256 x 256 map tiles drawn from the shipped
//                                                     area polygons (sea, land, area borders)
// Faults (changeable while running) make the three services (not the tiles) misbehave:
// slow answers, HTTP 500, malformed JSON. Every request is recorded.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

enum class TGeoFault : int { None, Slow, ServerError, Malformed };
// "none", "slow", "500", "malformed".
std::optional<TGeoFault> ParseGeoFault(const QString& name);

struct TGeoPlace {
    QString Address;  // as the search finds it, e.g. 東京都千代田区千代田1-1
    double Lat = 0;
    double Lon = 0;
    QString MuniCode; // five digits
    QString Block;    // the reverse geocoder's block name
};
// The table the search and the reverse geocoder answer from.
const std::vector<TGeoPlace>& GeoPlaces();

struct TGeoRequest {
    QString Path;
    QString Query; // decoded "q" of a search, else the raw query text
    int Status = 0;
};

// The amplification rule of the stand-in's mesh: deterministic in the 250 m cell.
double StandinAmplification(double lat, double lon);

class TGeoServicesServer {
public:
    // polygonFile: the area polygons (land); the shipped data/AreaPolygons.geojson
    // when empty.
    explicit TGeoServicesServer(const QString& polygonFile = QString());
    ~TGeoServicesServer();
    TGeoServicesServer(const TGeoServicesServer&) = delete;
    TGeoServicesServer& operator=(const TGeoServicesServer&) = delete;

    bool Start(QString* error = nullptr, int port = 0);
    void Stop();
    int Port() const { return m_port; }
    QString BaseUrl() const; // "http://127.0.0.1:<port>"

    void SetFault(TGeoFault fault) { m_fault = int(fault); }
    void SetSlowMs(int ms) { m_slowMs = ms; }
    std::vector<TGeoRequest> Requests() const;
    void ClearRequests();

    // The answers themselves (also for tests that want no server).
    bool OnLand(double lat, double lon) const;
    QByteArray Tile(int z, int x, int y) const; // PNG; empty for a tile outside the world

private:
    struct TImpl;
    std::unique_ptr<TImpl> m_impl;
    std::atomic<int> m_fault{int(TGeoFault::None)};
    std::atomic<int> m_slowMs{3000};
    int m_port = 0;
    mutable std::mutex m_requestsMutex;
    std::vector<TGeoRequest> m_requests;
};
