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

// Builds a wall time on the fixed test day. A failed encoding is recorded as a test failure but
// still returns 0, so the calling test continues with a wrong time instead of stopping.
TDateTime At(int hour, int minute, int second)
{
    TDateTime t = 0;
    EXPECT_TRUE(TryEncodeDateTime({2024, 5, 1, hour, minute, second, 0}, t));
    return t;
}

// Pearson correlation of two series, for how alike a station set's readings are from one second to
// the next. Precondition: both series have the same non-empty length and neither is constant,
// otherwise the denominator is zero. Example: {0,1,2} against {0,2,4} gives 1.
double Correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= double(a.size());
    mb /= double(b.size());
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return ab / std::sqrt(aa * bb);
}

// Takes the vector by value so sorting leaves the caller's data alone. For an even count it
// returns the upper middle element, e.g. {1,2,3,4} gives 3. The vector must not be empty.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The 2022-06-20 10:31:34 earthquake in the Noto region (37.5 N 137.3 E, 10 km, M5.7), whose
// real monitor pictures the model's decay, hold, quiet ground and scatter were fitted to.
TScenario NotoQuake()
{
    // The name and start time are set; no reports are added, so this scenario never publishes an
    // estimated-intensity picture from reports.
    TScenario s;
    s.Name = QStringLiteral("noto-2022");
    TScenarioQuake q;
    EXPECT_TRUE(TryEncodeDateTime({2022, 6, 20, 10, 31, 34, 0}, q.OriginTime));
    s.Start = q.OriginTime;
    q.Id = QStringLiteral("20220620103137");
    q.Lat = 37.5;
    q.Lon = 137.3;
    q.Depth = 10;
    q.Magnitude = 5.7;
    s.Quakes.push_back(q);
    return s;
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
    // Two identical reports, 8 and 20 s after the origin. Their times set when the
    // estimated-intensity picture appears and ends in
    // EstimatedIntensityIsPublishedWhileReportsLast.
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

// AddSec takes the seconds first and the time second. This wrapper puts them in the order the
// tests read.
TDateTime Plus(TDateTime t, double seconds) { return AddSec(seconds, t); }

// A suite sharing one model of a scenario whose first earthquake is the one measured from.
template <TScenario (*Make)()>
class ModelTest : public ::testing::Test {
protected:
    // Google Test calls this once before the suite's first test. Each instantiation of the
    // template has its own static members, so the inland and Noto suites each build their own
    // model. The scenario is allocated first because the model is built from it.
    static void SetUpTestSuite()
    {
        scenario = new TScenario(Make());
        model = new TKmoniModel(*scenario);
    }
    // Deletes in reverse order of creation and nulls both pointers, so a later suite of the same
    // instantiation starts clean.
    static void TearDownTestSuite()
    {
        delete model;
        delete scenario;
        model = nullptr;
        scenario = nullptr;
    }
    // Epicentral distance of station i.
    static double Km(int i)
    {
        const TKyoshinRec& rec = model->Station(i);
        const TScenarioQuake& q = scenario->Quakes.front();
        // GetHubenyDistance takes longitude before latitude for both points. The station's
        // fixed-point coordinates are converted to doubles first.
        return GetHubenyDistance(q.Lon, q.Lat, rec.LonLat.Lng.ToDouble(), rec.LonLat.Lat.ToDouble());
    }

    static inline TScenario* scenario = nullptr;
    static inline TKmoniModel* model = nullptr;
};

class KmoniModelTest : public ModelTest<InlandQuake> {
protected:
    // The drawn station nearest to `km` from the epicentre, among those that read 0 when quiet.
    static int StationAt(double km)
    {
        // Stays -1 when no drawn station reads 0 when quiet. Callers pass the result straight to
        // the model, so they depend on the shipped station list having one.
        int best = -1;
        // Linear scan; on a tie the lower index wins because the comparison is strict.
        for (int i = 0; i < model->StationCount(); ++i)
            if (model->Drawn(i) && kmoni::SiteOf(model->Station(i).Name).QuietLevel < 0
                && (best < 0 || std::abs(Km(i) - km) < std::abs(Km(best) - km)))
                best = i;
        return best;
    }
    static TKyoshinList Stations()
    {
        // Copies the stations in index order, so list[i] lines up with model station i when the
        // reader fills in scales.
        TKyoshinList list;
        for (int i = 0; i < model->StationCount(); ++i)
            list.push_back(model->Station(i));
        return list;
    }
    static int PeakScale(int station, TKyoshinKind kind)
    {
        // Starting at 0, a station that never rises above 0 reports 0.
        int peak = 0;
        // Samples whole seconds 0..239 after the 12:00:00 origin: four minutes, long enough for
        // the S wave to reach the far stations.
        for (int s = 0; s < 240; ++s)
            peak = std::max<int>(peak, model->StationScale(station, kind, Plus(At(12, 0, 0), s)));
        return peak;
    }

};

// The 18 realtime kinds. estShindo is left out because it comes only from reports and has its own
// test.
const TKyoshinKind kRealtimeKinds[] = {acmap_s, jma_s, acmap_b, jma_b, jma_s_B, vcmap_s, vcmap_b, dcmap_s, dcmap_b,
                                       rsp0125_s, rsp0125_b, rsp0250_s, rsp0250_b, rsp0500_s, rsp0500_b,
                                       rsp1000_s, rsp1000_b, acmap_s_C};

// For each kind, writes a picture and reads it back with the real reader, then checks that every
// station's scale matches what the model says.
TEST_F(KmoniModelTest, EveryKindReadsBackAsTheModelsScales)
{
    TPictureReader reader;
    for (const TKyoshinKind kind : kRealtimeKinds) {
        // Three sample times: an hour before the origin (quiet ground), and 15 s and 40 s into the
        // shaking.
        for (const int second : {-3600, 15, 40}) {
            SCOPED_TRACE(testing::Message() << KyoshinKindURLNames[kind] << " at " << second);
            const TDateTime t = Plus(At(12, 0, 0), second);
            const QByteArray gif = model->Picture(kind, t);
            EXPECT_GT(gif.size(), 2000);
            // The list is rebuilt on each pass because Read writes scales into it.
            TKyoshinList list = Stations();
            const TPictureReadResult r = reader.Read(gif, list, {});
            ASSERT_TRUE(r.Ok) << r.Error.toStdString();
            EXPECT_EQ(reader.Frame().ScreenSize, MonitorImageSize);
            int mismatches = 0, background = 0;
            for (int i = 0; i < model->StationCount(); ++i) {
                const uint8_t scale = model->StationScale(i, kind, t);
                mismatches += list[std::size_t(i)].Scale != scale;
                background += scale == NoScale;
                if (model->Drawn(i))
                    EXPECT_NE(scale, NoScale) << i;
            }
            EXPECT_EQ(mismatches, 0);
            // The reader's grey count must equal the stations the model leaves at NoScale, so
            // background pixels are never taken for a colour.
            EXPECT_EQ(r.Grey, background);
            EXPECT_GT(background, 480) << "most undrawn stations stay background";
        }
    }
}

// Checks the peak over four minutes against 30 + 10 × estimated intensity. Each intensity unit is
// ten colour-bar steps above step 30; for example, intensity 3.0 expects step 60 ± 1.5.
TEST_F(KmoniModelTest, PeakIntensityFollowsTheAttenuationRelation)
{
    for (const double km : {15.0, 60.0, 150.0, 300.0}) {
        const int i = StationAt(km);
        SCOPED_TRACE(model->Station(i).Name.toStdString());
        const double expected = 30 + 10 * quake_model::EstimateIntensity({36.2, 138.2, 10, 6.8}, Km(i),
                                                                         kmoni::SiteOf(model->Station(i).Name).Amplification);
        EXPECT_NEAR(PeakScale(i, jma_s), expected, 1.5);
    }
}

TEST_F(KmoniModelTest, PWaveComesBeforeTheSWave)
{
    const int i = StationAt(150);
    // Uses the shipped travel-time table at 10 km depth, the scenario's depth, so P and S match
    // what the model uses.
    const auto times = ShippedTravelTimeTable()->Times(10, Km(i));
    ASSERT_TRUE(times);
    const TDateTime origin = At(12, 0, 0);
    // A picture shows the middle of its second, and a wave kOnsetDelay after it arrives.
    const auto shown = [&](TKyoshinKind kind, double seconds) {
        // Converts a time after the origin into the picture time that shows it. For example, with
        // P at 20 s, shown(P + 2) asks for origin + 21.5 + kOnsetDelay.
        return model->StationScale(i, kind, Plus(origin, seconds - 0.5 + kmoni::kOnsetDelay));
    };
    for (const TKyoshinKind kind : {acmap_s, jma_s, vcmap_s}) {
        SCOPED_TRACE(KyoshinKindURLNames[kind]);
        // Just before P the station must be near zero (below 5) and the same as 2 s before P. Each
        // later phase must rise more than 5 steps above the one before.
        const int before = shown(kind, times->P - 0.2);
        const int pWave = shown(kind, times->P + 2);
        const int sWave = shown(kind, times->S + 1.5);
        EXPECT_LT(before, 5);
        EXPECT_EQ(shown(kind, times->P - 2), before) << "nothing before the P wave";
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
    // Half-open distance bands, so no station is counted in two rings.
    std::vector<Ring> rings{{0, 50}, {50, 150}, {150, 300}, {300, 600}};
    // Uses every third station to keep the run short while still filling each ring.
    for (int i = 0; i < model->StationCount(); i += 3) {
        if (!model->Drawn(i))
            continue;
        const double km = Km(i);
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
        // The surface sensor must average more than 3 steps above the borehole sensor. Each
        // farther ring must average more than 5 steps below the ring before it.
        EXPECT_GT(surface, borehole + 3) << "ring " << k;
        if (k > 0) {
            EXPECT_LT(surface, rings[k - 1].surface / rings[k - 1].count - 5) << "ring " << k;
        }
    }
}

TEST_F(KmoniModelTest, QuietGroundReadsZeroWithAFixedTail)
{
    // As the real monitor's quiet pictures: median 0, about two thirds exactly 0, a tail
    // (90th percentile 13..19, 99th about 27) made of the same stations second after second.
    const TDateTime quiet = At(11, 0, 0);
    for (const TKyoshinKind kind : {jma_s, acmap_s}) {
        SCOPED_TRACE(KyoshinKindURLNames[kind]);
        std::vector<double> now, next;
        for (int i = 0; i < model->StationCount(); ++i)
            if (model->Drawn(i)) {
                now.push_back(model->StationScale(i, kind, quiet));
                next.push_back(model->StationScale(i, kind, Plus(quiet, 1)));
            }
        std::vector<double> sorted = now;
        std::sort(sorted.begin(), sorted.end());
        // Indexes the sorted values at floor(p × (n − 1)). For 1000 stations, p = 0.9 reads index
        // 899.
        const auto percentile = [&](double p) { return sorted[std::size_t(p * double(sorted.size() - 1))]; };
        EXPECT_EQ(percentile(0.5), 0);
        const double zeros = double(std::count(now.begin(), now.end(), 0.0)) / double(now.size());
        EXPECT_GT(zeros, 0.6);
        EXPECT_LT(zeros, 0.75);
        EXPECT_GE(percentile(0.9), 11);
        EXPECT_LE(percentile(0.9), 20);
        EXPECT_GE(percentile(0.99), 24);
        EXPECT_LE(percentile(0.99), 32);
        // The correlation between one second and the next must be high (the same stations stand
        // out) but below 0.95 (the values still move).
        const double correlation = Correlation(now, next);
        EXPECT_GT(correlation, 0.8);
        EXPECT_LT(correlation, 0.95);
    }
}

TEST_F(KmoniModelTest, PicturesAreDeterministic)
{
    const TDateTime t = Plus(At(12, 0, 0), 30);
    const QByteArray first = model->Picture(jma_s, t);
    // A picture depends only on its whole second, so 0.4 s later gives the same bytes.
    EXPECT_EQ(model->Picture(jma_s, Plus(t, 0.4)), first); // the whole second
    // A fresh model from the same scenario gives identical bytes, so pictures carry no state from
    // earlier calls.
    EXPECT_EQ(TKmoniModel(InlandQuake()).Picture(jma_s, t), first);
    EXPECT_NE(model->Picture(jma_s, Plus(t, 1)), first);
    // jma_s_B must give exactly the same bytes as jma_s.
    EXPECT_EQ(model->Picture(jma_s_B, t), first);
}

TEST_F(KmoniModelTest, ConcurrentCallsMakeTheSamePictures)
{
    const TDateTime t = Plus(At(12, 0, 0), 20);
    // The reference pictures are made on one thread first, then compared with what four threads
    // make at the same time.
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

    // A WrongSize picture still decodes as a GIF, but its screen size differs from the monitor's,
    // and the reader must refuse it.
    const QByteArray wrongSize = model->Picture(jma_s, t, TPictureFault::WrongSize);
    TGifFrame frame;
    QString error;
    ASSERT_TRUE(DecodeGifFrame0(wrongSize, frame, error));
    EXPECT_NE(frame.ScreenSize, MonitorImageSize);
    EXPECT_FALSE(reader.Read(wrongSize, list, {}).Ok);

    const QByteArray tiny = model->Picture(jma_s, t, TPictureFault::Tiny);
    // A Tiny picture is below the 2000-byte floor the normal pictures exceed, yet it still decodes
    // at the monitor size.
    EXPECT_LT(tiny.size(), 2000);
    EXPECT_TRUE(DecodeGifFrame0(tiny, frame, error, MonitorImageSize)) << error.toStdString();

    // A ManyGrey picture must fail the read and raise the reader's too-many-grey flag.
    const TPictureReadResult grey = reader.Read(model->Picture(jma_s, t, TPictureFault::ManyGrey), list, {});
    EXPECT_FALSE(grey.Ok);
    EXPECT_TRUE(grey.TooManyGrey);
}

TEST_F(KmoniModelTest, OnlyStationColoursReadAsAScale)
{
    TGifFrame frame;
    QString error;
    ASSERT_TRUE(DecodeGifFrame0(model->Picture(acmap_s, Plus(At(12, 0, 0), 30)), frame, error, MonitorImageSize));
    TScalePalette palette;
    // Records which palette entries any pixel actually uses.
    std::vector<bool> used(256);
    for (const uint8_t index : frame.Pixels)
        used[index] = true;
    int scales = 0;
    for (int index = 0; index < 256; ++index)
        if (used[std::size_t(index)]) {
            const uint8_t scale = palette.GetScaleOfNearestColor(frame.Colors[std::size_t(index)]);
            // Entries 1..100 carry scales 0..99 (index i reads as scale i − 1). Every other entry
            // in use must match no scale.
            if (index >= 1 && index <= 100) {
                EXPECT_EQ(scale, index - 1);
                ++scales;
            } else {
                EXPECT_EQ(scale, NoScale) << index;
            }
        }
    // More than 30 distinct scale colours must appear, so the check covers much of the bar.
    EXPECT_GT(scales, 30);
    EXPECT_TRUE(used[0]) << "the transparent background";
}

TEST_F(KmoniModelTest, EstimatedIntensityIsPublishedWhileReportsLast)
{
    const TDateTime origin = At(12, 0, 0);
    // No picture before the first report at 8 s. None 121 s after the last report at 20 s.
    EXPECT_TRUE(model->EstShindoPicture(Plus(origin, 7)).isEmpty());
    EXPECT_TRUE(model->EstShindoPicture(Plus(origin, 20 + 121)).isEmpty());

    const TDateTime t = Plus(origin, 30);
    const QByteArray gif = model->EstShindoPicture(t);
    // The estShindo kind of Picture must give the same bytes as EstShindoPicture.
    EXPECT_EQ(model->Picture(estShindo, t), gif);
    EXPECT_GT(gif.size(), 500);
    TGifFrame frame;
    QString error;
    ASSERT_TRUE(DecodeGifFrame0(gif, frame, error, MonitorImageSize)) << error.toStdString();
    TScalePalette palette;
    int coloured = 0;
    for (int i = 0; i < model->StationCount(); ++i) {
        const TPos p = model->Station(i).OrgSpot;
        // Reads the pixel at the station's OrgSpot straight from the frame's colour table, not
        // through the picture reader.
        const uint8_t read = palette.GetScaleOfNearestColor(frame.Colors[std::size_t(frame.IndexAt(p.X, p.Y))]);
        ASSERT_EQ(read, model->StationScale(i, estShindo, t)) << i;
        coloured += read != NoScale;
    }
    EXPECT_GT(coloured, 100);
    const int near = StationAt(15);
    const double expected = 30 + 10 * quake_model::EstimateIntensity({36.2, 138.2, 10, 6.8}, Km(near),
                                                                     kmoni::SiteOf(model->Station(near).Name).Amplification);
    // A tolerance of 0.51 allows only rounding: the estimate shows the attenuation relation's
    // value at the station itself.
    EXPECT_NEAR(model->StationScale(near, estShindo, t), expected, 0.51);
    // The qualifying station nearest to 900 km must show no estimate.
    EXPECT_EQ(model->StationScale(StationAt(900), estShindo, t), NoScale);
}

TEST(KmoniModel, EveryKindShowsItsQuantity)
{
    using M = kmoni::TMeasure;
    // The expected measure and surface/borehole flag for each realtime kind.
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
    // estShindo has no measured quantity, so PictureKindOf must return nothing for it.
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
    // A zero velocity gives a negative scale, below the bar's first step.
    EXPECT_LT(kmoni::ScaleOfValue(M::Velocity, 0), 0);
}

TEST(KmoniModel, CancelledEstimatesDisappear)
{
    TScenario s = InlandQuake();
    // Copies the last report (at 20 s) and moves it to 25 s with kind 39.
    TScenarioReport cancel = s.Quakes[0].Reports.back();
    cancel.At = 25;
    cancel.Kind = 39;
    s.Quakes[0].Reports.push_back(cancel);
    const TKmoniModel model(s);
    // The estimate is still shown one second before the kind-39 report, and gone from its second
    // on.
    EXPECT_FALSE(model.EstShindoPicture(Plus(At(12, 0, 0), 24)).isEmpty());
    EXPECT_TRUE(model.EstShindoPicture(Plus(At(12, 0, 0), 25)).isEmpty());
}

TEST(KmoniModel, ShippedScenarioWithTwoQuakesShakesBothRegions)
{
    // No error string is passed here; only success is checked.
    const auto scenario = LoadScenario(ShippedDataPath(QStringLiteral("scenarios/two-quakes.json")));
    ASSERT_TRUE(scenario);
    ASSERT_EQ(scenario->Quakes.size(), 2u);
    const TKmoniModel model(*scenario);
    for (const TScenarioQuake& q : scenario->Quakes) {
        // The station nearest to this epicentre shakes within a minute and a half.
        int nearest = 0;
        double best = 1e9;
        // Same filter as StationAt: drawn, and reading 0 when quiet. If none qualifies, nearest
        // stays station 0.
        for (int i = 0; i < model.StationCount(); ++i) {
            if (!model.Drawn(i) || kmoni::SiteOf(model.Station(i).Name).QuietLevel >= 0)
                continue;
            const TKyoshinRec& rec = model.Station(i);
            const double km = GetHubenyDistance(q.Lon, q.Lat, rec.LonLat.Lng.ToDouble(), rec.LonLat.Lat.ToDouble());
            if (km < best) {
                best = km;
                nearest = i;
            }
        }
        int peak = 0;
        // Samples 90 whole seconds from each quake's own origin, so the later quake is measured
        // from its own start.
        for (int s = 0; s < 90; ++s)
            peak = std::max<int>(peak, model.StationScale(nearest, jma_s, AddSec(s, q.OriginTime)));
        EXPECT_GT(peak, 10) << q.EpicentreName.toStdString(); // the station reads 0 when quiet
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
    // Both stations sharing the pixel read the same value. The model's StationScale must agree
    // with the reader for all three, so the model reports the colour actually drawn.
    EXPECT_EQ(list[0].Scale, list[1].Scale);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(model.StationScale(i, jma_s, t), list[std::size_t(i)].Scale) << i;
    // Near's value is far below Own's shaking, so Far, written later, covers Near's square.
    EXPECT_LT(list[0].Scale, list[2].Scale - 20); // the far station's quiet, not the near one's shaking
}

TEST(KmoniModel, UnreadableStationListIsAClearError)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("Kansokuten.dat")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A header the parser does not accept. The second path is a file that does not exist.
    file.write("v4 old header\n");
    file.close();
    for (const QString& path : {file.fileName(), dir.filePath(QStringLiteral("missing.dat"))}) {
        try {
            TKmoniModel model(InlandQuake(), path);
            ADD_FAILURE() << "no error for " << path.toStdString();
        } catch (const std::runtime_error& e) {
            // Either failure must throw a runtime_error whose message names the path. A
            // constructor that does not throw is recorded through ADD_FAILURE.
            EXPECT_NE(std::string(e.what()).find(path.toStdString()), std::string::npos) << e.what();
        }
    }
}

// The pictures' bytes as the real monitor writes them: GIF89a, a global colour table whose
// entry 0 is black, a graphic-control block making entry 0 transparent, then the frame.
TEST_F(KmoniModelTest, PicturesAreTransparentGif89a)
{
    for (const TKyoshinKind kind : {jma_s, acmap_s, acmap_b}) {
        SCOPED_TRACE(KyoshinKindURLNames[kind]);
        const QByteArray gif = model->Picture(kind, Plus(At(12, 0, 0), 30));
        // 13 bytes of header and screen descriptor, 768 bytes for 256 RGB entries, 8 for the
        // graphic-control block, plus room for the frame.
        ASSERT_GT(gif.size(), 13 + 768 + 8 + 10);
        EXPECT_EQ(gif.left(6), QByteArray("GIF89a"));
        const auto byte = [&](int at) { return uint8_t(gif[at]); };
        // The little-endian logical screen width must be 352 and the height 400.
        EXPECT_EQ(byte(6) | byte(7) << 8, 352);
        EXPECT_EQ(byte(8) | byte(9) << 8, 400);
        // Bit 7 turns on the global colour table; size bits of 7 mean 2^(7+1) = 256 entries.
        ASSERT_EQ(byte(10) & 0x87, 0x87) << "a global colour table of 256 entries";
        EXPECT_EQ(gif.mid(13, 3), QByteArray(3, '\0')) << "entry 0 is black";
        const int block = 13 + 768;
        EXPECT_EQ(byte(block), 0x21);
        EXPECT_EQ(byte(block + 1), 0xF9) << "graphic-control block";
        // The block size is 4: one packed byte, two delay bytes and the transparent index.
        EXPECT_EQ(byte(block + 2), 4);
        EXPECT_EQ(byte(block + 3) & 0x01, 0x01) << "transparency on";
        EXPECT_EQ(byte(block + 6), 0) << "transparent index";
        EXPECT_EQ(byte(block + 7), 0) << "block end";
        EXPECT_EQ(byte(block + 8), 0x2C) << "the frame follows";
        // 0x3B is the GIF trailer.
        EXPECT_EQ(byte(gif.size() - 1), 0x3B);
    }
}

TEST_F(KmoniModelTest, DrawnStationsAreThreeByThreeSquares)
{
    const TDateTime t = Plus(At(12, 0, 0), 40);
    TGifFrame frame;
    QString error;
    ASSERT_TRUE(DecodeGifFrame0(model->Picture(acmap_s, t), frame, error, MonitorImageSize)) << error.toStdString();
    TScalePalette palette;
    const auto scaleAt = [&](int x, int y) {
        // IndexAt is negative outside the frame; those pixels read as NoScale.
        const int index = frame.IndexAt(x, y);
        return index < 0 ? NoScale : palette.GetScaleOfNearestColor(frame.Colors[std::size_t(index)]);
    };
    // How far (pixels, the larger of the two axes) the nearest other drawn station lies.
    std::vector<TPos> spots;
    for (int i = 0; i < model->StationCount(); ++i)
        spots.push_back(MonitorSpot(model->Station(i), 3));
    // The Chebyshev distance in pixels to the nearest other drawn station, or 1000 if none.
    const auto clearance = [&](int i) {
        int least = 1000;
        for (int j = 0; j < model->StationCount(); ++j)
            if (j != i && model->Drawn(j))
                least = std::min(least, std::max(std::abs(spots[std::size_t(j)].X - spots[std::size_t(i)].X),
                                                 std::abs(spots[std::size_t(j)].Y - spots[std::size_t(i)].Y)));
        return least;
    };
    int drawn = 0, checkedDrawn = 0, checkedUndrawn = 0;
    for (int i = 0; i < model->StationCount(); ++i) {
        drawn += model->Drawn(i);
        const int clear = clearance(i);
        const TPos p = spots[std::size_t(i)];
        // A square reaches ±1 pixel from its centre. With centres at least 3 apart, no other
        // square overlaps this one.
        if (model->Drawn(i) && clear >= 3) {
            // Its square shows its scale (no other square touches it) ...
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (frame.IndexAt(p.X + dx, p.Y + dy) >= 0)
                        ASSERT_EQ(scaleAt(p.X + dx, p.Y + dy), model->StationScale(i, acmap_s, t)) << i << " at " << dx << "," << dy;
            // ... and the pixels around the square are background when no other square is near.
            if (clear >= 4)
                for (int k = -2; k <= 2; ++k)
                    for (const TPos d : {TPos{k, -2}, TPos{k, 2}, TPos{-2, k}, TPos{2, k}})
                        if (frame.IndexAt(p.X + d.X, p.Y + d.Y) >= 0)
                            ASSERT_EQ(frame.IndexAt(p.X + d.X, p.Y + d.Y), 0) << i << " at " << d.X << "," << d.Y;
            ++checkedDrawn;
        } else if (!model->Drawn(i) && clear >= 2) {
            // An undrawn station no square covers stays background.
            ASSERT_EQ(frame.IndexAt(p.X, p.Y), 0) << i;
            EXPECT_EQ(model->StationScale(i, acmap_s, t), NoScale) << i;
            ++checkedUndrawn;
        }
    }
    // The count of drawn stations must fall between 1039 and 1048.
    EXPECT_GE(drawn, 1039);
    EXPECT_LE(drawn, 1048);
    EXPECT_GT(checkedDrawn, 300);
    EXPECT_GT(checkedUndrawn, 200);
}

class NotoQuakeTest : public ModelTest<NotoQuake> {
protected:
    static int Peak(int i, TKyoshinKind kind)
    {
        int peak = 0;
        // Samples 150 whole seconds from the Noto origin.
        for (int s = 0; s < 150; ++s)
            peak = std::max<int>(peak, model->StationScale(i, kind, AddSec(s, Origin())));
        return peak;
    }
    // Drawn stations from..to km from the epicentre.
    static std::vector<int> Ring(double from, double to)
    {
        std::vector<int> ring;
        for (int i = 0; i < model->StationCount(); ++i)
            if (model->Drawn(i) && Km(i) >= from && Km(i) < to)
                ring.push_back(i);
        return ring;
    }

    static TDateTime Origin() { return scenario->Quakes.front().OriginTime; }
};

TEST_F(NotoQuakeTest, PeaksFallWithDistanceAsTheRealOnes)
{
    // Median peak by ring, colour-bar steps: the real pictures' (intensity: the stand-in's
    // before the correction less its measured excess; acceleration: less the fitted correction).
    const struct {
        double From, To;
        double Intensity, Acceleration;
    } rings[] = {{25, 50, 57, 68}, {50, 100, 47, 57}, {100, 150, 38, 48}, {150, 200, 30, 40}, {200, 300, 20, 30}};
    for (const auto& ring : rings) {
        SCOPED_TRACE(testing::Message() << ring.From << ".." << ring.To << " km");
        std::vector<double> intensity, acceleration;
        for (const int i : Ring(ring.From, ring.To)) {
            intensity.push_back(Peak(i, jma_s));
            acceleration.push_back(Peak(i, acmap_s));
        }
        // Each band needs at least three stations for its median to mean anything.
        ASSERT_GE(intensity.size(), 3u);
        EXPECT_NEAR(Median(intensity), ring.Intensity, 4);
        EXPECT_NEAR(Median(acceleration), ring.Acceleration, 5);
    }
    // Near the source the peak is the real one (77 steps) within the stations' scatter.
    std::vector<double> near;
    for (const int i : Ring(0, 25))
        near.push_back(Peak(i, jma_s));
    ASSERT_FALSE(near.empty());
    // The largest peak within 25 km must be 77 ± 8.
    EXPECT_NEAR(*std::max_element(near.begin(), near.end()), 77, 8);
}

TEST_F(NotoQuakeTest, CorrectionTapersOffForLargeEarthquakes)
{
    // At M5.7 there is no correction at 15 km but −1.2 at 150 km. At 150 km it shrinks to −0.6 at
    // M6.1 and vanishes at M6.5. Large quakes far away get none.
    EXPECT_EQ(kmoni::DecayCorrection(5.7, 15).LogPgv, 0);
    EXPECT_NEAR(kmoni::DecayCorrection(5.7, 150).LogPgv, -1.2, 1e-12);
    EXPECT_NEAR(kmoni::DecayCorrection(4.0, 150).LogPga, -0.65, 1e-12);
    EXPECT_NEAR(kmoni::DecayCorrection(6.1, 150).LogPgv, -0.6, 1e-12);
    EXPECT_EQ(kmoni::DecayCorrection(6.5, 150).LogPgv, 0);
    EXPECT_EQ(kmoni::DecayCorrection(8.0, 500).LogPga, 0);
}

TEST_F(NotoQuakeTest, RealTimeIntensityHoldsItsPeakForAMinute)
{
    const std::vector<int> near = Ring(0, 50);
    ASSERT_GE(near.size(), 3u);
    for (const int i : near) {
        SCOPED_TRACE(model->Station(i).Name.toStdString());
        // The real monitor's six stations within 50 km read the same from +26 to +56 s.
        const int at26 = model->StationScale(i, jma_s, AddSec(26, Origin()));
        EXPECT_GT(at26, 40);
        for (const int s : {41, 56})
            EXPECT_NEAR(model->StationScale(i, jma_s, AddSec(s, Origin())), at26, 1) << "+" << s << " s";
        // At +116 s, more than a minute after the hold began, the value must have dropped by more
        // than 20 steps.
        EXPECT_LT(model->StationScale(i, jma_s, AddSec(26 + 60 + 30, Origin())), at26 - 20) << "released after a minute";
        // Acceleration shows the second itself.
        EXPECT_LT(model->StationScale(i, acmap_s, AddSec(56, Origin())), Peak(i, acmap_s) - 15);
    }
}

TEST_F(NotoQuakeTest, NearStationsStartShakingWhenTheRealOnesDo)
{
    // The real pictures show stations 18 and 27 km away still quiet 1..2 s after the P wave
    // reached them: the picture shows a wave kOnsetDelay after its arrival.
    int checked = 0;
    for (const int i : Ring(10, 35)) {
        SCOPED_TRACE(model->Station(i).Name.toStdString());
        const auto times = ShippedTravelTimeTable()->Times(10, Km(i));
        ASSERT_TRUE(times);
        // Rounds P to the nearest second. With P = 3.6 s, second 4 is chosen; its middle, 4.5 s,
        // lies 0.9 s after P, still inside the onset delay.
        const int second = int(std::floor(times->P + 0.5)); // its middle at most 1 s after the P wave
        // Only stations that read 0 when quiet can show the quiet start as exactly 0.
        if (kmoni::SiteOf(model->Station(i).Name).QuietLevel < 0) {
            EXPECT_EQ(model->StationScale(i, jma_s, AddSec(second, Origin())), 0);
            EXPECT_EQ(model->StationScale(i, acmap_s, AddSec(second, Origin())), 0);
            ++checked;
        }
        // Three seconds past the truncated S arrival, intensity must exceed 40 at every station in
        // the band.
        EXPECT_GT(model->StationScale(i, jma_s, AddSec(int(times->S) + 3, Origin())), 40);
    }
    EXPECT_GT(checked, 0);
}

TEST_F(NotoQuakeTest, StationsAtTheSameDistanceScatterAsTheRealOnes)
{
    // Standard deviation of the peak intensity among stations in 25 km bands, 100..300 km:
    // 5..7.5 steps on the real monitor.
    std::vector<double> spreads;
    // Eight 25 km bands from 100 to 300 km. A band with fewer than 10 stations is skipped.
    for (double from = 100; from < 300; from += 25) {
        std::vector<double> peaks;
        for (const int i : Ring(from, from + 25))
            peaks.push_back(Peak(i, jma_s));
        if (peaks.size() < 10)
            continue;
        double mean = 0, squares = 0;
        for (const double p : peaks)
            mean += p / double(peaks.size());
        for (const double p : peaks)
            squares += (p - mean) * (p - mean);
        // Sample standard deviation, dividing by n − 1.
        spreads.push_back(std::sqrt(squares / double(peaks.size() - 1)));
    }
    // At least four bands must qualify, and the median of their spreads must lie between 5 and 8.5
    // steps.
    ASSERT_GE(spreads.size(), 4u);
    EXPECT_GE(Median(spreads), 5);
    EXPECT_LE(Median(spreads), 8.5);
}

} // namespace
