// The monitor stand-in's pictures, read back with the program's own picture reader.

#include "core/datetime.h"
#include "core/geodesy.h"
#include "core/globals.h"
#include "monitor/picture_reader.h"
#include "core/quake_model.h"
#include "standins/kmoni_model/kmoni_model.h"
#include "standins/kmoni_model/shaking.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QFile>
#include <algorithm>
#include <map>
#include <stdexcept>
#include <thread>

namespace {

TDateTime At(int hour, int minute, int second)
{
    TDateTime t = 0;
    EXPECT_TRUE(TryEncodeDateTime({2024, 5, 1, hour, minute, second, 0}, t));
    return t;
}

// One shallow M6.8 under central Honshu at 12:00:00, reported at 12:00:08 and 12:00:20.
TScenario InlandQuake()
{
    TScenario s;
    s.Name = QStringLiteral("inland");
    s.Start = At(12, 0, 0);
    TScenarioQuake q;
    q.Id = QStringLiteral("20240501120000");
    q.OriginTime = At(12, 0, 0);
    q.Lat = 36.2;
    q.Lon = 138.2;
    q.Depth = 10;
    q.Magnitude = 6.8;
    for (const double at : {8.0, 20.0}) {
        TScenarioReport r;
        r.At = at;
        r.OriginTime = q.OriginTime;
        r.Lat = q.Lat;
        r.Lon = q.Lon;
        r.Depth = q.Depth;
        r.Magnitude = q.Magnitude;
        q.Reports.push_back(r);
    }
    s.Quakes.push_back(q);
    return s;
}

TDateTime Plus(TDateTime t, double seconds) { return AddSec(seconds, t); }

class KmoniModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { model = new TKmoniModel(InlandQuake()); }
    static void TearDownTestSuite()
    {
        delete model;
        model = nullptr;
    }

    static double KmFromEpicentre(int i)
    {
        const TKyoshinRec& rec = model->Station(i);
        return GetHubenyDistance(138.2, 36.2, rec.LonLat.Lng.ToDouble(), rec.LonLat.Lat.ToDouble());
    }
    // The station nearest to `km` from the epicentre.
    static int StationAt(double km)
    {
        int best = 0;
        for (int i = 1; i < model->StationCount(); ++i)
            if (std::abs(KmFromEpicentre(i) - km) < std::abs(KmFromEpicentre(best) - km))
                best = i;
        return best;
    }
    static TKyoshinList Stations()
    {
        TKyoshinList list;
        for (int i = 0; i < model->StationCount(); ++i)
            list.push_back(model->Station(i));
        return list;
    }
    static int PeakScale(int station, TKyoshinKind kind)
    {
        int peak = 0;
        for (int s = 0; s < 240; ++s)
            peak = std::max<int>(peak, model->StationScale(station, kind, Plus(At(12, 0, 0), s)));
        return peak;
    }

    static TKmoniModel* model;
};

TKmoniModel* KmoniModelTest::model = nullptr;

const TKyoshinKind kRealtimeKinds[] = {acmap_s, jma_s, acmap_b, jma_b, jma_s_B, vcmap_s, vcmap_b, dcmap_s, dcmap_b,
                                       rsp0125_s, rsp0125_b, rsp0250_s, rsp0250_b, rsp0500_s, rsp0500_b,
                                       rsp1000_s, rsp1000_b, acmap_s_C};

TEST_F(KmoniModelTest, EveryKindReadsBackAsTheModelsScales)
{
    TPictureReader reader;
    for (const TKyoshinKind kind : kRealtimeKinds) {
        for (const int second : {-3600, 15, 40}) {
            SCOPED_TRACE(testing::Message() << KyoshinKindURLNames[kind] << " at " << second);
            const TDateTime t = Plus(At(12, 0, 0), second);
            const QByteArray gif = model->Picture(kind, t);
            EXPECT_GT(gif.size(), 2000);
            TKyoshinList list = Stations();
            const TPictureReadResult r = reader.Read(gif, list, {});
            ASSERT_TRUE(r.Ok) << r.Error.toStdString();
            EXPECT_EQ(r.Grey, 0);
            EXPECT_EQ(reader.Frame().ScreenSize, MonitorImageSize);
            int mismatches = 0;
            for (int i = 0; i < model->StationCount(); ++i)
                mismatches += list[std::size_t(i)].Scale != model->StationScale(i, kind, t);
            EXPECT_EQ(mismatches, 0);
        }
    }
}

TEST_F(KmoniModelTest, PeakIntensityFollowsTheAttenuationRelation)
{
    for (const double km : {15.0, 60.0, 150.0, 300.0}) {
        const int i = StationAt(km);
        SCOPED_TRACE(model->Station(i).Name.toStdString());
        const double expected = 30 + 10 * quake_model::EstimateIntensity({36.2, 138.2, 10, 6.8}, KmFromEpicentre(i),
                                                                         kmoni::SiteOf(model->Station(i).Name).Amplification);
        EXPECT_NEAR(PeakScale(i, jma_s), expected, 1.5);
    }
}

TEST_F(KmoniModelTest, PWaveComesBeforeTheSWave)
{
    const int i = StationAt(150);
    const auto times = ShippedTravelTimeTable()->Times(10, KmFromEpicentre(i));
    ASSERT_TRUE(times);
    const TDateTime origin = At(12, 0, 0);
    for (const TKyoshinKind kind : {acmap_s, jma_s, vcmap_s}) {
        SCOPED_TRACE(KyoshinKindURLNames[kind]);
        const int before = model->StationScale(i, kind, Plus(origin, times->P - 3));
        const int pWave = model->StationScale(i, kind, Plus(origin, times->P + 3));
        const int sWave = model->StationScale(i, kind, Plus(origin, times->S + 2));
        EXPECT_LT(before, 15);
        EXPECT_GT(pWave, before + 5);
        EXPECT_GT(sWave, pWave + 5);
    }
}

TEST_F(KmoniModelTest, ShakingWeakensWithDistanceAndUnderground)
{
    struct Ring {
        double from, to;
        double surface = 0, borehole = 0;
        int count = 0;
    };
    std::vector<Ring> rings{{0, 50}, {50, 150}, {150, 300}, {300, 600}};
    for (int i = 0; i < model->StationCount(); i += 3) {
        const double km = KmFromEpicentre(i);
        for (Ring& r : rings) {
            if (km >= r.from && km < r.to) {
                r.surface += PeakScale(i, acmap_s);
                r.borehole += PeakScale(i, acmap_b);
                ++r.count;
            }
        }
    }
    for (std::size_t k = 0; k < rings.size(); ++k) {
        ASSERT_GT(rings[k].count, 0);
        const double surface = rings[k].surface / rings[k].count, borehole = rings[k].borehole / rings[k].count;
        EXPECT_GT(surface, borehole + 5) << "ring " << k;
        if (k > 0) {
            EXPECT_LT(surface, rings[k - 1].surface / rings[k - 1].count - 5) << "ring " << k;
        }
    }
}

TEST_F(KmoniModelTest, QuietSecondsShowSmallNoise)
{
    const TDateTime quiet = At(11, 0, 0);
    double sum = 0;
    int changed = 0;
    for (int i = 0; i < model->StationCount(); ++i) {
        const int scale = model->StationScale(i, jma_s, quiet);
        EXPECT_LE(scale, 12);
        sum += scale;
        changed += scale != model->StationScale(i, jma_s, Plus(quiet, 1));
    }
    EXPECT_NEAR(sum / model->StationCount(), 5, 2.5); // intensity about -2.5
    EXPECT_GT(changed, model->StationCount() / 10);
}

TEST_F(KmoniModelTest, PicturesAreDeterministic)
{
    const TDateTime t = Plus(At(12, 0, 0), 30);
    const QByteArray first = model->Picture(jma_s, t);
    EXPECT_EQ(model->Picture(jma_s, Plus(t, 0.4)), first); // the whole second
    EXPECT_EQ(TKmoniModel(InlandQuake()).Picture(jma_s, t), first);
    EXPECT_NE(model->Picture(jma_s, Plus(t, 1)), first);
    EXPECT_EQ(model->Picture(jma_s_B, t), first);
}

TEST_F(KmoniModelTest, ConcurrentCallsMakeTheSamePictures)
{
    const TDateTime t = Plus(At(12, 0, 0), 20);
    std::vector<QByteArray> expected;
    for (const TKyoshinKind kind : kRealtimeKinds)
        expected.push_back(model->Picture(kind, t));
    std::vector<std::vector<QByteArray>> made(4);
    std::vector<std::thread> threads;
    for (auto& out : made)
        threads.emplace_back([&out, t] {
            for (const TKyoshinKind kind : kRealtimeKinds)
                out.push_back(model->Picture(kind, t));
        });
    for (auto& th : threads)
        th.join();
    for (const auto& out : made)
        EXPECT_EQ(out, expected);
}

TEST_F(KmoniModelTest, FaultyPicturesFailTheReader)
{
    const TDateTime t = Plus(At(12, 0, 0), 30);
    TPictureReader reader;
    TKyoshinList list = Stations();

    const QByteArray wrongSize = model->Picture(jma_s, t, TPictureFault::WrongSize);
    TGifFrame frame;
    QString error;
    ASSERT_TRUE(DecodeGifFrame0(wrongSize, frame, error));
    EXPECT_NE(frame.ScreenSize, MonitorImageSize);
    EXPECT_FALSE(reader.Read(wrongSize, list, {}).Ok);

    const QByteArray tiny = model->Picture(jma_s, t, TPictureFault::Tiny);
    EXPECT_LT(tiny.size(), 2000);
    EXPECT_TRUE(DecodeGifFrame0(tiny, frame, error, MonitorImageSize)) << error.toStdString();

    const TPictureReadResult grey = reader.Read(model->Picture(jma_s, t, TPictureFault::ManyGrey), list, {});
    EXPECT_FALSE(grey.Ok);
    EXPECT_TRUE(grey.TooManyGrey);
}

TEST_F(KmoniModelTest, BackgroundColoursNeverReadAsAScale)
{
    TGifFrame frame;
    QString error;
    ASSERT_TRUE(DecodeGifFrame0(model->Picture(acmap_s, At(11, 0, 0)), frame, error, MonitorImageSize));
    TScalePalette palette;
    std::vector<bool> used(256);
    for (const uint8_t index : frame.Pixels)
        used[index] = true;
    for (int index = 100; index < 256; ++index)
        if (used[std::size_t(index)]) {
            EXPECT_EQ(palette.GetScaleOfNearestColor(frame.Colors[std::size_t(index)]), NoScale) << index;
        }
}

TEST_F(KmoniModelTest, EstimatedIntensityIsPublishedWhileReportsLast)
{
    const TDateTime origin = At(12, 0, 0);
    EXPECT_TRUE(model->EstShindoPicture(Plus(origin, 7)).isEmpty());
    EXPECT_TRUE(model->EstShindoPicture(Plus(origin, 20 + 121)).isEmpty());

    const TDateTime t = Plus(origin, 30);
    const QByteArray gif = model->EstShindoPicture(t);
    EXPECT_EQ(model->Picture(estShindo, t), gif);
    EXPECT_GT(gif.size(), 500);
    TGifFrame frame;
    QString error;
    ASSERT_TRUE(DecodeGifFrame0(gif, frame, error, MonitorImageSize)) << error.toStdString();
    TScalePalette palette;
    int coloured = 0;
    for (int i = 0; i < model->StationCount(); ++i) {
        const TPos p = model->Station(i).OrgSpot;
        const uint8_t read = palette.GetScaleOfNearestColor(frame.Colors[std::size_t(frame.IndexAt(p.X, p.Y))]);
        ASSERT_EQ(read, model->StationScale(i, estShindo, t)) << i;
        coloured += read != NoScale;
    }
    EXPECT_GT(coloured, 100);
    const int near = StationAt(15);
    const double expected = 30 + 10 * quake_model::EstimateIntensity({36.2, 138.2, 10, 6.8}, KmFromEpicentre(near),
                                                                     kmoni::SiteOf(model->Station(near).Name).Amplification);
    EXPECT_NEAR(model->StationScale(near, estShindo, t), expected, 0.51);
    EXPECT_EQ(model->StationScale(StationAt(900), estShindo, t), NoScale);
}

TEST(KmoniModel, EveryKindShowsItsQuantity)
{
    using M = kmoni::TMeasure;
    const struct {
        TKyoshinKind kind;
        M measure;
        bool borehole;
    } rows[] = {{acmap_s, M::Acceleration, false}, {acmap_s_C, M::Acceleration, false}, {acmap_b, M::Acceleration, true},
                {jma_s, M::Intensity, false}, {jma_s_B, M::Intensity, false}, {jma_b, M::Intensity, true},
                {vcmap_s, M::Velocity, false}, {vcmap_b, M::Velocity, true}, {dcmap_s, M::Displacement, false},
                {dcmap_b, M::Displacement, true}, {rsp0125_s, M::Rsp0125, false}, {rsp0125_b, M::Rsp0125, true},
                {rsp0250_s, M::Rsp0250, false}, {rsp0250_b, M::Rsp0250, true}, {rsp0500_s, M::Rsp0500, false},
                {rsp0500_b, M::Rsp0500, true}, {rsp1000_s, M::Rsp1000, false}, {rsp1000_b, M::Rsp1000, true}};
    for (const auto& row : rows) {
        const auto kind = kmoni::PictureKindOf(row.kind);
        ASSERT_TRUE(kind) << KyoshinKindURLNames[row.kind];
        EXPECT_EQ(kind->Measure, row.measure) << KyoshinKindURLNames[row.kind];
        EXPECT_EQ(kind->Borehole, row.borehole) << KyoshinKindURLNames[row.kind];
    }
    EXPECT_FALSE(kmoni::PictureKindOf(estShindo));
}

TEST(KmoniModel, ScalesOfKnownValues)
{
    using M = kmoni::TMeasure;
    EXPECT_NEAR(kmoni::ScaleOfValue(M::Acceleration, 100), 80, 1e-9);   // 100 gal
    EXPECT_NEAR(kmoni::ScaleOfValue(M::Acceleration, 0.01), 0, 1e-9);
    EXPECT_NEAR(kmoni::ScaleOfValue(M::Intensity, 1), 30 + 26.8, 1e-9); // 1 cm/s: intensity 2.68
    EXPECT_NEAR(kmoni::ScaleOfValue(M::Velocity, 1), 60, 1e-9);
    EXPECT_NEAR(kmoni::ScaleOfValue(M::Displacement, 1), 80, 1e-9);
    EXPECT_LT(kmoni::ScaleOfValue(M::Velocity, 0), 0);
}

TEST(KmoniModel, CancelledEstimatesDisappear)
{
    TScenario s = InlandQuake();
    TScenarioReport cancel = s.Quakes[0].Reports.back();
    cancel.At = 25;
    cancel.Kind = 39;
    s.Quakes[0].Reports.push_back(cancel);
    const TKmoniModel model(s);
    EXPECT_FALSE(model.EstShindoPicture(Plus(At(12, 0, 0), 24)).isEmpty());
    EXPECT_TRUE(model.EstShindoPicture(Plus(At(12, 0, 0), 25)).isEmpty());
}

TEST(KmoniModel, ShippedScenarioWithTwoQuakesShakesBothRegions)
{
    const auto scenario = LoadScenario(ShippedDataPath(QStringLiteral("scenarios/two-quakes.json")));
    ASSERT_TRUE(scenario);
    ASSERT_EQ(scenario->Quakes.size(), 2u);
    const TKmoniModel model(*scenario);
    for (const TScenarioQuake& q : scenario->Quakes) {
        // The station nearest to this epicentre shakes within a minute and a half.
        int nearest = 0;
        double best = 1e9;
        for (int i = 0; i < model.StationCount(); ++i) {
            const TKyoshinRec& rec = model.Station(i);
            const double km = GetHubenyDistance(q.Lon, q.Lat, rec.LonLat.Lng.ToDouble(), rec.LonLat.Lat.ToDouble());
            if (km < best) {
                best = km;
                nearest = i;
            }
        }
        int peak = 0;
        for (int s = 0; s < 90; ++s)
            peak = std::max<int>(peak, model.StationScale(nearest, jma_s, AddSec(s, q.OriginTime)));
        EXPECT_GT(peak, 25) << q.EpicentreName.toStdString(); // above the quiet scale of about 5
    }
}

TEST(KmoniModel, StationsSharingAPixelShowTheLaterOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Kansokuten.dat"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Near the epicentre and far from it on one pixel, and one station of its own.
    file.write("v5 test\n"
               "A01,1,k,Near,P,350,35,138.25,36.25,200,220,0,0,1\n"
               "A02,1,k,Far,P,350,35,141.0,43.0,201,221,-1,-1,1\n"
               "A03,1,k,Own,P,350,35,138.3,36.3,100,100,0,0,1\n");
    file.close();
    const TKmoniModel model(InlandQuake(), path);
    ASSERT_EQ(model.StationCount(), 3);
    const TDateTime t = Plus(At(12, 0, 0), 10);
    TKyoshinList list{model.Station(0), model.Station(1), model.Station(2)};
    TPictureReader reader;
    ASSERT_TRUE(reader.Read(model.Picture(jma_s, t), list, {}).Ok);
    EXPECT_EQ(list[0].Scale, list[1].Scale);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(model.StationScale(i, jma_s, t), list[std::size_t(i)].Scale) << i;
    EXPECT_LT(list[0].Scale, list[2].Scale - 20); // the far station's quiet, not the near one's shaking
}

TEST(KmoniModel, UnreadableStationListIsAClearError)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("Kansokuten.dat")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("v4 old header\n");
    file.close();
    for (const QString& path : {file.fileName(), dir.filePath(QStringLiteral("missing.dat"))}) {
        try {
            TKmoniModel model(InlandQuake(), path);
            ADD_FAILURE() << "no error for " << path.toStdString();
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(path.toStdString()), std::string::npos) << e.what();
        }
    }
}

} // namespace
