// From a countdown mark's moment to its first audible sample on the PulseAudio null sink
// (recorded from the sink's monitor), through the real countdown thread, its player on the
// audio thread, GStreamer and PulseAudio. The moment is when the mark's window opens (4.1 s
// before the moment it names). Baseline: a clip started directly on an idle player that
// streams it from its file (a pipeline per clip); the others decode short clips ahead.
// Counters: the median over the run, in milliseconds. Needs the null sink
// (scripts/with-services; bench/run starts it).

#include "alert/audio.h"
#include "bench/qt_main.h"
#include "alert/clip_names.h"
#include "alert/count_down.h"
#include "platform/audio/qt_audio.h"
#include "tests/support/sink_recorder.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using testsupport::TSinkRecorder;
using Clock = TSinkRecorder::Clock;

// Waits up to 3 s for the first audible sample after t0; its delay in seconds, or < 0.
double Heard(const TSinkRecorder& rec, Clock::time_point t0)
{
    const auto end = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < end) {
        const auto heard = rec.FirstAudibleAfter(t0 - std::chrono::milliseconds(50));
        if (heard != Clock::time_point{})
            return std::chrono::duration<double>(heard - t0).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

void Finish(benchmark::State& state, std::vector<double>& ms)
{
    std::sort(ms.begin(), ms.end());
    if (!ms.empty())
        state.counters["median_ms"] = ms[ms.size() / 2];
}

bool Ready(benchmark::State& state)
{
    QString why;
    if (TSinkRecorder::Available(&why))
        return true;
    state.SkipWithError(why.toUtf8().constData());
    return false;
}

void PlayClip(benchmark::State& state, TClipPlayback playback)
{
    if (!Ready(state))
        return;
    TAudioSystem system(playback);
    TAudioEx audio(system.CreateOutput());
    audio.SetVolume(0);
    TSinkRecorder rec;
    rec.Start();
    const QString clip = SoundFile(clips::CountDownMark(10));
    std::vector<double> ms;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // silence before
        const auto t0 = Clock::now();
        audio.Play(clip);
        const double d = Heard(rec, t0);
        audio.Stop();
        if (d < 0) {
            state.SkipWithError("nothing heard");
            break;
        }
        state.SetIterationTime(d);
        ms.push_back(d * 1000);
    }
    Finish(state, ms);
}

void BM_Baseline_PlayClip(benchmark::State& state) { PlayClip(state, TClipPlayback::Streamed); }
void BM_PlayDecodedClip(benchmark::State& state) { PlayClip(state, TClipPlayback::Decoded); }

void BM_CountDownMark(benchmark::State& state)
{
    if (!Ready(state))
        return;
    TAudioSystem system;
    TSinkRecorder rec;
    rec.Start();
    TVoiceSettings settings;
    settings.Volume = 0;
    std::vector<double> ms;
    for (auto _ : state) {
        TCountDownList list;
        const TDateTime origin = JstNow();
        const auto start = Clock::now();
        // The S wave 15 s after the origin: the window of the mark 10 opens 0.9 s from now,
        // while the silence loop already plays.
        list.Push(std::make_unique<TCountDownRec>(TCountDownRec{TCountDownRec::cdNewTime, true, origin, 15.0}));
        TCountDown countDown(system.CreateOutput(), list, settings, [] { return JstNow(); });
        const auto due = start + std::chrono::milliseconds(900);
        std::this_thread::sleep_until(due - std::chrono::milliseconds(100));
        const double d = Heard(rec, due);
        if (d < 0) {
            state.SkipWithError("nothing heard");
            break;
        }
        state.SetIterationTime(std::max(d, 1e-6));
        ms.push_back(d * 1000);
    }
    Finish(state, ms);
}

} // namespace

BENCHMARK(BM_Baseline_PlayClip)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayDecodedClip)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountDownMark)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

SEISMORA_BENCHMARK_QT_MAIN()
