#pragma once
// The early-warning client's files as the stand-in writes them: Setting.xml and the
// data-received, earthquake-information and earthquake-display lines of sne.log/snp.log.
// Lines carry no line end; the writer adds CR LF as the client does.

#include "core/quake_model.h"
#include "standins/common/scenario.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace snclient {

enum class TEdition { Express, Professional };

QString EditionFolderName(TEdition e); // "SignalNowExpress" / "SignalNowProfessional"
QString EditionLogName(TEdition e);    // "sne.log" / "snp.log"

// "yyyy/mm/dd hh:nn:ss"
QString Stamp(TDateTime t);

// " : データ受信: " line of a report.
QString DataLine(TDateTime received, const TScenarioQuake& q, const TScenarioReport& r);
// " : 地震情報: " line: the report's values and the calculation for the user's place.
QString InfoLine(TDateTime written, const TScenarioQuake& q, const TScenarioReport& r, const TScenarioPlace& place,
                 const quake_model::TPlaceEstimate& estimate);
// " : 地震表示: " line: "警報" and the warning areas' names, or "予報" and the epicentre.
// areaName gives the name of an area code (empty: the code is shown).
QString DisplayLine(TDateTime written, const TScenarioQuake& q, const TScenarioReport& r,
                    const std::function<QString(const QString&)>& areaName);
// The line the client writes when it starts.
QString StartLine(TDateTime written);

// The calculation the client makes for a report (the scenario's forced result wins; then
// intensity and arrival seconds are 0).
quake_model::TPlaceEstimate ClientEstimate(const TScenarioReport& r, const TScenarioPlace& place,
                                           const TTravelTimeTable& table);

// World datum -> the Tokyo datum, as four-decimal values that the usual Tokyo-to-world
// approximation turns back into the world position as closely as four decimals allow.
void WorldToTokyo(double lon, double lat, double& tokyoLon, double& tokyoLat);
// The usual approximation, Tokyo datum -> world datum.
void TokyoToWorld(double lon, double lat, double& worldLon, double& worldLat);

// Setting.xml: UTF-8, one element per line; the Professional edition stores the Tokyo datum.
QByteArray SettingXml(TEdition e, double lon, double lat, const QString& areaCode);

} // namespace snclient
