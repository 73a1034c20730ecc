#pragma once
// The monitor stand-in in this process, with short publication delays, and the site list
// pointing at it, for the suites of the live acquisition.

#include "core/datetime.h"
#include "core/globals.h"
#include "monitor/kyoshin_fetch.h"
#include "monitor/kyoshin_sites.h"
#include "monitor/site_delays.h"
#include "standins/common/scenario.h"
#include "standins/kmoni/kmoni_server.h"

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace fetchtest {

// Delays of the three sites in seconds, and their jitter.
inline constexpr double kDelays[3] = {0.3, 0.5, 0.7};
inline constexpr double kJitter = 0.1;
inline constexpr int kSlowMs = 1500;

// A scenario whose earthquake starts a few seconds from now, so live pictures shake.
inline TScenario ScenarioNow(const QString& name, int originInSeconds)
{
    QString error;
    auto s = LoadNamedScenario(name, &error);
    if (!s)
        throw std::runtime_error(error.toStdString());
    const int64_t origin = DateTimeToMSecs(s->Quakes.front().OriginTime) / 1000;
    s->ShiftSeconds(DateTimeToMSecs(JstNow()) / 1000 + originInSeconds - origin);
    return *s;
}

inline std::unique_ptr<TKmoniServer> StartKmoni(int originInSeconds = -5, const QString& scenario = QStringLiteral("tohoku-2011"))
{
    TKmoniOptions o;
    o.Delays = {kDelays[0], kDelays[1], kDelays[2]};
    o.Jitter = kJitter;
    o.SlowMs = kSlowMs;
    auto server = std::make_unique<TKmoniServer>(ScenarioNow(scenario, originInSeconds), o);
    QString error;
    if (!server->Start(&error))
        throw std::runtime_error(error.toStdString());
    SetKyoshinSites(server->SiteRecords());
    return server;
}

// Fetch settings that give up fast: short time-outs, few retries, little waiting.
inline TKyoshinFetchSettings QuickSettings()
{
    TKyoshinFetchSettings s;
    s.TimeOut = 500;
    s.LoopCount = 3;
    s.LoopWait = 50;
    s.MaxErrorCount = 2;
    s.WaitTime = 1;
    return s;
}

inline double Seconds(TTime t) { return double(DateTimeToMSecs(t)) / 1000.0; }

} // namespace fetchtest
