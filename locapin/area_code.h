#pragma once
// The address-to-area lookup: the municipality table ("AreaName": prefecture + municipality,
// early-warning area code) and the area table ("AreaCode": area name, area code). Setting an
// address finds the municipality record with the longest common beginning and gives its
// area, the area's name, the prefecture and the municipality.

#include "core/area_list.h"

#include <QHash>
#include <QString>
#include <vector>

struct TCityRec {
    QString City; // prefecture + municipality, e.g. 愛知県安城市
    QString Code; // early-warning area code, e.g. 451
};

// "city,code" lines: each line trimmed, blank lines skipped, split at the first and second
// comma (a third field is ignored). A line without a comma is skipped.
std::vector<TCityRec> ParseCityList(const QString& text);

class TAreaCode {
public:
    TAreaCode() = default;
    TAreaCode(std::vector<TCityRec> cities, TAreaCodeList areas);
    // The shipped tables: data/locapin/AreaName.txt and data/AreaCode.txt. Errors are logged
    // as "TAreaCode.Create" and leave the tables that could not be read empty.
    static TAreaCode LoadShipped();

    // Looks the address up (see above). An empty address (after trimming) changes nothing.
    void SetAddress(const QString& address);

    QString AreaName() const { return m_areaName; }
    QString AreaCode() const { return m_areaCode; }
    QString PrefName() const { return m_prefName; }
    QString CityName() const { return m_cityName; }
    bool Empty() const { return m_cities.empty(); }
    // The area name of a three-digit code (the last record with it); empty when none.
    QString NameOfArea(const QString& code) const;

    // Splits "prefecture + municipality": 東京都, 北海道, 京都府 and 大阪府 (any case) are
    // prefectures by themselves; otherwise the prefecture ends at the first 県 (empty when
    // there is none). The municipality is the rest, trimmed.
    static void SplitCity(const QString& city, QString& pref, QString& municipality);

private:
    std::vector<TCityRec> m_cities;
    TAreaCodeList m_areas;
    QString m_areaName, m_areaCode, m_prefName, m_cityName;
};

// The municipality names by five-digit code ("code,name" lines), from the shipped
// data/locapin/Municipality.txt; errors logged as "LoadMunicipalityNames".
QHash<QString, QString> ParseMunicipalityNames(const QString& text);
QHash<QString, QString> LoadMunicipalityNames();
