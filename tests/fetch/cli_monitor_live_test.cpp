// seismora-cli monitor against the monitor stand-in: a line per second just after the
// picture's publication, and the delay measurement as it happens.

#include "fetch/fetch_test_support.h"
#include "monitor/publication.h"

#include "support/test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace fetchtest;

namespace {

TEST(CliMonitor, PrintsEverySecondAndTheDelayMeasurement)
{
    // The scenario origin lies 50 s in the past, so the pictures already shake when the run
    // starts.
    const auto server = StartKmoni(-50);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("Kyoshin.ini"));
    ASSERT_TRUE(server->WriteKyoshinIni(ini));

    const auto r = testsupport::RunSeismoraCli({QStringLiteral("monitor"), QStringLiteral("--sites"), ini, QStringLiteral("--kind"),
                                                QStringLiteral("jma_s"), QStringLiteral("--seconds"), QStringLiteral("8"),
                                                QStringLiteral("--place"), QStringLiteral("140.87,38.26")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // seconds counts per-second lines; delays counts delay events; measuredAfter counts per-second
    // lines printed after the first delay event.
    int seconds = 0, delays = 0, measuredAfter = 0;
    qint64 lastTime = 0;
    for (const QByteArray& line : r.lines) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        ASSERT_FALSE(o.isEmpty()) << line.toStdString();
        if (o.value(QStringLiteral("event")) == QStringLiteral("delay")) {
            ++delays;
            EXPECT_TRUE(o.value(QStringLiteral("ok")).toBool()) << line.toStdString();
            // The expected delay is that of site 2: 1000 × (0.7 + 0.1) = 800 ms, with 250 ms
            // either way allowed.
            EXPECT_NEAR(o.value(QStringLiteral("measured_ms")).toDouble(), 1000 * (kDelays[2] + kJitter), 250) << line.toStdString();
            continue;
        }
        // A line that is not a delay event must carry no event key at all.
        ASSERT_FALSE(o.contains(QStringLiteral("event"))) << line.toStdString();
        ++seconds;
        if (delays > 0)
            ++measuredAfter;
        // Site 2, the site the delay expectation above is computed for.
        EXPECT_EQ(o.value(QStringLiteral("site")).toInt(), 2);
        EXPECT_EQ(o.value(QStringLiteral("kind")).toString(), QStringLiteral("jma_s"));
        EXPECT_GT(o.value(QStringLiteral("stations")).toInt(), 500);
        EXPECT_GT(o.value(QStringLiteral("max")).toInt(), 30) << "the scenario shakes";
        EXPECT_TRUE(o.value(QStringLiteral("place_shaking")).isBool());
        TDateTime t = 0;
        const QString time = o.value(QStringLiteral("time")).toString();
        // The time is read at fixed offsets 0, 5, 8, 11, 14 and 17, which only works for exactly
        // 19 characters.
        ASSERT_EQ(time.size(), 19);
        ASSERT_TRUE(TryEncodeDateTime({time.mid(0, 4).toInt(), time.mid(5, 2).toInt(), time.mid(8, 2).toInt(), time.mid(11, 2).toInt(),
                                       time.mid(14, 2).toInt(), time.mid(17, 2).toInt(), 0}, t));
        // Wall times must strictly increase, so no picture second is printed twice or out of
        // order.
        EXPECT_GT(DateTimeToUnixWall(t), lastTime);
        lastTime = DateTimeToUnixWall(t);
        EXPECT_TRUE(o.contains(QStringLiteral("fetched_at")));
        // The first line after the delay event is left unchecked; timing is checked only from the
        // second one on.
        if (delays > 0 && measuredAfter > 1) {
            // Scheduled by the measured delay: just after the publication moment (the safety
            // margin, SafetyDelay 20 ms by default).
            EXPECT_GE(o.value(QStringLiteral("after_publication_ms")).toInt(), kDefaultSafetyDelayMs);
            EXPECT_LT(o.value(QStringLiteral("after_publication_ms")).toInt(), 400);
        }
    }
    // Exactly one delay measurement is expected within the 8 seconds.
    EXPECT_EQ(delays, 1);
    EXPECT_GE(seconds, 4);
    EXPECT_GE(measuredAfter, 1) << "seconds fetched by the measured delay";
}

// Each case gives one unusable option. The CLI must exit with status 2, name the problem on stderr
// and print no line.
TEST(CliMonitor, RefusesWhatItCannotUse)
{
    QTemporaryDir dir;
    struct Case {
        QStringList args;
        const char* message;
    } cases[] = {
        {{QStringLiteral("--sites"), dir.filePath(QStringLiteral("none.ini"))}, "no site file"},
        {{QStringLiteral("--kind"), QStringLiteral("jma_x")}, "not a picture kind"},
        {{QStringLiteral("--seconds"), QStringLiteral("soon")}, "--seconds"},
        {{QStringLiteral("--place"), QStringLiteral("139")}, "--place"},
    };
    for (const Case& c : cases) {
        const auto r = testsupport::RunSeismoraCli(QStringList{QStringLiteral("monitor")} + c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        EXPECT_TRUE(r.lines.isEmpty());
    }
}

} // namespace
