// main() of the benchmarks that need a Qt application object (threads that post messages,
// Qt's folders): a QCoreApplication around Google Benchmark's usual run.

#include <QCoreApplication>
#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
