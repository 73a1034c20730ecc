// Replaying a 1,000-report client log in virtual time (100 earthquakes of 10 reports, a new
// one every 20 s, so two or three are open at once): the reader's pairing, the controller,
// the events' one-second steps until every event is freed, and the history blocks.
// Baseline: the same log through the reader and pairing alone.

#include "warning/eq_replay.h"
#include "warning/sn_log_reader.h"

#include "bench/qt_main.h"

#include <benchmark/benchmark.h>

namespace {
// Each quake q has its origin 20q s after the base second, and its report ho (1 to
// reportsPerQuake) is issued 5 + ho s after that origin, so two or three quakes overlap. Each
// report writes two lines: the data line, then its information line. Example: q = 3, ho = 2 gives
// an origin at 60 s and an issue at 67 s.
QByteArray MakeLog(int quakes, int reportsPerQuake)
{
    TDateTime base = 0;
    TryEncodeDateTime({2011, 3, 11, 0, 0, 0, 0}, base);
    // Turns a whole-second offset from base into a TDateTime through milliseconds; the int64 cast
    // keeps the product from overflowing int.
    auto at = [base](int seconds) { return MSecsToDateTime(DateTimeToMSecs(base) + int64_t(seconds) * 1000); };
    QByteArray out;
    for (int q = 0; q < quakes; ++q) {
        const TDateTime origin = at(q * 20);
        const QString id = FormatDateTime("yyyymmddhhnnss", origin);
        for (int ho = 1; ho <= reportsPerQuake; ++ho) {
            const TDateTime issue = at(q * 20 + 5 + ho);
            const QString stamp = FormatDateTime("yyyy/mm/dd hh:nn:ss", issue);
            // Only the final report of a quake carries "9" in its data line; every earlier one
            // carries "0".
            const bool last = ho == reportsPerQuake;
            out += (stamp + " : データ受信: 013700" + FormatDateTime("yymmddhhnnss", issue) + FormatDateTime("yymmddhhnnss", origin)
                    + "ND" + id + (last ? "9" : "0") + QString("%1").arg(ho, 2, 10, QChar('0')) + "N381E14290107666444\r\n")
                       .toUtf8();
            out += (stamp + " : 地震情報: 計算結果=正常,電文発表時刻=" + stamp + ",地震ID=ND" + id + "(" + QString::number(ho)
                    + "),地震発生時刻=" + FormatDateTime("yyyy/mm/dd hh:nn:ss", origin)
                    + ",震源地緯度/経度=38.1/142.9,マグニチュード=7.6,震源の深さ=10,震央の確からしさフラグ=6,"
                      "震源の深さの確からしさフラグ=6,マグニチュードの確からしさフラグ=4,観測地緯度/経度=35.6894/139.6917,"
                      "震度=4.8,P波到達秒数=52.3,S波到達秒数=89.1\r\n")
                       .toUtf8();
        }
    }
    return out;
}

// Built once on first use and shared by both benchmarks, so making the log is never timed.
const QByteArray& Log()
{
    static const QByteArray log = MakeLog(100, 10);
    return log;
}

class TCounter : public IEqObserver {
public:
    int freed = 0;
    int historyLines = 0;
    void OnEventFree(const TEQView&, TDateTime) override { ++freed; }
    void OnHistoryLine(const QString&, TDateTime) override { ++historyLines; }
};

void BM_Baseline_ReadAndPair(benchmark::State& state)
{
    for (auto _ : state) {
        TSokuhoChannel channel;
        TSnLogReader reader(apExpress, channel, nullptr);
        reader.Feed(Log());
        // TakeAll empties the queue each iteration, and DoNotOptimize keeps the pairing's result
        // in use.
        benchmark::DoNotOptimize(channel.SokuhoQueue.TakeAll().size());
    }
    // 1000 = 100 quakes × 10 reports, which must match the MakeLog(100, 10) call.
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Baseline_ReadAndPair)->Unit(benchmark::kMillisecond);

void BM_Replay1000Reports(benchmark::State& state)
{
    for (auto _ : state) {
        TCounter out;
        TEQCtrl ctrl(out);
        // The same digits as the observation place in the log's information lines,
        // 139.6917/35.6894.
        ctrl.SetCurrentPlace(TPosReal{Currency::FromRaw(1396917), Currency::FromRaw(356894)});
        TEqReplay replay(ctrl, apExpress);
        replay.Run(Log());
        // A full replay must free each of the 100 events and write 12 history lines per event,
        // 1200 in all.
        if (out.freed != 100 || out.historyLines != 100 * 12) {
            state.SkipWithError("not every event was freed with its history");
            // Leaves the timing loop at the first wrong count, so no more iterations are timed.
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Replay1000Reports)->Unit(benchmark::kMillisecond);
} // namespace

SEISMORA_BENCHMARK_QT_MAIN()
