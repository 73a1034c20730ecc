#pragma once
// The main of a benchmark program that needs a Qt event loop's objects (posted messages,
// timers): a QCoreApplication for the whole run.

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#define SEISMORA_BENCHMARK_QT_MAIN()                  \
    int main(int argc, char** argv)                   \
    {                                                 \
        QCoreApplication app(argc, argv);             \
        benchmark::Initialize(&argc, argv);           \
        benchmark::RunSpecifiedBenchmarks();          \
        benchmark::Shutdown();                        \
        return 0;                                     \
    }
