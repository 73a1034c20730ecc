#pragma once
// Shared by the intensity information tests: the shipped layout and a scenario's pages.

#include "core/globals.h"
#include "loopetta/post/shindo_page.h"
#include "standins/weather-site/weather_site.h"

#include <gtest/gtest.h>

namespace shindotest {

inline TShindoLayout ShippedLayout()
{
    QString error;
    auto layout = TShindoLayout::Load(TShindoLayout::ResolvePath(QStringLiteral("tenkijp.ini")), &error);
    EXPECT_TRUE(layout) << error.toStdString();
    return layout.value_or(TShindoLayout{});
}

inline TScenario TwoQuakes()
{
    QString error;
    auto s = LoadScenario(ShippedDataPath(QStringLiteral("scenarios/two-quakes.json")), &error);
    EXPECT_TRUE(s) << error.toStdString();
    return s.value_or(TScenario{});
}

// The id of the scenario's first earthquake with an intensity report (福島県沖 M5.9).
inline const char* kFukushimaId = "20251005002116";
inline TDateTime FukushimaMinute() // 2025/10/05 00:21 as listed
{
    TDateTime t = 0;
    TryEncodeDateTime(DateTimeParts{2025, 10, 5, 0, 21, 0, 0}, t);
    return t;
}

} // namespace shindotest
