// Our GIF frame decoder against giflib: the same pixels, colours and geometry for every
// picture the tests have (the fuzzing seeds, the stand-in's pictures of every kind through
// an earthquake, pictures made with giflib that push the LZW table to its end, interlaced
// ones), and a refusal wherever giflib refuses a cut or damaged picture.

#include "gif_maker.h"
#include "monitor/picture_reader.h"
#include "standins/kmoni_model/kmoni_model.h"

#include "test_support.h"

#include <QDir>
#include <QDirIterator>
#include <gtest/gtest.h>
#include <random>

using namespace testsupport;

namespace {

// Both decoders on the same bytes; a failure names the picture.
void ExpectSameAsGiflib(const QByteArray& bytes, const std::string& what)
{
    TGifFrame ours, theirs;
    QString ourError, theirError;
    const bool ok = DecodeGifFrame0(bytes, ours, ourError);
    const bool ref = DecodeGifFrame0WithGiflib(bytes, theirs, theirError);
    ASSERT_EQ(ok, ref) << what << ": ours \"" << ourError.toStdString() << "\", giflib \"" << theirError.toStdString() << "\"";
    if (!ok)
        return;
    EXPECT_EQ(ours.ScreenSize, theirs.ScreenSize) << what;
    EXPECT_EQ(ours.Left, theirs.Left) << what;
    EXPECT_EQ(ours.Top, theirs.Top) << what;
    ASSERT_EQ(ours.Width, theirs.Width) << what;
    ASSERT_EQ(ours.Height, theirs.Height) << what;
    ASSERT_EQ(ours.ColorCount, theirs.ColorCount) << what;
    for (int i = 0; i < ours.ColorCount; ++i)
        ASSERT_EQ(ours.Colors[std::size_t(i)], theirs.Colors[std::size_t(i)]) << what << " colour " << i;
    ASSERT_EQ(ours.Pixels.size(), theirs.Pixels.size()) << what;
    const auto diff = std::mismatch(ours.Pixels.begin(), ours.Pixels.end(), theirs.Pixels.begin());
    EXPECT_TRUE(diff.first == ours.Pixels.end())
        << what << ": first different pixel " << (diff.first - ours.Pixels.begin());
}

TScenario Quake()
{
    TScenario scenario;
    TScenarioQuake q;
    EXPECT_TRUE(TryEncodeDateTime({2022, 6, 20, 10, 31, 34, 0}, q.OriginTime));
    q.Lat = 37.5;
    q.Lon = 137.3;
    q.Depth = 10;
    q.Magnitude = 6.8;
    scenario.Start = q.OriginTime;
    scenario.Quakes.push_back(q);
    return scenario;
}

// Random pixels over `colours` colours: short strings, the table filled to 4096 codes and
// then used without a clear code.
TGifPicture Noise(int colours, bool interlace, unsigned seed)
{
    TGifPicture pic = MonitorGifPicture();
    pic.Colors.resize(std::size_t(colours));
    for (int i = 0; i < colours; ++i)
        pic.Colors[std::size_t(i)] = qRgb(i, 255 - i, (i * 7) & 255);
    std::mt19937 rng(seed);
    for (uint8_t& p : pic.Pixels)
        p = uint8_t(rng() % unsigned(colours));
    pic.Interlace = interlace;
    return pic;
}

} // namespace

TEST(GifDecode, SameAsGiflibOnTheSeedPictures)
{
    int n = 0;
    QDirIterator it(SourceDir() + "/fuzz/seeds", {"*.gif"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        ExpectSameAsGiflib(ReadFile(path), path.toStdString());
        ++n;
    }
    EXPECT_GT(n, 0);
}

TEST(GifDecode, SameAsGiflibOnTheStandInsPicturesThroughAnEarthquake)
{
    const TScenario scenario = Quake();
    const TKmoniModel model(scenario);
    const TDateTime origin = scenario.Quakes.front().OriginTime;
    for (int s : {0, 3, 10, 25, 60, 120}) {
        for (int kind = 0; kind < int(KyoshinKindCount); ++kind) {
            const QByteArray gif = model.Picture(TKyoshinKind(kind), AddSec(s, origin));
            if (!gif.isEmpty())
                ExpectSameAsGiflib(gif, "kind " + std::to_string(kind) + " at +" + std::to_string(s) + " s");
        }
        ExpectSameAsGiflib(model.Picture(jma_s, AddSec(40, origin), TPictureFault::Tiny), "tiny");
        ExpectSameAsGiflib(model.Picture(jma_s, AddSec(40, origin), TPictureFault::WrongSize), "wrong size");
    }
}

TEST(GifDecode, SameAsGiflibOnFullTablesFramesAndInterlace)
{
    for (const int colours : {2, 4, 16, 256}) {
        for (const bool interlace : {false, true}) {
            const QByteArray gif = MakeGif(Noise(colours, interlace, unsigned(colours)));
            ASSERT_FALSE(gif.isEmpty());
            ExpectSameAsGiflib(gif, std::to_string(colours) + " colours" + (interlace ? ", interlaced" : ""));
        }
    }
    TGifPicture framed = Noise(16, false, 7);
    framed.Left = 30;
    framed.Top = 41;
    framed.Width = 100;
    framed.Height = 77;
    framed.Pixels.resize(100 * 77);
    framed.GraphicsControl = false;
    framed.ExtraFrames = 2;
    ExpectSameAsGiflib(MakeGif(framed), "a frame inside the screen");
}

TEST(GifDecode, RefusesWhereGiflibRefuses)
{
    const TScenario scenario = Quake();
    const TKmoniModel model(scenario);
    const QByteArray good = model.Picture(acmap_s, AddSec(30, scenario.Quakes.front().OriginTime));
    // Cut anywhere: the header, the colour table, the extension, the image data, the end.
    for (int cut = 0; cut < good.size(); cut += cut < 900 ? 1 : 97)
        ExpectSameAsGiflib(good.left(cut), "cut at " + std::to_string(cut));
    // Damaged bytes in the image data (code values the table does not have yet).
    std::mt19937 rng(3);
    for (int i = 0; i < 200; ++i) {
        QByteArray bad = good;
        const int at = 800 + int(rng() % unsigned(good.size() - 801));
        bad[at] = char(rng());
        TGifFrame frame;
        QString error;
        DecodeGifFrame0(bad, frame, error);  // whatever it says, it stays inside the buffers (ASan)
    }
    TGifFrame frame;
    QString error;
    EXPECT_FALSE(DecodeGifFrame0("PNG", frame, error));
    EXPECT_EQ(error, "not a GIF picture");
}
