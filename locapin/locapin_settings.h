#pragma once
// Locapin's settings ("Locapin.ini" in its data folder, section "Services"): the addresses of
// the outside services and the map tiles. `--services URL` moves every service to one server
// (the stand-in) by keeping each default address's path under that URL.

#include <QString>

struct TLocapinSettings {
    QString SearchUrl = QStringLiteral("https://msearch.gsi.go.jp/address-search/AddressSearch");
    QString ReverseUrl = QStringLiteral("https://mreversegeocoder.gsi.go.jp/reverse-geocoder/LonLatToAddress");
    // The surface-structure data of the hazard-map API: <JshisUrl>/V<JshisVersion>/meshinfo.geojson
    QString JshisUrl = QStringLiteral("https://www.j-shis.bosai.go.jp/map/api/sstrct");
    int JshisVersion = 4;
    // Map tiles, {z}/{x}/{y} filled in by the page.
    QString TileUrl = QStringLiteral("https://cyberjapandata.gsi.go.jp/xyz/std/{z}/{x}/{y}.png");
    // Connect and read time-out of every request.
    int TimeoutMs = 10000;

    static QString FilePath(); // <data folder>/Locapin.ini
    // Missing keys keep their defaults; an address that is not http(s) is refused (logged)
    // and keeps its default.
    void Load(const QString& path);
    // Writes every key (so the user finds them); false on error (logged).
    bool Save(const QString& path) const;
    // Points every service at base (http or https, no query). False when base is not such an
    // address.
    bool UseServices(const QString& base);

    // The request addresses.
    QString SearchRequest(const QString& query) const;
    QString ReverseRequest(const QString& lat, const QString& lon) const;
    QString JshisRequest(const QString& lat, const QString& lon) const;
};

// True for an absolute http or https address with a host.
bool IsWebAddress(const QString& url);
