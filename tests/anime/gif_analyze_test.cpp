// The block codec on GIFs written by giflib, by the monitor stand-in and by hand (every block
// kind), and on malformed files.
#include "loopetta/anime/gif_analyze.h"
#include "standins/common/scenario.h"
#include "standins/kmoni_model/gif_encoder.h"
#include "standins/kmoni_model/kmoni_model.h"

#include "core/files.h"
#include "core/globals.h"
#include "support/test_support.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray RoundTrip(const QByteArray& in, TGifAnalyze& codec)
{
    EXPECT_TRUE(codec.LoadBytes(in)) << codec.Error().toStdString();
    QByteArray out;
    EXPECT_TRUE(codec.EncodeNow(out));
    return out;
}

// A GIF89a with every block kind: header with a 4-colour table, application (loop),
// comment, plain text, two frames (the second with a local table) and the trailer.
QByteArray AllBlocks()
{
    QByteArray g("GIF89a");
    g += QByteArray::fromHex("0400" "0300" "81" "00" "00");        // 4 x 3, global table of 4
    g += QByteArray::fromHex("000000" "ff0000" "00ff00" "0000ff");
    g += QByteArray::fromHex("21ff0b") + "NETSCAPE2.0" + QByteArray::fromHex("03010000" "00");
    g += QByteArray::fromHex("21fe") + QByteArray("\x05" "hello" "\x03" "abc" "\x00", 11);
    g += QByteArray::fromHex("2101" "0c" "00000000" "04000300" "0808" "0100") + QByteArray("\x02hi\x00", 4);
    g += QByteArray::fromHex("21f904" "05" "0a00" "00" "00");
    g += QByteArray::fromHex("2c" "00000000" "04000300" "00" "02") + QByteArray::fromHex("0484" "1d81" "7a" "00");
    g += QByteArray::fromHex("21f904" "04" "c800" "03" "00");
    g += QByteArray::fromHex("2c" "01000100" "02000100" "80" "ffffff" "000000" "02") + QByteArray::fromHex("024c01" "00");
    g += ";";
    return g;
}

TEST(GifAnalyze, EveryBlockKindRoundTripsByteForByteInFileOrder)
{
    const QByteArray in = AllBlocks();
    TGifAnalyze codec;
    EXPECT_EQ(RoundTrip(in, codec), in);
    QStringList captions;
    for (int i = 0; i < codec.Count(); ++i)
        captions << codec.GetBlockListRec(i)->Caption;
    EXPECT_EQ(captions, (QStringList{"Header", "AppExtension", "CommentExtension", "TextExtension",
                                     "GraphicControlExtension(0)", "ImageBlock(0)", "GraphicControlExtension(1)",
                                     "ImageBlock(1)", "Trailer"}));
    EXPECT_EQ(codec.GetBlockListRec(-1), nullptr);
    EXPECT_EQ(codec.GetBlockListRec(codec.Count()), nullptr);
    const auto& gce = std::get<TGraphicControlExtension>(codec.GetBlockListRec(6)->Block);
    EXPECT_EQ(gce.DelayTime, 200);
    EXPECT_EQ(gce.TransparentColorIndex, 3);
    const auto& img = std::get<TImageBlock>(codec.GetBlockListRec(7)->Block);
    EXPECT_EQ(img.LocalColorTable.size(), 6);
    EXPECT_EQ(img.Address, in.size() - 1 - img.Size);
}

TEST(GifAnalyze, GiflibAndStandInPicturesRoundTrip)
{
    TIndexedPicture pic;
    pic.Width = 37;
    pic.Height = 11;
    for (int i = 0; i < pic.Width * pic.Height; ++i)
        pic.Pixels.push_back(uint8_t((i * 7) % 19));
    for (int i = 0; i < 256; ++i)
        pic.Colors[std::size_t(i)] = qRgb(i, 255 - i, i / 2);
    for (int transparent : {-1, 0}) {
        pic.TransparentIndex = transparent;
        const QByteArray gif = EncodeGif(pic);
        ASSERT_FALSE(gif.isEmpty());
        TGifAnalyze codec;
        EXPECT_EQ(RoundTrip(gif, codec), gif) << transparent;
    }

    SetProgramFolder(testsupport::SourceDir());
    const auto scenario = LoadScenario(ShippedDataPath(QStringLiteral("scenarios/two-quakes.json")));
    ASSERT_TRUE(scenario);
    const TKmoniModel model(*scenario);
    const QByteArray picture = model.Picture(TKyoshinKind::jma_s, AddSec(30, scenario->Start));
    ASSERT_GT(picture.size(), 2000);
    TGifAnalyze codec;
    EXPECT_EQ(RoundTrip(picture, codec), picture);

    // Through files: the saved file replaces the old one.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.gif"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(picture + "trailing garbage");
    f.close();
    TGifAnalyze fileCodec;
    ASSERT_TRUE(fileCodec.LoadData(file));
    ASSERT_TRUE(fileCodec.SaveData(file));
    EXPECT_EQ(testsupport::ReadFile(file), picture); // bytes after the trailer are not kept
}

TEST(GifAnalyze, NoGlobalTableNoTrailerAndStrayBytes)
{
    // No global colour table: none read, none written.
    QByteArray plain("GIF89a");
    plain += QByteArray::fromHex("0100" "0100" "00" "00" "00");
    plain += QByteArray::fromHex("2c" "00000000" "01000100" "00" "02" "024401" "00") + ";";
    TGifAnalyze codec;
    EXPECT_EQ(RoundTrip(plain, codec), plain);
    EXPECT_TRUE(std::get<THeader>(codec.GetBlockListRec(0)->Block).ColorTable.isEmpty());

    // No trailer: none written.
    const QByteArray noTrailer = plain.left(plain.size() - 1);
    TGifAnalyze c2;
    EXPECT_EQ(RoundTrip(noTrailer, c2), noTrailer);
    EXPECT_EQ(c2.GetBlockListRec(c2.Count() - 1)->BlockType, TBlockType::btImgBlock);

    // Stray bytes between blocks and an extension of unknown label: entries, not written.
    const int at = int(plain.indexOf('\x2c'));
    QByteArray stray = plain;
    stray.insert(at, QByteArray::fromHex("7777" "2133"));
    TGifAnalyze c3;
    EXPECT_EQ(RoundTrip(stray, c3), plain);
    EXPECT_EQ(c3.GetBlockListRec(1)->Caption, "Unknown Extension");
    EXPECT_EQ(c3.GetBlockListRec(1)->Info, QStringLiteral("\"0x77\" in 0x%1").arg(QString::number(at, 16).rightJustified(8, QLatin1Char('0')).toUpper()));
    EXPECT_EQ(c3.GetBlockListRec(3)->BlockType, TBlockType::btImgBlock);

    // Eight stray bytes are kept as entries; the ninth refuses the file.
    TGifAnalyze c4;
    QByteArray eight = plain;
    eight.insert(at, QByteArray(8, '\x55'));
    EXPECT_TRUE(c4.LoadBytes(eight));
    QByteArray nine = plain;
    nine.insert(at, QByteArray(9, '\x55'));
    TGifAnalyze c5;
    EXPECT_FALSE(c5.LoadBytes(nine));
    EXPECT_EQ(c5.Error(), "Too many unknown extensions !");

    // A file of no image (the header, then the trailer, stray bytes before it or not) keeps its
    // trailer, and what is written reads back the same.
    QByteArray headerOnly("GIF89a");
    headerOnly += QByteArray::fromHex("0400" "0300" "81" "00" "00" "000000" "ff0000" "000049" "21fe05");
    for (const QByteArray& between : {QByteArray(), QByteArray::fromHex("694c84")}) {
        TGifAnalyze c6;
        EXPECT_EQ(RoundTrip(headerOnly + between + ";", c6), headerOnly + ";");
        EXPECT_EQ(c6.GetBlockListRec(c6.Count() - 1)->BlockType, TBlockType::btTrailer);
        // Nothing but the header (and stray bytes): the header alone, which reads back too.
        TGifAnalyze c7;
        EXPECT_EQ(RoundTrip(headerOnly + between, c7), headerOnly);
        TGifAnalyze c8;
        EXPECT_EQ(RoundTrip(headerOnly, c8), headerOnly);
    }

    QByteArray out;
    TGifAnalyze empty;
    EXPECT_FALSE(empty.EncodeNow(out));
}

TEST(GifAnalyze, MalformedFilesAreRefusedWithoutReadingOutsideTheBuffer)
{
    const QByteArray good = AllBlocks();
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* error;
    };
    QByteArray longSub = good;
    longSub[int(good.indexOf("hello")) - 1] = char(200); // comment sub-block runs past the end
    QByteArray longTable = good.left(13);                  // global table flag, no table
    QByteArray bigLocal = good;                            // local table claims 256 colours
    bigLocal[int(good.lastIndexOf('\x2c')) + 9] = char(0x87);
    const std::vector<Case> cases{
        {"not a GIF", QByteArray("PNG89a1234567"), "not a GIF"},
        {"header cut", good.left(8), "TGifAnalyze.DecodeHeader"},
        {"colour table cut", longTable, "TGifAnalyze.DecodeHeader"},
        {"sub-block past the end", longSub, "TGifAnalyze.DecodeCommentExtension"},
        {"local table past the end", bigLocal, "TGifAnalyze.DecodeImageBlock"},
        {"graphic control cut", good.left(int(good.indexOf("\x21\xf9")) + 4), "TGifAnalyze.DecodeGraphicControlExtension"},
        {"application cut", good.left(int(good.indexOf("NETSCAPE")) + 3), "TGifAnalyze.DecodeApplicationExtension"},
        {"text cut", good.left(int(good.indexOf("\x21\x01")) + 9), "TGifAnalyze.DecodePlainTextExtension"},
    };
    for (const Case& c : cases) {
        TGifAnalyze codec;
        EXPECT_FALSE(codec.LoadBytes(c.bytes)) << c.name;
        EXPECT_TRUE(codec.Error().contains(QLatin1String(c.error))) << c.name << ": " << codec.Error().toStdString();
    }
    // Every prefix: refused, or read as the blocks it holds in full; never a crash.
    for (int n = 1; n < good.size(); ++n) {
        TGifAnalyze codec;
        if (codec.LoadBytes(good.left(n))) {
            QByteArray out;
            ASSERT_TRUE(codec.EncodeNow(out));
            EXPECT_EQ(out, good.left(n)) << n;
        }
    }
}

} // namespace
