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

// The same with a QGuiApplication (fonts, pictures with text), offscreen.
#include <QGuiApplication>

#define SEISMORA_BENCHMARK_QT_GUI_MAIN()              \
    int main(int argc, char** argv)                   \
    {                                                 \
        qputenv("QT_QPA_PLATFORM", "offscreen");      \
        QGuiApplication app(argc, argv);              \
        benchmark::Initialize(&argc, argv);           \
        benchmark::RunSpecifiedBenchmarks();          \
        benchmark::Shutdown();                        \
        return 0;                                     \
    }
