// Time from the client's append to the report in the received-report queue, through the real
// watcher thread and real files: woken by inotify, against the 100 ms size polling (baseline).
// Each iteration appends one data line and its information line in one write; the time
// counted is until the paired report is queued. Counters give the median and the 99th
// percentile over all appends of the run.

#include "bench/latency_counters.h"
#include "bench/qt_main.h"
#include "core/globals.h"
#include "warning/eq_monitor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <thread>
#include <vector>

namespace {
QByteArray Pair(int n)
{
    const QString id = QString("2011031114%1").arg(n % 10000, 4, 10, QChar('0'));
    const QString ho = QString("%1").arg(1 + n % 99, 2, 10, QChar('0'));
    return ("2011/03/11 14:47:03 : データ受信: 013700110311144702110311144616ND" + id + "0" + ho + "N381E14290107666444\r\n"
            "2011/03/11 14:47:03 : 地震情報: 計算結果=正常,地震ID=ND" + id + "(" + QString::number(1 + n % 99) + "),震度=4.8,P波到達秒数=52.3,S波到達秒数=89.1\r\n")
        .toUtf8();
}

void RunLatency(benchmark::State& state, TEqMonitor::TWakeMode mode)
{
    QTemporaryDir root;
    const QString folder = root.path() + "/SignalNowExpress";
    QDir().mkpath(folder);
    QFile log(folder + "/sne.log");
    log.open(QIODevice::WriteOnly | QIODevice::Append);
    TSokuhoChannel channel;
    TEqMonitor monitor(nullptr, apExpress, channel, folder, mode);
    monitor.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::vector<double> ms;
    int n = 0;
    for (auto _ : state) {
        const QByteArray bytes = Pair(n++);
        const auto t0 = std::chrono::steady_clock::now();
        log.write(bytes);
        log.flush();
        while (channel.SokuhoQueue.Count() == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        const auto t1 = std::chrono::steady_clock::now();
        channel.SokuhoQueue.TakeAll();
        const double d = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(d);
        ms.push_back(d * 1000.0);
    }
    monitor.Stop();
    SetLatencyCounters(state, ms);
}

void BM_Baseline_PollingLatency(benchmark::State& state) { RunLatency(state, TEqMonitor::TWakeMode::Poll); }
void BM_InotifyLatency(benchmark::State& state) { RunLatency(state, TEqMonitor::TWakeMode::Notify); }
} // namespace

BENCHMARK(BM_Baseline_PollingLatency)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InotifyLatency)->UseManualTime()->Iterations(500)->Unit(benchmark::kMillisecond);

SEISMORA_BENCHMARK_QT_MAIN()
