#pragma once
// Records what is played on the PulseAudio null sink (its monitor source, through parec) as
// 16 kHz mono 16-bit samples, with the steady-clock time each chunk arrived, and measures it.
// scripts/with-services starts the sink; Available() is false when there is none.

#include <QByteArray>
#include <atomic>
#include <QString>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

class TSinkRecorder {
public:
    static constexpr int kRate = 16000;
    using Clock = std::chrono::steady_clock;

    // True when a PulseAudio server with the null sink is there (the reason in why otherwise).
    static bool Available(QString* why = nullptr);

    TSinkRecorder() = default;
    ~TSinkRecorder();
    // Starts parec and waits until its first samples arrive; false when it cannot start.
    bool Start();
    void Stop();

    std::vector<int16_t> Samples() const;
    // Root mean square (0..1) of the samples in [from, to) seconds of the recording.
    double Rms(double fromSec, double toSec) const;
    // The seconds the recording holds sound above level (RMS in 10 ms windows), from the first
    // to the last audible window; 0 when it holds none.
    double AudibleSeconds(double level = 0.01) const;
    double PeakRms(double windowSec = 0.02) const;
    // The steady-clock moment the first audible sample (|x| above level of full scale) after
    // `after` was played, estimated from the arrival time of its chunk; Clock::time_point{}
    // when none came.
    Clock::time_point FirstAudibleAfter(Clock::time_point after, double level = 0.02) const;

private:
    struct Chunk {
        Clock::time_point arrived;
        size_t firstSample;
        size_t count;
    };
    void Read();

    mutable std::mutex m_mutex;
    std::vector<int16_t> m_samples;
    std::vector<Chunk> m_chunks;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_failed{false};
};

} // namespace testsupport
