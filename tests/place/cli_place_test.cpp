// seismora-cli place as a real process on the shipped data.

#include "test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

// The longitude,latitude pair goes as one argument; success is exit status 0 and a single JSON
// line on standard output.
TEST(CliPlace, APointInJapan)
{
    const auto r = testsupport::RunSeismoraCli({QStringLiteral("place"), QStringLiteral("139.6917,35.6894")});
    ASSERT_EQ(r.status, 0) << r.err.constData();
    ASSERT_EQ(r.lines.size(), 1);
    const QJsonObject o = QJsonDocument::fromJson(r.lines[0]).object();
    EXPECT_EQ(o.value(QStringLiteral("area_code")).toString(), QStringLiteral("350"));
    EXPECT_EQ(o.value(QStringLiteral("area_name")).toString(), QStringLiteral("東京都２３区"));
    EXPECT_EQ(o.value(QStringLiteral("prefecture")).toString(), QStringLiteral("東京都"));
    EXPECT_EQ(o.value(QStringLiteral("pref_code")).toInt(), 35);
    EXPECT_TRUE(o.value(QStringLiteral("inside_area")).toBool());
    const QJsonArray stations = o.value(QStringLiteral("stations")).toArray();
    ASSERT_EQ(stations.size(), 8);
    // The station distances must never decrease, so they come nearest first; starting at 0 also
    // requires the first to be non-negative.
    double last = 0;
    for (const QJsonValue& v : stations) {
        const double km = v.toObject().value(QStringLiteral("distance_km")).toDouble();
        EXPECT_GE(km, last);
        last = km;
    }
    EXPECT_EQ(stations[0].toObject().value(QStringLiteral("code")).toString(), QStringLiteral("TKY031"));
    EXPECT_LT(stations[0].toObject().value(QStringLiteral("distance_km")).toDouble(), 3.0);
}

// Points outside Japan give exit status 1 with "日本の外"; bad arguments give status 2 with "usage".
// The bad ones are a lone number, a non-numeric latitude, coordinates split into two arguments and
// no coordinates at all. No case writes a line to standard output.
TEST(CliPlace, RefusedPointsAndBadArguments)
{
    const struct {
        QStringList Args;
        int Status;
        const char* Err;
    } cases[] = {
        {{"place", "150,20"}, 1, "日本の外"},
        {{"place", "-74.0,40.7"}, 1, "日本の外"},
        {{"place", "139.7"}, 2, "usage"},
        {{"place", "139.7,north"}, 2, "usage"},
        {{"place", "139.7", "35.6"}, 2, "usage"},
        {{"place"}, 2, "usage"},
    };
    for (const auto& c : cases) {
        const auto r = testsupport::RunSeismoraCli(c.Args);
        EXPECT_EQ(r.status, c.Status) << qPrintable(c.Args.join(u' '));
        EXPECT_TRUE(r.lines.isEmpty());
        EXPECT_TRUE(QString::fromUtf8(r.err).contains(QString::fromUtf8(c.Err))) << r.err.constData();
    }
}
