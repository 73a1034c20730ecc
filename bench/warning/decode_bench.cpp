// Decoding a 10,000-line client log (report lines of every kind mixed with other lines).
// Baseline: turning the same bytes into lines, which any reader has to do anyway.

#include "core/text.h"
#include "warning/sokuho_decode.h"

#include <benchmark/benchmark.h>

namespace {
// Cycles through six sample lines, each ending in CRLF; for 10,000 lines patterns 0 to 3 appear
// 1,667 times and patterns 4 and 5 appear 1,666 times.
QByteArray MakeLog(int lines)
{
    const QByteArray pattern[] = {
        "2011/03/11 14:47:03 : データ受信: 013700110311144702110311144616ND20110311144640009N381E14290107666444222220211210221213251250241212242233",
        "2011/03/11 14:47:03 : 地震情報: 計算結果=正常,電文発表時刻=2011/03/11 14:47:02,地震ID=ND20110311144640(9),地震発生時刻=2011/03/11 14:46:16,震源地緯度/経度=38.1/142.9,マグニチュード=7.6,震源の深さ=10,震央の確からしさフラグ=6,震源の深さの確からしさフラグ=6,マグニチュードの確からしさフラグ=4,観測地緯度/経度=35.6894/139.6917,震度=4.8,P波到達秒数=52.3,S波到達秒数=89.1",
        "2017/02/28 16:50:04 : データ受信: 013700170228165003170228164901ND20170228164912913N375E14140506166554",
        "2016/08/01 17:09:20 : データ受信: 013900160801170919160801170902ND20160801170904003////",
        "2011/03/11 14:47:03 : 地震表示: 警報",
        "2011/03/11 14:47:04 : 受信待機中",
    };
    QByteArray out;
    for (int i = 0; i < lines; ++i)
        out += pattern[i % 6] + "\r\n";
    return out;
}

const QByteArray& Log()
{
    // Built once on first use, so construction stays outside the timed loops.
    static const QByteArray log = MakeLog(10000);
    return log;
}

void BM_Baseline_SplitLines(benchmark::State& state)
{
    for (auto _ : state) {
        // Includes the same UTF-8 conversion as BM_DecodeLog, so the difference between the two is
        // the decoding alone.
        const QStringList lines = SplitLines(QString::fromUtf8(Log()));
        benchmark::DoNotOptimize(lines.size());
    }
    // Items are lines, 10,000 per iteration.
    state.SetItemsProcessed(state.iterations() * 10000);
}

void BM_DecodeLog(benchmark::State& state)
{
    for (auto _ : state) {
        int ok = 0;
        for (const QString& line : SplitLines(QString::fromUtf8(Log()))) {
            TSokuhoRec rec;
            // Lines are routed by their marker, and lines with neither marker are only split.
            // Summing the successful decodes and passing the sum to DoNotOptimize keeps the loop
            // from being optimised away.
            if (line.contains(QStringLiteral("データ受信")))
                ok += EqDecodeBasic(line, &rec);
            else if (line.contains(QStringLiteral("地震情報")))
                ok += EqDecodeAdv(line, &rec);
        }
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
} // namespace

BENCHMARK(BM_Baseline_SplitLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLog)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
