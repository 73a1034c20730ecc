// The picture access threads: the station's pixel, grey stations, the size rule, the retry
// and give-up rules against the monitor stand-in's failure switches (over loopback).
#include "anime_standin_fixture.h"
#include "core/globals.h"
#include "loopetta/anime/kyoshin_access.h"
#include "loopetta/loopetta_log.h"
#include "monitor/scale_palette.h"
#include "standins/common/scenario.h"
#include "standins/kmoni/kmoni_server.h"
#include "standins/kmoni_model/gif_encoder.h"
#include "support/test_support.h"

#include <QDir>
#include <QPoint>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace anime;

namespace {

// A 352 x 400 picture: index 0 black everywhere, index 1 a bar colour at the given pixels.
QByteArray Picture(const std::vector<QPoint>& coloured, int scale = 40)
{
    // Index 0 is transparent and black, and index 1 is the palette colour for `scale`, so a
    // station on a coloured pixel should read that scale back.
    TIndexedPicture p;
    p.Width = 352;
    p.Height = 400;
    p.Pixels.assign(352 * 400, 0);
    p.Colors[0] = qRgb(0, 0, 0);
    p.Colors[1] = TScalePalette::GetColor(scale);
    p.TransparentIndex = 0;
    for (QPoint pt : coloured)
        p.Pixels[std::size_t(pt.y() * 352 + pt.x())] = 1;
    return EncodeGif(p);
}

TEST(AnimeAccess, StationPixelsSouthernRowsAndGreyStations)
{
    TKyoshinList st(2);
    // Station 0 at latitude 29.0 is read four rows below its Y, at (10,24); station 1 at 29.2 is
    // read at its own (30,40).
    st[0].X = 10, st[0].Y = 20, st[0].Lat = 29.0f; // read 4 rows lower
    st[1].X = 30, st[1].Y = 40, st[1].Lat = 29.2f;
    TKMRec rec;
    QString error;
    ASSERT_TRUE(ColorToData(Picture({{10, 24}, {30, 40}}, 40), st, rec, error)) << error.toStdString();
    ASSERT_EQ(rec.List.size(), 2u);
    EXPECT_EQ(rec.List[0].Scale, 40);
    EXPECT_EQ(rec.List[1].Scale, 40);
    EXPECT_EQ(rec.List[1].Index, 1);
    // Swapping the coloured rows to each station's other row leaves both on transparent pixels,
    // which shows the shift applies to 29.0 and not to 29.2.
    ASSERT_TRUE(ColorToData(Picture({{10, 20}, {30, 44}}, 40), st, rec, error));
    // 255 is what a station on an uncoloured pixel reads as.
    EXPECT_EQ(rec.List[0].Scale, 255);
    EXPECT_EQ(rec.List[1].Scale, 255);

    // kMaxGreyStations - 1 grey stations are accepted, kMaxGreyStations refuse the picture.
    for (int grey : {kMaxGreyStations - 1, kMaxGreyStations}) {
        TKyoshinList many;
        std::vector<QPoint> coloured;
        // There are kMaxGreyStations + 5 stations on rows from 100, with X wrapping every 300
        // pixels; the first `grey` of them stay uncoloured.
        for (int i = 0; i < kMaxGreyStations + 5; ++i) {
            anime::TKyoshinRec r;
            r.X = i % 300, r.Y = 100 + i / 300, r.Lat = 35;
            many.push_back(r);
            if (i >= grey)
                coloured.push_back({r.X, r.Y});
        }
        TKMRec m;
        EXPECT_EQ(ColorToData(Picture(coloured), many, m, error), grey < kMaxGreyStations) << grey;
        EXPECT_EQ(m.List.empty(), grey >= kMaxGreyStations); // a refused picture leaves no entries
    }
    // Bytes after the signature that are not a GIF make decoding fail.
    EXPECT_FALSE(ColorToData(QByteArray("GIF89a broken"), st, rec, error));
}

// Each thread logs its station count, its palette's colours and its start as it is made.
TEST(AnimeAccess, ACreatedThreadLogsItsListItsPaletteAndItsStart)
{
    QTemporaryDir dir;
    // The log clock is fixed, and each line is cut after "] " so that only the message text is
    // compared.
    TLoopettaLog log(dir.path(), [] { return 46000.5; });
    log.Start();
    TKMQueue todo, results;
    const std::atomic<bool> stop{false};
    {
        // Neither thread is started; construction alone writes the first two lines, and the block
        // ends both before the log stops.
        TKyoshinAccess a(0, TKyoshinList(3), TPictureSource{}, todo, results, stop, &log, {});
        TKyoshinAccess b(1, TKyoshinList(3), TPictureSource{}, todo, results, stop, &log, {});
    }
    log.Stop();
    QFile f(log.InfoFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QStringList lines;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            lines << QString::fromUtf8(line.trimmed()).section(QStringLiteral("] "), 1);
    // All of thread 0's lines precede thread 1's, and each thread's Start line carries its number.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("強震リスト数:3"), QStringLiteral("LoadPalette:100"), QStringLiteral("KyoshinAccess-0:Start"),
                                  QStringLiteral("強震リスト数:3"), QStringLiteral("LoadPalette:100"), QStringLiteral("KyoshinAccess-1:Start")}));
}

TEST(AnimeAccess, AFolderPictureOf2000BytesIsMissingAndOf2001Decoded)
{
    QTemporaryDir dir;
    TKyoshinList st(1);
    st[0].X = 5, st[0].Y = 5, st[0].Lat = 35;
    const QByteArray gif = Picture({{5, 5}});
    ASSERT_LT(gif.size(), 2000);
    const TDateTime t0 = *ParseScenarioTime(QStringLiteral("2025/10/05 00:21:00"));
    TPictureSource source;
    source.Folder = dir.path();
    source.KindName = QStringLiteral("jma_s");
    TKMQueue todo, results;
    for (int i = 0; i < 2; ++i) {
        const TDateTime t = AddSec(i, t0);
        // The file name is the second's time followed by the kind, e.g. 20251005002100.jma_s.gif
        // for t0.
        QFile f(dir.filePath(FormatDateTime(QStringLiteral("yyyymmddhhnnss"), t) + QStringLiteral(".jma_s.gif")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The zero padding sets the size: second 0's file is exactly 2000 bytes, second 1's is
        // 2001.
        f.write(gif + QByteArray((i == 0 ? 2000 : 2001) - gif.size(), '\0')); // bytes after the trailer
        f.close();
        auto rec = std::make_unique<TKMRec>();
        rec->DateTime = t;
        todo.Push(std::move(rec));
    }
    std::atomic<bool> stop{false};
    // Without a log or a give-up callback, the thread is only observed through the queues.
    TKyoshinAccess a(0, st, source, todo, results, stop, nullptr, nullptr);
    a.Start();
    a.Wait();
    ASSERT_EQ(results.Count(), 1u);
    // Only second 1, at 2001 bytes, passes the size rule.
    EXPECT_EQ(results.Pop()->DateTime, AddSec(1, t0));
    EXPECT_EQ(todo.Count(), 0u); // a folder's bad picture is left out, not retried
}

class AnimeAccessStandIn : public AnimeStandInFixture {
protected:
    // One thread on `seconds` seconds; the requests it made, whether it gave up.
    std::pair<int, bool> RunOne(int seconds, TKMQueue& todo, TKMQueue& results)
    {
        const TDateTime t0 = *ParseScenarioTime(QStringLiteral("2025/10/05 00:21:20"));
        for (int i = 0; i < seconds; ++i) {
            auto rec = std::make_unique<TKMRec>();
            rec->DateTime = AddSec(i, t0);
            todo.Push(std::move(rec));
        }
        // Cleared here so the count covers this run's requests only.
        server->ClearRequests();
        std::atomic<bool> stop{false};
        // Starts at -1 so that a callback never made is not read as "did not give up"; the
        // returned flag is true only if the callback reported true.
        std::atomic<int> gaveUp{-1};
        TKyoshinAccess a(0, stations, Source(), todo, results, stop, nullptr, [&](int tag, bool g) {
            EXPECT_EQ(tag, 0);
            gaveUp = g ? 1 : 0;
        });
        a.Start();
        a.Wait();
        return {int(server->Requests().size()), gaveUp.load() == 1};
    }
};

TEST_F(AnimeAccessStandIn, GoodSecondsOneRequestEach)
{
    TKMQueue todo, results;
    const auto [requests, gaveUp] = RunOne(3, todo, results);
    // One request per second shows that a good picture is never fetched twice.
    EXPECT_EQ(requests, 3);
    EXPECT_FALSE(gaveUp);
    ASSERT_EQ(results.Count(), 3u);
    // This checks the first result popped.
    EXPECT_EQ(results.Pop()->List.size(), stations.size()); // one entry per station, in order
}

TEST_F(AnimeAccessStandIn, FailuresRetryByTheirRulesAndTheNinthErrorGivesUp)
{
    struct Case {
        TKmoniFault fault;
        int requestsPerTry; // 404 and 500 end the tries at once, a reset too; tiny pictures take 4
    };
    const Case cases[] = {
        {TKmoniFault::NotFound, 1},
        {TKmoniFault::ServerError, 1},
        {TKmoniFault::Tiny, 4},
        {TKmoniFault::Reset, 1},
        {TKmoniFault::ManyGrey, 1},
    };
    for (const Case& c : cases) {
        // The fault holds for every request in this run.
        server->SetFault(c.fault);
        TKMQueue todo, results;
        const auto [requests, gaveUp] = RunOne(2, todo, results);
        EXPECT_TRUE(gaveUp) << KmoniFaultName(c.fault).toStdString();
        // The ninth failed try gives up, so a Tiny fault costs 9 × 4 = 36 requests and every other
        // fault costs 9.
        EXPECT_EQ(requests, 9 * c.requestsPerTry) << KmoniFaultName(c.fault).toStdString();
        EXPECT_EQ(results.Count(), 0u);
        // Neither second produced a result, and both remain queued.
        EXPECT_EQ(todo.Count(), 2u); // the seconds stay for other threads
    }
}

} // namespace
