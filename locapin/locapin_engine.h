#pragma once
// The location helper's engine: the seven facts of a place (latitude, longitude, area name
// and code, prefecture, municipality, ground amplification) and the address in the search
// box, filled by the map page (through the page bridge), by an address search and by
// "詳細取得". Every request to an outside service runs on the request worker; the answers
// come back as a posted message, so nothing here waits. The window and `locapin --query`
// drive the same engine.

#include "locapin/area_code.h"
#include "locapin/area_polygons.h"
#include "locapin/locapin_settings.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class TRequestWorker;
struct TServiceAnswer;

struct TPlaceFacts {
    QString Lat, Lon;           // as the page printed them (or the search gave them)
    QString AreaName, AreaCode; // early-warning area
    QString PrefName, CityName; // prefecture, municipality
    QString Amplification;      // ground amplification, "データなし" at sea
};

// The keys of the value list, in order.
inline constexpr const char16_t* kFactKeys[] = {u"緯度", u"経度", u"エリア名", u"エリアコード", u"都道府県", u"市区町村", u"地盤増幅率"};

// The clipboard line ("緯度=35.689400,経度=139.691700,エリア名=...,地盤増幅率=..."); empty
// unless latitude and longitude are both numbers.
QString MakeCopyLine(const TPlaceFacts& facts);
// The ground amplification is asked for latitudes 20..46 and longitudes 122..154 only.
bool InAmplificationRange(double lat, double lon);
// A coordinate as the request writes it: through 32-bit floating point, up to 15 digits.
QString AmplificationCoordinate(double value);

class TLocapinEngine : public QObject {
    Q_OBJECT
public:
    TLocapinEngine(const TLocapinSettings& settings, TAreaCode areaCode, QHash<QString, QString> municipalities,
                   QObject* parent = nullptr);
    ~TLocapinEngine() override;

    const TPlaceFacts& Facts() const { return m_facts; }
    // The value of one key of kFactKeys.
    QString Value(int index) const;
    const TLocapinSettings& Settings() const { return m_settings; }
    // The search box's text.
    QString Address() const { return m_address; }
    void SetAddress(const QString& address);

    // The position as numbers, when both are numbers in range.
    std::optional<std::pair<double, double>> Position() const;
    // The program moves the marker (a search result, a command's point).
    void SetPosition(double lat, double lon);

    // What the page writes into the bridge's Caption: "p:LON,LAT" reports the marker's
    // position; any other prefix an address, put into the search box (a leading "日本," and
    // a postal code after "〒" removed). Texts of two characters or fewer are ignored.
    void CaptionChanged(const QString& text);

    // Searches the address; on success the marker moves there (MarkerMoved), else Alert.
    void Search(const QString& text);
    // "詳細取得": clears the address and the five derived values, then asks the reverse
    // geocoder and the ground-amplification service about the position; DetailsFinished
    // when both have answered (at once without a position).
    void GetDetails();
    bool Busy() const;

    QString CopyLine() const { return MakeCopyLine(m_facts); }
    // The seven facts and the address for `locapin --query`.
    QJsonObject FactsJson() const;

signals:
    void FactsChanged();
    void AddressChanged(const QString& address);
    void MarkerMoved(double lat, double lon);
    void SearchFinished(bool found);
    // A failure the page would have shown (search, reverse geocoding).
    void Alert(const QString& text);
    // A failure shown in a message box (ground amplification).
    void ErrorMessage(const QString& text);
    void DetailsFinished();

protected:
    bool event(QEvent* e) override;

private:
    enum TKind { kSearch = 1, kReverse, kAmplification };
    void OnAnswer(const TServiceAnswer& a);
    void OnReverse(const TServiceAnswer& a);
    void OnAmplification(const TServiceAnswer& a);
    void FillArea(const QString& municipality);
    void DetailDone();

    TLocapinSettings m_settings;
    TAreaCode m_areaCode;
    QHash<QString, QString> m_municipalities;
    TAreaPolygons m_polygons; // loaded when first needed
    bool m_polygonsTried = false;
    TPlaceFacts m_facts;
    QString m_address;
    uint64_t m_searchId = 0;
    uint64_t m_detailsId = 0;
    int m_detailsPending = 0;
    bool m_searching = false;
    std::pair<double, double> m_detailsPos{0, 0};
    std::unique_ptr<TRequestWorker> m_worker; // last: its thread ends before the rest goes
};
