#pragma once
// Reading the answers of the outside services: the address search, the reverse geocoder and
// the ground-amplification mesh service. Every reader takes the whole exchange (status,
// body, transport error) and never throws; a garbled answer is a failure, never a value.

#include "platform/http.h"

#include <QString>

// Address search: a JSON array of features, the first one's geometry a point [lon, lat].
enum class TSearchStatus { Found, NoResults, OverLimit, Denied, Invalid, ServerError, Unknown };
struct TSearchAnswer {
    TSearchStatus Status = TSearchStatus::Unknown;
    double Lat = 0;
    double Lon = 0;
    QString Title; // the found place's name
};
TSearchAnswer ReadSearchAnswer(const THttpResult& r);
// "検索できませんでした。理由: ..." for every status but Found.
QString SearchAlertText(TSearchStatus status);

// Reverse geocoder: {"results": {"muniCd": "13101", "lv01Nm": "千代田"}}; no "results"
// (or an empty object) means no address there, which is not a failure.
struct TReverseAnswer {
    bool Ok = false;        // the exchange and the answer were sound
    QString MuniCode;       // five digits; empty when the point has no address
    QString Block;          // the block name ("－" from the service counts as none)
    QString Error;          // why not Ok
};
TReverseAnswer ReadReverseAnswer(const THttpResult& r);
// "住所取得の失敗  理由: " + the reason.
QString ReverseAlertText(const QString& reason);

// Ground amplification: a GeoJSON feature collection; the first feature's properties ARV
// (amplification), AVS (AVS30 in m/s), JCODE and JNAME (landform class) are texts (numbers
// are taken as their text). A 404 or no feature is no data (a point at sea); ARV missing or
// not a number is a garbled answer.
enum class TJshisStatus { Value, NoData, Error };
struct TJshisAnswer {
    TJshisStatus Status = TJshisStatus::Error;
    QString Arv, Avs, JCode, JName;
    QString Error; // why Error
};
TJshisAnswer ReadJshisAnswer(const THttpResult& r);
// What the window shows for no data.
inline constexpr char16_t kNoData[] = u"データなし";
