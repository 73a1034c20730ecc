#pragma once
// What the monitor stand-in's suites share: loading a shipped scenario, filling a site's
// URL template as the fetchers do, and reading pictures with the shipped station list.

#include "core/datetime.h"
#include "core/globals.h"
#include "monitor/picture_reader.h"
#include "monitor/station_list.h"
#include "standins/common/scenario.h"
#include "support/test_support.h"

#include <QString>
#include <stdexcept>

namespace kmonitest {

inline TScenario ShippedScenario(const QString& name)
{
    QString error;
    auto s = LoadScenario(ShippedDataPath(QStringLiteral("scenarios/%1.json").arg(name)), &error);
    if (!s)
        throw std::runtime_error(error.toStdString());
    return *s;
}

inline TDateTime AddSeconds(TDateTime t, int64_t seconds)
{
    return UnixWallToDateTime(DateTimeToUnixWall(t) + seconds);
}

// A template with "(BaseURL)", "[KyoshinType]", "(date)" and "(datetime)" filled.
inline QString FillTemplate(QString url, const QString& baseUrl, const QString& kind, TDateTime t)
{
    url.replace(QStringLiteral("(BaseURL)"), baseUrl);
    url.replace(QStringLiteral("[KyoshinType]"), kind);
    url.replace(QStringLiteral("(date)"), FormatDateTime(QStringLiteral("yyyymmdd"), t));
    url.replace(QStringLiteral("(datetime)"), FormatDateTime(QStringLiteral("yyyymmddhhnnss"), t));
    return url;
}

inline const char* kRealTimeTemplate = "(BaseURL)data/map_img/RealTimeImg/[KyoshinType]/(date)/(datetime).[KyoshinType].gif";

// The shipped station list in file order (the model's station indices).
inline TKyoshinList ShippedStations()
{
    TKansokutenParse parsed = ParseKansokuten(testsupport::ReadFile(ShippedDataPath(QStringLiteral("Kansokuten.dat"))), TPos{0, 0});
    if (!parsed.HeaderOk)
        throw std::runtime_error("the shipped station list cannot be read");
    return parsed.Stations;
}

} // namespace kmonitest
