// seismora-cli scale and sample run as real processes.

#include "gif_maker.h"

#include "test_support.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {
// Runs the real seismora-cli process and returns its exit status, stdout lines and stderr.
TCliResult Cli(const QStringList& args) { return RunSeismoraCli(args); }
// A line that is not a JSON object gives an empty object, so the field checks then fail on default
// values.
QJsonObject Obj(const QByteArray& line) { return QJsonDocument::fromJson(line).object(); }

// Writes bytes into the temporary directory and returns the full path. A failed open is reported,
// but the path is still returned.
QString Write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
}
} // namespace

TEST(CliScale, ColourToScaleAndBack)
{
    // Three colour components give a scale number and --index gives a colour. A missing component,
    // a component of 256 or a non-numeric index must end with status 2.
    struct Case { QStringList args; int status; QByteArray out; } cases[] = {
        {{"0", "4", "210"}, 0, "0"},
        {{"128", "128", "128"}, 0, "255"},
        {{"255", "231", "0"}, 0, "56"},
        {{"--index", "0"}, 0, "#0004D2"},
        {{"--index", "99"}, 0, "#990000"},
        {{"--index", "255"}, 0, "#FFFFFF"},
        {{"1", "2"}, 2, ""},
        {{"1", "2", "256"}, 2, ""},
        {{"--index", "x"}, 2, ""},
    };
    for (const Case& c : cases) {
        const TCliResult r = Cli(QStringList{"scale"} + c.args);
        EXPECT_EQ(r.status, c.status) << qPrintable(c.args.join(' '));
        if (c.status == 0) {
            // A success prints exactly one line; a failure must write to stderr.
            ASSERT_EQ(r.lines.size(), 1);
            EXPECT_EQ(r.lines[0], c.out);
        } else {
            EXPECT_FALSE(r.err.isEmpty());
        }
    }
}

TEST(CliSample, OneLinePerStationThenTheCounts)
{
    QTemporaryDir dir;
    // A v5 list with three stations; A, B and C read their pixels at (10, 20), (11, 20) and (12,
    // 24).
    const QString stations = Write(dir, "k.dat",
        "v5\n"
        "A,1,x,one,P,1,10,139.0,35.0,10,20,0,0,0\n"
        "B,1,x,\"two\",P,1,10,139.0,35.0,11,20,0,0,0\n"
        "C,1,x,south,Q,1,80,127.0,26.0,12,20,0,0,0\n");
    // Each pixel index is row times 352 plus column, so 20 * 352 + 10 is station A's pixel.
    TGifPicture pic = MonitorGifPicture(101); // grey
    pic.Pixels[20 * 352 + 10] = 45;
    pic.Pixels[24 * 352 + 12] = 99;
    const QString gif = Write(dir, "m.gif", MakeGif(pic));

    const TCliResult r = Cli({"sample", "--stations", stations, gif});
    ASSERT_EQ(r.status, 0) << r.err.constData();
    // One line per station, then a summary line.
    ASSERT_EQ(r.lines.size(), 4);
    const QJsonObject a = Obj(r.lines[0]);
    EXPECT_EQ(a["index"].toInt(), 0);
    EXPECT_EQ(a["name"].toString(), "P/one");
    EXPECT_EQ(a["x"].toInt(), 10);
    EXPECT_EQ(a["y"].toInt(), 20);
    EXPECT_EQ(a["color"].toString(), "#E3FF04");
    EXPECT_EQ(a["scale"].toInt(), 45);
    // B keeps its quotes in the name. Its pixel is the index-101 background, so it reads scale 255
    // and colour #C8C8C8.
    EXPECT_EQ(Obj(r.lines[1])["name"].toString(), "P/\"two\"");
    EXPECT_EQ(Obj(r.lines[1])["scale"].toInt(), 255);
    EXPECT_EQ(Obj(r.lines[1])["color"].toString(), "#C8C8C8");
    EXPECT_EQ(Obj(r.lines[2])["y"].toInt(), 24);
    EXPECT_EQ(Obj(r.lines[2])["scale"].toInt(), 99);
    const QJsonObject sum = Obj(r.lines[3]);
    EXPECT_EQ(sum["stations"].toInt(), 3);
    // Two stations found a reading and one found the grey background.
    EXPECT_EQ(sum["valid"].toInt(), 2);
    EXPECT_EQ(sum["grey"].toInt(), 1);

    const TCliResult v2 = Cli({"sample", "--version", "2", "--stations", stations, gif});
    ASSERT_EQ(v2.status, 0);
    // Under --version 2, station C is placed at y 20, which falls on the background, so it reads
    // 255.
    EXPECT_EQ(Obj(v2.lines[2])["y"].toInt(), 20);
    EXPECT_EQ(Obj(v2.lines[2])["scale"].toInt(), 255);
}

TEST(CliSample, ShippedStationListIsTheDefault)
{
    QTemporaryDir dir;
    const QString gif = Write(dir, "m.gif", MakeGif(MonitorGifPicture(57)));
    const TCliResult r = Cli({"sample", gif});
    ASSERT_EQ(r.status, 0) << r.err.constData();
    // With no --stations the shipped list is used; on a uniform picture every station reads 57, so
    // valid equals the station lines.
    ASSERT_GT(r.lines.size(), 1500);
    EXPECT_EQ(Obj(r.lines[0])["scale"].toInt(), 57);
    EXPECT_EQ(Obj(r.lines.back())["valid"].toInt(), r.lines.size() - 1);
}

TEST(CliSample, RefusedPicturesAndBadArguments)
{
    QTemporaryDir dir;
    TGifPicture small = MonitorGifPicture(57);
    small.ScreenWidth = 351;
    small.Pixels.resize(351 * 400);
    // Status 1 is for pictures that are refused: wrong width, no reading at all, not a GIF. Status
    // 2 is for arguments: an unknown version, a list with a bad header, an unreadable file. Each
    // must print the named text to stderr and nothing to stdout.
    struct Case { QStringList args; int status; const char* message; } cases[] = {
        {{"sample", Write(dir, "small.gif", MakeGif(small))}, 1, "351 x 400"},
        {{"sample", Write(dir, "grey.gif", MakeGif(MonitorGifPicture(100)))}, 1, "without a reading"},
        {{"sample", Write(dir, "junk.gif", "junk")}, 1, "not a GIF"},
        {{"sample", "--version", "4", "x.gif"}, 2, "--version"},
        {{"sample", "--stations", Write(dir, "bad.dat", "v4\n"), "x.gif"}, 2, "not a station list"},
        {{"sample", dir.filePath("missing.gif")}, 2, "cannot read"},
    };
    for (const Case& c : cases) {
        const TCliResult r = Cli(c.args);
        EXPECT_EQ(r.status, c.status) << qPrintable(c.args.join(' '));
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.constData();
        EXPECT_TRUE(r.lines.isEmpty());
    }
}
