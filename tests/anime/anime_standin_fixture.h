#pragma once
// The monitor stand-in in-process with the shipped two-earthquake scenario, its clock long after
// the scenario (every picture is served), and the shipped station list: what the animation
// suites fetch pictures from.

#include "core/globals.h"
#include "loopetta/anime/kyoshin_access.h"
#include "standins/common/scenario.h"
#include "standins/kmoni/kmoni_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <memory>

class AnimeStandInFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProgramFolder(testsupport::SourceDir());
        auto scenario = LoadScenario(ShippedDataPath(QStringLiteral("scenarios/two-quakes.json")));
        ASSERT_TRUE(scenario);
        TKmoniOptions options;
        options.Clock = [] { return *ParseScenarioTime(QStringLiteral("2025/10/06 00:00:00")); };
        server = std::make_unique<TKmoniServer>(*scenario, options);
        ASSERT_TRUE(server->Start());
        stations = anime::LoadStations(ShippedDataPath(QStringLiteral("Kansokuten.dat")));
    }
    // The pictures of `kind` on monitor site `site`.
    anime::TPictureSource Source(int site = 2, const QString& kind = QStringLiteral("jma_s")) const
    {
        anime::TPictureSource s;
        s.KindName = kind;
        s.UrlTemplate = server->BaseUrl(site) + QStringLiteral("data/map_img/RealTimeImg/%1/(date)/(datetime).%1.gif").arg(kind);
        return s;
    }

    std::unique_ptr<TKmoniServer> server;
    anime::TKyoshinList stations;
};
