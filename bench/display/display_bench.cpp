// Composing one frame of the main display (map base with 1,563 stations, two earthquakes with
// circles and epicentre marks, the place marker, the intensity overlay) and redrawing the base
// layer for a new station list, against drawing the map window alone.

#include "bench/shipped_stations.h"
#include "bench/qt_main.h"
#include "core/currency.h"
#include "display/frame_composer.h"
#include "display/shindo_overlay.h"
#include "monitor/scale_palette.h"
#include "monitor/station_list.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <random>

namespace {

// The same stations twice, differing only in kind and in the order each layer sorts them into.
struct Fixture {
    TKyoshinList stations;  // acceleration kind, sorted for the base layer
    TKyoshinList intensity; // real-time intensity, sorted for the overlay
};

const Fixture& Data()
{
    static const Fixture f = [] {
        Fixture d;
        d.stations = ShippedStations(TPos{480, 485});
        // A fixed seed gives every run the same scales; each scale is 0 to 99 and indexes
        // ScaleColorTable directly.
        std::mt19937 rng(7);
        for (TKyoshinRec& r : d.stations) {
            r.Kind = acmap_s;
            r.Scale = uint8_t(rng() % 100);
            r.NRScale = r.Scale;
            r.Color = TColorToQRgb(ScaleColorTable[r.Scale]);
        }
        // Copied before sorting, so both lists carry the same scales and colours.
        d.intensity = d.stations;
        for (TKyoshinRec& r : d.intensity)
            r.Kind = jma_s_B;
        SortForBaseLayer(d.stations, false);
        SortForShindoOverlay(d.intensity);
        return d;
    }();
    return f;
}

Currency C(double v) { return Currency::FromDouble(v); }

// Two earthquakes given as longitude, latitude, P radius and S radius; each epicentre is turned
// into a map pixel by this composer, so the frame must be composed by the same composer.
TFrameInput EventFrame(TFrameComposer& composer, TShindo& overlay)
{
    TFrameInput in;
    in.AnimeCount = 3;
    in.ControllerExists = in.ControllerPopup = true;
    in.Place = TPosReal{C(139.6917), C(35.6894)};
    for (const auto& [lon, lat, p, s] : {std::tuple{142.8, 38.1, 160, 90}, std::tuple{140.6, 36.4, 70, 40}}) {
        TEventMarks e;
        e.EpiCenterPx = composer.MapPixel(TPosReal{C(lon), C(lat)});
        e.DrawCircles = true;
        e.PRadius = p;
        e.SRadius = s;
        in.Events.push_back(e);
    }
    in.Indicator = QColor(0, 128, 0);
    in.Kyoshin = true;
    in.Overlay = &overlay;
    return in;
}

void BM_Baseline_MapWindow(benchmark::State& state)
{
    TFrameComposer composer;
    // A null list draws the map window with no stations: the cost below which station drawing
    // starts.
    for (auto _ : state)
        composer.DrawBase(nullptr, TBaseLayerOptions{});
}
BENCHMARK(BM_Baseline_MapWindow)->Unit(benchmark::kMicrosecond);

void BM_DrawBase1563Stations(benchmark::State& state)
{
    TFrameComposer composer;
    const TKyoshinList& list = Data().stations;
    for (auto _ : state)
        composer.DrawBase(&list, TBaseLayerOptions{});
}
BENCHMARK(BM_DrawBase1563Stations)->Unit(benchmark::kMicrosecond);

void BM_ComposeFrame(benchmark::State& state)
{
    TFrameComposer composer;
    // The base layer is drawn once before the loop, so iterations time composing alone.
    composer.DrawBase(&Data().stations, TBaseLayerOptions{});
    TShindo overlay;
    overlay.SetEnabled(true);
    overlay.SetList(Data().intensity, true);
    const TFrameInput in = EventFrame(composer, overlay);
    for (auto _ : state)
        benchmark::DoNotOptimize(composer.Compose(in));
}
BENCHMARK(BM_ComposeFrame)->Unit(benchmark::kMicrosecond);

void BM_ComposeFrameWithoutOverlay(benchmark::State& state)
{
    TFrameComposer composer;
    composer.DrawBase(&Data().stations, TBaseLayerOptions{});
    TShindo overlay;
    TFrameInput in = EventFrame(composer, overlay);
    // The same frame as BM_ComposeFrame with the overlay left out, so the difference between the
    // two is the overlay's cost.
    in.Overlay = nullptr;
    for (auto _ : state)
        benchmark::DoNotOptimize(composer.Compose(in));
}
BENCHMARK(BM_ComposeFrameWithoutOverlay)->Unit(benchmark::kMicrosecond);

} // namespace

SEISMORA_BENCHMARK_QT_GUI_MAIN()
