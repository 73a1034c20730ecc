/*
 * Matches an address to a city record from the shipped AreaName.txt, looks up that record's area
 * name in AreaCode.txt, and splits the matched city into prefecture and municipality. LoadShipped
 * reads both files, logging rather than failing when either is unreadable or empty. SetAddress
 * does the matching and fills the members it clears. A separate file is read into a lookup table
 * keyed by the city field.
 */
#include "locapin/area_code.h"

#include "core/globals.h"
#include "core/text.h"
#include "locapin/error_log.h"

#include <QFile>
#include <exception>

// The text before the first comma and the text up to the second comma (or the line's end) become
// the record's two fields. For example, "a,b,c" keeps a and b, and a line with no comma is
// skipped.
std::vector<TCityRec> ParseCityList(const QString& text)
{
    std::vector<TCityRec> list;
    for (const QString& raw : SplitLines(text)) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype c1 = line.indexOf(u',');
        if (c1 < 0)
            continue;
        const qsizetype c2 = line.indexOf(u',', c1 + 1);
        list.push_back(TCityRec{line.left(c1), c2 < 0 ? line.mid(c1 + 1) : line.mid(c1 + 1, c2 - c1 - 1)});
    }
    return list;
}

TAreaCode::TAreaCode(std::vector<TCityRec> cities, TAreaCodeList areas)
    : m_cities(std::move(cities)), m_areas(std::move(areas))
{
}

TAreaCode TAreaCode::LoadShipped()
{
    std::vector<TCityRec> cities;
    QFile f(ShippedDataPath(QStringLiteral("locapin/AreaName.txt")));
    if (f.open(QIODevice::ReadOnly))
        cities = ParseCityList(DecodeTextFile(f.readAll()));
    else
        LocapinLogError(QStringLiteral("TAreaCode.Create"), QStringLiteral("cannot read %1").arg(f.fileName()));
    TAreaCodeList areas = LoadAreaCodeList(ShippedDataPath(QStringLiteral("AreaCode.txt")));
    if (areas.empty())
        LocapinLogError(QStringLiteral("TAreaCode.Create"), QStringLiteral("no areas in AreaCode.txt"));
    return TAreaCode(std::move(cities), std::move(areas));
}

namespace {
// For example, "abcd" and "abx" give 2.
qsizetype CommonBeginning(const QString& a, const QString& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}
} // namespace

QString TAreaCode::NameOfArea(const QString& code) const
{
    // A non-integer code gives an empty name; with repeated codes, the last record wins.
    const auto value = StrToIntStrict(code);
    if (!value)
        return {};
    QString name;
    for (const TAreaCodeRec& rec : m_areas)
        if (rec.Code == *value)
            name = rec.Name;
    return name;
}

void TAreaCode::SplitCity(const QString& city, QString& pref, QString& municipality)
{
    // Four prefectures are matched by prefix. Otherwise the text through the first 県 is the
    // prefecture; with neither, the whole trimmed city becomes the municipality.
    static const QString kWhole[] = {QStringLiteral("東京都"), QStringLiteral("北海道"), QStringLiteral("京都府"),
                                     QStringLiteral("大阪府")};
    pref.clear();
    for (const QString& p : kWhole)
        if (city.startsWith(p, Qt::CaseInsensitive)) {
            pref = city.left(p.size());
            break;
        }
    if (pref.isEmpty()) {
        const qsizetype ken = city.indexOf(u'県');
        if (ken >= 0)
            pref = city.left(ken + 1);
    }
    municipality = city.mid(pref.size()).trimmed();
}

void TAreaCode::SetAddress(const QString& address)
{
    try {
        const QString text = address.trimmed();
        // A blank address returns before clearing, so the previous result stays.
        if (text.isEmpty())
            return;
        m_areaName.clear();
        m_areaCode.clear();
        const TCityRec* best = nullptr;
        qsizetype bestLength = 0;
        for (const TCityRec& rec : m_cities) {
            const qsizetype n = CommonBeginning(rec.City, text);
            // Only a strictly longer match replaces the best, so the earliest record wins ties and
            // a zero-length match selects nothing.
            if (n > bestLength) {
                best = &rec;
                bestLength = n;
            } else if (n < bestLength) {
                break; // records sharing a beginning stand together: no better one follows
            }
        }
        if (best)
            m_areaCode = best->Code;
        if (!m_areaCode.isEmpty())
            m_areaName = NameOfArea(m_areaCode);
        m_prefName.clear();
        m_cityName.clear();
        if (best)
            SplitCity(best->City, m_prefName, m_cityName);
    } catch (const std::exception& e) {
        // Exceptions are logged, not passed on; the members may be left partly filled.
        LocapinLogError(QStringLiteral("TAreaCode.setAddress"), QString::fromUtf8(e.what()));
    }
}

QHash<QString, QString> ParseMunicipalityNames(const QString& text)
{
    QHash<QString, QString> names;
    // Duplicate keys keep the first line's value.
    for (const TCityRec& rec : ParseCityList(text))
        if (!names.contains(rec.City))
            names.insert(rec.City, rec.Code); // "code,name": the first field is the code
    return names;
}

QHash<QString, QString> LoadMunicipalityNames()
{
    QFile f(ShippedDataPath(QStringLiteral("locapin/Municipality.txt")));
    if (!f.open(QIODevice::ReadOnly)) {
        LocapinLogError(QStringLiteral("LoadMunicipalityNames"), QStringLiteral("cannot read %1").arg(f.fileName()));
        return {};
    }
    return ParseMunicipalityNames(DecodeTextFile(f.readAll()));
}
