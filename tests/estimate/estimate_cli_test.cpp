// seismora-cli estimate as a process: the rows from an estimate and a real-time picture of the
// monitor stand-in's model, the arrival times, the rendered list, and bad input.

#include "analysis/arrival_time.h"
#include "analysis/est_shindo.h"
#include "standins/kmoni_model/kmoni_model.h"
#include "support/test_support.h"

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testsupport::RunSeismoraCli;

namespace {

// Writes the bytes to a file in the temporary folder and returns its path. A failed open is
// flagged but does not stop the test, and the path is still returned.
QString Write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

} // namespace

TEST(EstimateCli, RowsFromPicturesAndArrivals)
{
    QString error;
    auto scenario = LoadNamedScenario(QStringLiteral("tohoku-2011"), &error);
    ASSERT_TRUE(scenario) << error.toStdString();
    const TScenarioQuake& q = scenario->Quakes.front();
    TKmoniModel model(*scenario);
    // TDateTime counts in days, so 60 / 86400 is one minute after the origin time, when the
    // model's pictures show shaking.
    const TDateTime t = q.OriginTime + 60.0 / 86400.0;
    QTemporaryDir dir;
    const QString est = Write(dir, QStringLiteral("est.gif"), model.EstShindoPicture(t));
    const QString real = Write(dir, QStringLiteral("real.gif"), model.Picture(jma_s, t));
    const QString png = dir.filePath(QStringLiteral("list.png"));

    // Runs the command with both pictures, the epicentre as longitude,latitude, the depth and the
    // origin time. It also renders the list to list.png.
    const auto r = RunSeismoraCli({QStringLiteral("estimate"), QStringLiteral("--est"), est, QStringLiteral("--real"), real,
                                   QStringLiteral("--epicentre"), QStringLiteral("%1,%2").arg(q.Lon).arg(q.Lat), QStringLiteral("--depth"),
                                   QString::number(q.Depth), QStringLiteral("--origin"), FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), q.OriginTime),
                                   QStringLiteral("--render"), png});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    ASSERT_EQ(r.lines.size(), 50);

    // The same rows as the engines give in-process.
    TKyoshinList stations;
    for (int i = 0; i < model.StationCount(); ++i)
        stations.push_back(model.Station(i));
    TEstPictureReader reader;
    ASSERT_TRUE(reader.Read(model.EstShindoPicture(t), stations, t));
    TPrefList prefs = MakeEstPrefList();
    SetMaxEstShindo(stations, prefs);
    ASSERT_TRUE(MakeSojihyo());
    ComputeArrivals(prefs, TArrivalInput{q.Lon, q.Lat, q.Depth, q.OriginTime}, *SojihyoTable());
    // Starting at 100 puts the first row's estimate below it, so only later rows are held to the
    // falling order.
    int previousEst = 100, realSeen = 0;
    for (const QByteArray& line : r.lines) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        const int code = o.value(QStringLiteral("code")).toInt();
        // Rows are matched by the prefecture code in each line, not by position, so only the order
        // check below depends on line order.
        const TPrefRec& p = prefs[std::size_t(FindPrefRow(prefs, code))];
        EXPECT_EQ(o.value(QStringLiteral("est")).toInt(), p.EstShindo) << code;
        EXPECT_EQ(o.value(QStringLiteral("name")).toString(), p.Name);
        EXPECT_EQ(o.value(QStringLiteral("distance_km")).toInt(), p.Distance);
        EXPECT_EQ(o.value(QStringLiteral("arrival")).toString(), FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss.zzz"), p.ArrivalTime));
        // For this single run, the test expects max_real and real to be equal on every row.
        EXPECT_EQ(o.value(QStringLiteral("max_real")).toInt(), o.value(QStringLiteral("real")).toInt());
        realSeen += o.value(QStringLiteral("real")).toInt() > 0;
        EXPECT_LE(p.EstShindo, previousEst); // the window's order
        previousEst = p.EstShindo;
    }
    EXPECT_GT(realSeen, 3);
    const QImage picture(png);
    // 18 + 50 * 17 = 868 pixels: 17 pixels for each of the 50 rows, plus 18.
    EXPECT_EQ(picture.height(), 18 + 50 * 17);

    // Deeper than the table: distances, no arrival.
    const auto deep = RunSeismoraCli({QStringLiteral("estimate"), QStringLiteral("--epicentre"), QStringLiteral("142.9,38.1"),
                                      QStringLiteral("--depth"), QStringLiteral("400"), QStringLiteral("--origin"), QStringLiteral("2011/03/11 14:46:16")});
    ASSERT_EQ(deep.status, 0) << deep.err.toStdString();
    const QJsonObject first = QJsonDocument::fromJson(deep.lines.front()).object();
    EXPECT_TRUE(first.value(QStringLiteral("arrival")).isNull());
    EXPECT_GT(first.value(QStringLiteral("distance_km")).toInt(), 0);
}

TEST(EstimateCli, BadInputIsAClearErrorWithStatusTwo)
{
    QTemporaryDir dir;
    const QString notGif = Write(dir, QStringLiteral("x.gif"), QByteArray("not a picture"));
    const QString origin = QStringLiteral("2011/03/11 14:46:16");
    // Each row gives the arguments after "estimate" and a piece of text the error output must
    // contain. For instance, a lone longitude must mention the LON,LAT form, and an epicentre
    // without depth and origin must mention "together".
    const struct {
        QStringList args;
        const char* says;
    } rows[] = {
        {{QStringLiteral("--est"), notGif}, "352 x 400"},
        {{QStringLiteral("--real"), dir.filePath(QStringLiteral("missing.gif"))}, "missing.gif"},
        {{QStringLiteral("--epicentre"), QStringLiteral("142.9,38.1"), QStringLiteral("--depth"), QStringLiteral("deep"), QStringLiteral("--origin"), origin}, "--depth"},
        {{QStringLiteral("--epicentre"), QStringLiteral("142.9,91"), QStringLiteral("--depth"), QStringLiteral("10"), QStringLiteral("--origin"), origin}, "latitude"},
        {{QStringLiteral("--epicentre"), QStringLiteral("142.9"), QStringLiteral("--depth"), QStringLiteral("10"), QStringLiteral("--origin"), origin}, "LON,LAT"},
        {{QStringLiteral("--epicentre"), QStringLiteral("142.9,38.1"), QStringLiteral("--depth"), QStringLiteral("10"), QStringLiteral("--origin"), QStringLiteral("yesterday")}, "--origin"},
        {{QStringLiteral("--epicentre"), QStringLiteral("142.9,38.1")}, "together"},
        {{QStringLiteral("stray")}, "unexpected"},
    };
    // Every bad input must exit with status 2, name its cause on the error output and print no
    // rows.
    for (const auto& row : rows) {
        const auto r = RunSeismoraCli(QStringList{QStringLiteral("estimate")} + row.args);
        EXPECT_EQ(r.status, 2) << row.says;
        EXPECT_TRUE(r.err.contains(row.says)) << r.err.toStdString();
        EXPECT_TRUE(r.lines.isEmpty()) << row.says;
    }
    // A GIF of another size.
    QString error;
    auto scenario = LoadNamedScenario(QStringLiteral("tohoku-2011"), &error);
    ASSERT_TRUE(scenario);
    TKmoniModel model(*scenario);
    // A real GIF of the wrong size is refused with the same size message as a file that is no
    // picture at all.
    const QString wrong = Write(dir, QStringLiteral("w.gif"), model.Picture(jma_s, scenario->Quakes.front().OriginTime, TPictureFault::WrongSize));
    const auto r = RunSeismoraCli({QStringLiteral("estimate"), QStringLiteral("--real"), wrong});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains("352 x 400")) << r.err.toStdString();
}
