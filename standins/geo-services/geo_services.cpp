/*
 * Serves the location helper's outside services from one cpp-httplib server on 127.0.0.1. A single
 * GET handler routes by path to map tiles, address search, reverse geocoding and mesh
 * amplification, answering from the fixed place table, a hash rule and the loaded land polygons.
 * Tiles are drawn with QPainter from those polygons and kept in a mutex-guarded cache that the
 * pool threads share. Every answer goes through one helper that also appends the path, query and
 * status to the request log. Stop wakes held slow answers before it stops the listener.
 */
#include "standins/geo-services/geo_services.h"

#include "core/globals.h"
#include "core/geo_shapes.h"
#include "standins/common/loopback_http.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <httplib.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <thread>

namespace {
// Radius within which the reverse geocoder matches a table place.
constexpr double kNearKm = 3.0;
constexpr int kTileSize = 256;
// The cache has no per-entry eviction: once it holds this many tiles, it is emptied as a whole
// before the next insert.
constexpr size_t kTileCacheSize = 512;

// Flat-earth approximation: 111.195 km per degree of latitude, with longitude degrees shrunk by
// the cosine of the mean latitude. For example, two points 0.01 degree of latitude apart are about
// 1.11 km apart.
double DistanceKm(double lat1, double lon1, double lat2, double lon2)
{
    const double kx = 111.195 * std::cos((lat1 + lat2) / 2 * M_PI / 180);
    const double dx = (lon2 - lon1) * kx, dy = (lat2 - lat1) * 111.195;
    return std::sqrt(dx * dx + dy * dy);
}

// Full-width digits and dashes as the table writes them.
QString Normalise(QString s)
{
    // Full-width digits map to ASCII by their offset from the full-width zero, and three dash
    // forms map to a hyphen-minus. A query typed either way then compares equal to the table's
    // addresses; for example, a full-width 1 becomes '1'.
    for (QChar& c : s) {
        const char16_t u = c.unicode();
        if (u >= u'０' && u <= u'９')
            c = QChar(u'0' + (u - u'０'));
        else if (u == u'－' || u == u'−' || u == u'‐')
            c = u'-';
    }
    // Surrounding whitespace is dropped too, so a blank query becomes empty and the search lists
    // no places.
    return s.trimmed();
}

// Web Mercator tile pixel to longitude: (x + px/256) / 2^z covers the world once. At z = 0, px 0
// gives -180 and px 256 gives 180.
double TileLon(int x, double px, int z) { return (x + px / kTileSize) / std::ldexp(1.0, z) * 360.0 - 180.0; }
// Inverse of the Mercator y mapping. At z = 0, py 128 gives latitude 0, and the top edge is about
// 85.05 degrees.
double TileLat(int y, double py, int z)
{
    const double n = M_PI - 2.0 * M_PI * (y + py / kTileSize) / std::ldexp(1.0, z);
    return 180.0 / M_PI * std::atan(std::sinh(n));
}
// Forward Mercator projection to world pixels, minus the tile's corner. Points off this tile
// therefore fall outside 0..256 and are clipped by the image.
QPointF TilePixel(double lon, double lat, int z, int x, int y)
{
    const double scale = std::ldexp(1.0, z) * kTileSize;
    const double wx = (lon + 180.0) / 360.0 * scale;
    const double s = std::sin(lat * M_PI / 180.0);
    const double wy = (0.5 - std::log((1 + s) / (1 - s)) / (4 * M_PI)) * scale;
    return QPointF(wx - x * kTileSize, wy - y * kTileSize);
}
} // namespace

// Accepts exactly these four spellings; anything else, including another letter case, gives none.
std::optional<TGeoFault> ParseGeoFault(const QString& name)
{
    if (name == QStringLiteral("none"))
        return TGeoFault::None;
    if (name == QStringLiteral("slow"))
        return TGeoFault::Slow;
    if (name == QStringLiteral("500"))
        return TGeoFault::ServerError;
    if (name == QStringLiteral("malformed"))
        return TGeoFault::Malformed;
    return std::nullopt;
}

const std::vector<TGeoPlace>& GeoPlaces()
{
    // Built once on first use; function-local static initialisation is thread-safe, so pool
    // threads may call this together.
    static const std::vector<TGeoPlace> places{
        {QStringLiteral("東京都千代田区千代田1-1"), 35.685175, 139.7528, QStringLiteral("13101"), QStringLiteral("千代田")},
        {QStringLiteral("東京都新宿区西新宿2-8-1"), 35.689634, 139.692101, QStringLiteral("13104"), QStringLiteral("西新宿二丁目")},
        {QStringLiteral("大阪府大阪市北区梅田1-1-3"), 34.7025, 135.4959, QStringLiteral("27127"), QStringLiteral("梅田一丁目")},
        {QStringLiteral("京都府京都市中京区寺町通御池上る上本能寺前町488"), 35.0116, 135.7681, QStringLiteral("26104"), QStringLiteral("上本能寺前町")},
        {QStringLiteral("愛知県安城市桜町18-23"), 34.9589, 137.0803, QStringLiteral("23212"), QStringLiteral("桜町")},
        {QStringLiteral("北海道札幌市中央区北1条西2丁目"), 43.0621, 141.3544, QStringLiteral("01101"), QStringLiteral("北一条西二丁目")},
        {QStringLiteral("宮城県仙台市青葉区国分町3-7-1"), 38.2682, 140.8694, QStringLiteral("04101"), QStringLiteral("国分町三丁目")},
        {QStringLiteral("沖縄県那覇市泉崎1-1-1"), 26.2124, 127.6809, QStringLiteral("47201"), QStringLiteral("泉崎一丁目")},
    };
    return places;
}

// Hashes the mesh cell indices (lat x 480, lon x 320, the same numbers that form the mesh code),
// so every point of one cell gets the same value. Example: 35.6894, 139.6917 lies in cell 17130,
// 44701.
double StandinAmplification(double lat, double lon)
{
    // Flooring before the cast keeps negative coordinates in the cell below them; the unsigned
    // wrap only feeds the hash.
    const auto i = uint32_t(int64_t(std::floor(lat * 480)));
    const auto j = uint32_t(int64_t(std::floor(lon * 320)));
    const uint32_t h = (i * 73856093u) ^ (j * 19349663u);
    // Dropping the low four bits and then taking modulo 200 gives 0..199, so the result lies in
    // 0.6..2.59 in steps of 0.01.
    return 0.6 + double((h >> 4) % 200) / 100.0;
}

// The tile cache and its mutex are mutable so that the const Tile can fill the cache. Stopping and
// its mutex and condition variable let Stop wake requests that are held back by the slow fault.
struct TGeoServicesServer::TImpl {
    std::vector<TGeoFeature> Land;
    std::unique_ptr<httplib::Server> Server;
    std::thread Thread;
    std::mutex StopMutex;
    std::condition_variable StopCv;
    bool Stopping = false;
    mutable std::mutex TileMutex;
    mutable QHash<quint64, QByteArray> Tiles;
};

// A failed load leaves Land empty and the error is discarded; Start then refuses with its own
// message.
TGeoServicesServer::TGeoServicesServer(const QString& polygonFile) : m_impl(std::make_unique<TImpl>())
{
    QString error;
    m_impl->Land = LoadGeoFeatures(polygonFile.isEmpty() ? ShippedDataPath(QStringLiteral("AreaPolygons.geojson")) : polygonFile,
                                   QStringLiteral("code"), &error);
}

// Stops the listener while the members that the handler uses still exist.
TGeoServicesServer::~TGeoServicesServer()
{
    Stop();
}

QString TGeoServicesServer::BaseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

// Land means inside any loaded area polygon; FindFeature takes longitude first.
bool TGeoServicesServer::OnLand(double lat, double lon) const
{
    return FindFeature(m_impl->Land, lon, lat) != nullptr;
}

QByteArray TGeoServicesServer::Tile(int z, int x, int y) const
{
    // Zoom is capped at 18, so x and y stay below 2^18 and fit the 24-bit fields of the cache key.
    // For example, z = 2 allows x and y of 0..3 only.
    if (z < 0 || z > 18 || x < 0 || y < 0 || x >= (1 << z) || y >= (1 << z))
        return {};
    const quint64 key = (quint64(z) << 48) | (quint64(x) << 24) | quint64(y);
    {
        // Lookup and insert lock separately, so two threads may draw the same tile at once; the
        // later insert just replaces an equal image.
        std::lock_guard lock(m_impl->TileMutex);
        if (auto it = m_impl->Tiles.constFind(key); it != m_impl->Tiles.constEnd())
            return *it;
    }
    QImage img(kTileSize, kTileSize, QImage::Format_RGB32);
    img.fill(QColor(170, 211, 223));
    // Geographic bounds of the tile, used to skip features whose bounding box misses it. North
    // comes from pixel row 0.
    const double west = TileLon(x, 0, z), east = TileLon(x, kTileSize, z);
    const double north = TileLat(y, 0, z), south = TileLat(y, kTileSize, z);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(150, 140, 130), 0.8));
    p.setBrush(QColor(242, 239, 233));
    for (const TGeoFeature& f : m_impl->Land) {
        if (f.Box.MaxLon < west || f.Box.MinLon > east || f.Box.MaxLat < south || f.Box.MinLat > north)
            continue;
        QPainterPath path;
        // Odd-even filling turns a polygon's inner rings into holes.
        path.setFillRule(Qt::OddEvenFill);
        for (const TGeoPolygon& poly : f.Polygons)
            for (const auto& ring : poly.Rings) {
                // Each ring becomes one closed subpath. ring[0] is read unchecked, so every ring
                // must have at least one point.
                path.moveTo(TilePixel(ring[0].Lon, ring[0].Lat, z, x, y));
                for (std::size_t i = 1; i < ring.size(); ++i)
                    path.lineTo(TilePixel(ring[i].Lon, ring[i].Lat, z, x, y));
                path.closeSubpath();
            }
        p.drawPath(path);
    }
    // The painter must end before the image is encoded.
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    std::lock_guard lock(m_impl->TileMutex);
    if (size_t(m_impl->Tiles.size()) >= kTileCacheSize)
        m_impl->Tiles.clear();
    m_impl->Tiles.insert(key, png);
    return png;
}

// Returns a copy taken under the lock, so callers can read it while handlers keep appending.
std::vector<TGeoRequest> TGeoServicesServer::Requests() const
{
    std::lock_guard lock(m_requestsMutex);
    return m_requests;
}

void TGeoServicesServer::ClearRequests()
{
    std::lock_guard lock(m_requestsMutex);
    m_requests.clear();
}

bool TGeoServicesServer::Start(QString* error, int port)
{
    // A second Start while running returns true without binding again.
    if (m_impl->Server)
        return true;
    if (m_impl->Land.empty()) {
        if (error)
            *error = QStringLiteral("no area polygons to draw the land from");
        return false;
    }
    // Cleared so that a server started again after Stop does not answer slow requests at once with
    // 503.
    m_impl->Stopping = false;
    auto server = std::make_unique<httplib::Server>();
    // Four worker threads, so at most four requests run at once, counting slow ones that are being
    // held back.
    server->new_task_queue = [] { return new httplib::ThreadPool(4); };
    server->set_keep_alive_timeout(1);
    // One catch-all GET handler routes by path. Each branch answers exactly once through answer,
    // which also logs the request.
    server->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        const QString path = QString::fromStdString(req.path);
        auto param = [&](const char* name) { return QString::fromStdString(req.get_param_value(name)); };
        TGeoRequest record{path, {}, 0};
        // Fills the response, then appends the record with its status under the log's mutex.
        auto answer = [&](int status, const QByteArray& body, const char* type) {
            res.status = status;
            res.set_content(body.constData(), std::size_t(body.size()), type);
            record.Status = status;
            std::lock_guard lock(m_requestsMutex);
            m_requests.push_back(record);
        };
        // Tile paths are matched before the fault is read, so faults never reach tiles. A tile
        // outside the world gets 404.
        static const QRegularExpression tileRe(QStringLiteral("^/xyz/std/(\\d+)/(\\d+)/(\\d+)\\.png$"));
        if (const auto m = tileRe.match(path); m.hasMatch()) {
            const QByteArray png = Tile(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
            if (png.isEmpty())
                answer(404, "404\n", "text/plain");
            else
                answer(200, png, "image/png");
            return;
        }
        // Tile records keep an empty Query. A search logs its decoded q parameter; other services
        // log the raw text after '?'.
        record.Query = path.startsWith(QStringLiteral("/address-search/")) ? param("q") : QString::fromStdString(req.target).section(u'?', 1);
        // The fault is read once per request, so a change made while a request waits does not
        // affect that request.
        const TGeoFault fault = TGeoFault(m_fault.load());
        if (fault == TGeoFault::Slow) {
            std::unique_lock lock(m_impl->StopMutex);
            // Waits m_slowMs unless Stop sets Stopping first, in which case it answers 503 at once
            // so Stop need not sit out the delay. After a full wait, the request falls through to
            // its normal answer.
            if (m_impl->StopCv.wait_for(lock, std::chrono::milliseconds(m_slowMs.load()), [this] { return m_impl->Stopping; })) {
                answer(503, "503\n", "text/plain");
                return;
            }
        }
        if (fault == TGeoFault::ServerError) {
            answer(500, "500 Internal Server Error\n", "text/plain");
            return;
        }
        if (fault == TGeoFault::Malformed) {
            // Truncated JSON under status 200, so that only parsing fails on the client side.
            answer(200, "{\"results\": [unterminated", "application/json");
            return;
        }
        if (path == QStringLiteral("/address-search/AddressSearch")) {
            const QString q = Normalise(record.Query);
            QJsonArray list;
            // Matches when either string is a prefix of the other, so both a partial query and one
            // with extra detail find a place. For example, 東京都新宿区 matches 東京都新宿区西新宿2-8-1.
            if (!q.isEmpty())
                for (const TGeoPlace& place : GeoPlaces())
                    if (place.Address.startsWith(q) || q.startsWith(place.Address))
                        list.append(QJsonObject{
                            {QStringLiteral("geometry"), QJsonObject{{QStringLiteral("coordinates"), QJsonArray{place.Lon, place.Lat}},
                                                                     {QStringLiteral("type"), QStringLiteral("Point")}}},
                            {QStringLiteral("type"), QStringLiteral("Feature")},
                            {QStringLiteral("properties"), QJsonObject{{QStringLiteral("addressCode"), QString()},
                                                                       {QStringLiteral("title"), place.Address}}}});
            // An empty array, still with status 200, when nothing matches.
            answer(200, QJsonDocument(list).toJson(QJsonDocument::Compact), "application/json");
            return;
        }
        if (path == QStringLiteral("/reverse-geocoder/LonLatToAddress")) {
            bool ok1 = false, ok2 = false;
            const double lat = param("lat").toDouble(&ok1), lon = param("lon").toDouble(&ok2);
            if (!ok1 || !ok2) {
                answer(400, "400\n", "text/plain");
                return;
            }
            QJsonObject o;
            // Only the first place within 3 km, in table order, is used; with none, the answer is
            // an empty object.
            for (const TGeoPlace& place : GeoPlaces())
                if (DistanceKm(lat, lon, place.Lat, place.Lon) <= kNearKm) {
                    o.insert(QStringLiteral("results"), QJsonObject{{QStringLiteral("muniCd"), place.MuniCode},
                                                                    {QStringLiteral("lv01Nm"), place.Block}});
                    break;
                }
            answer(200, QJsonDocument(o).toJson(QJsonDocument::Compact), "application/json");
            return;
        }
        if (path == QStringLiteral("/map/api/sstrct/V4/meshinfo.geojson")) {
            // position is longitude first, then latitude.
            const QStringList xy = param("position").split(u',');
            bool ok1 = false, ok2 = false;
            const double lon = xy.value(0).toDouble(&ok1), lat = xy.value(1).toDouble(&ok2);
            if (xy.size() != 2 || !ok1 || !ok2 || param("epsg") != QStringLiteral("4326")) {
                answer(400, "400\n", "text/plain");
                return;
            }
            // Points outside every polygon count as sea and get 404.
            if (!OnLand(lat, lon)) {
                answer(404, "404 Not Found\n", "text/plain");
                return;
            }
            const double arv = StandinAmplification(lat, lon);
            // Shear-wave velocity derived back from the amplification through log10(ARV) = 2.367 -
            // 0.852 log10(AVS). Example: ARV 1.00 gives 10^(2.367/0.852), about 600.
            const double avs = std::round(std::pow(10.0, (2.367 - std::log10(arv)) / 0.852));
            // Class code 1..24 from the amplification's tenths: ARV 1.00 gives 11, and ARV 2.59
            // gives 25 % 24 + 1 = 2.
            const int jcode = int(std::floor(arv * 10)) % 24 + 1;
            // Mesh code is the two cell indices written side by side, e.g. 1713044701 for 35.6894,
            // 139.6917.
            const QString cell = QStringLiteral("%1%2").arg(int(std::floor(lat * 480))).arg(int(std::floor(lon * 320)));
            const QJsonObject props{{QStringLiteral("MESHCODE"), cell},
                                    {QStringLiteral("JCODE"), QString::number(jcode)},
                                    {QStringLiteral("JNAME"), QStringLiteral("微地形区分%1").arg(jcode)},
                                    {QStringLiteral("AVS"), QString::number(avs, 'f', 0)},
                                    {QStringLiteral("ARV"), QString::number(arv, 'f', 2)}};
            const QJsonObject feature{{QStringLiteral("type"), QStringLiteral("Feature")},
                                      {QStringLiteral("geometry"), QJsonValue()},
                                      {QStringLiteral("properties"), props}};
            const QJsonObject doc{{QStringLiteral("type"), QStringLiteral("FeatureCollection")},
                                  {QStringLiteral("features"), QJsonArray{feature}}};
            answer(200, QJsonDocument(doc).toJson(QJsonDocument::Compact), "application/json");
            return;
        }
        // Any other GET path is 404.
        answer(404, "404 Not Found\n", "text/plain");
    });
    // A result of 0 or less means nothing was bound. Otherwise m_port takes the returned port, so
    // BaseUrl reflects the real port even when port is 0.
    const int bound = StartLoopbackHttp(*server, m_impl->Thread, port);
    if (bound <= 0) {
        if (error)
            *error = QStringLiteral("cannot listen on 127.0.0.1");
        return false;
    }
    m_port = bound;
    // Server is set only on success, and Start and Stop both test it, which makes repeated calls
    // harmless.
    m_impl->Server = std::move(server);
    return true;
}

void TGeoServicesServer::Stop()
{
    if (!m_impl->Server)
        return;
    {
        // Stopping is set under the mutex that slow handlers wait with, so none misses the wake-up
        // between checking the flag and waiting.
        std::lock_guard lock(m_impl->StopMutex);
        m_impl->Stopping = true;
    }
    m_impl->StopCv.notify_all();
    // Slow handlers are woken first, so stopping the listener does not wait out their delay.
    StopLoopbackHttp(*m_impl->Server, m_impl->Thread);
    m_impl->Server.reset();
}
