/*
 * Runs parec on a worker thread that appends chunks of samples under the mutex, each tagged with
 * the steady-clock time it arrived, while the test thread measures them. Start launches the thread
 * and waits for Read to set m_started or m_failed. Stop sets m_stop and joins, and the destructor
 * calls Stop. Rms, AudibleSeconds and PeakRms work on a copy taken through Samples.
 * FirstAudibleAfter holds the lock while it walks the chunk records instead.
 */
#include "sink_recorder.h"

#include <QProcess>
#include <algorithm>
#include <cmath>

namespace testsupport {

namespace {
const QString kMonitor = QStringLiteral("seismora_null.monitor");
}

// A pactl run that times out after 5 s or exits non-zero counts as no server. Otherwise the source
// list must name the monitor.
bool TSinkRecorder::Available(QString* why)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")});
    if (!p.waitForFinished(5000) || p.exitCode() != 0) {
        if (why)
            *why = QStringLiteral("no PulseAudio server (run under scripts/with-services)");
        return false;
    }
    if (!p.readAllStandardOutput().contains(kMonitor.toUtf8())) {
        if (why)
            *why = QStringLiteral("PulseAudio has no sink seismora_null (run under scripts/with-services)");
        return false;
    }
    return true;
}

TSinkRecorder::~TSinkRecorder() { Stop(); }

// Polls every 2 ms for up to 5 s. A slow parec returns false with the thread still running, and
// only Stop or the destructor joins it.
bool TSinkRecorder::Start()
{
    m_thread = std::thread([this] { Read(); });
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (!m_started && !m_failed && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return m_started;
}

void TSinkRecorder::Stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

// A 5 ms latency keeps chunks small, so each chunk's arrival time stays close to when its samples
// were played.
void TSinkRecorder::Read()
{
    QProcess p;
    p.start(QStringLiteral("parec"), {QStringLiteral("-d"), kMonitor, QStringLiteral("--raw"),
                                      QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"),
                                      QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=5")});
    if (!p.waitForStarted(5000)) {
        m_failed = true;
        return;
    }
    QByteArray pending;
    while (!m_stop) {
        // The 10 ms wait bounds how long a set m_stop goes unnoticed.
        p.waitForReadyRead(10);
        if (p.state() != QProcess::Running && p.bytesAvailable() == 0) {
            // parec has ended and its output is drained. This counts as failure only if no chunk
            // was ever stored.
            m_failed = !m_started;
            break;
        }
        pending += p.readAllStandardOutput();
        // Only whole 16-bit samples are stored. For example, 5 pending bytes give 4 stored bytes,
        // and 1 byte waits for the next read.
        const qsizetype whole = pending.size() / 2 * 2;
        if (whole == 0)
            continue;
        const auto now = Clock::now();
        {
            std::lock_guard lock(m_mutex);
            const size_t first = m_samples.size();
            const auto* data = reinterpret_cast<const int16_t*>(pending.constData());
            m_samples.insert(m_samples.end(), data, data + whole / 2);
            m_chunks.push_back({now, first, size_t(whole / 2)});
        }
        pending.remove(0, whole);
        // Set only after a non-empty chunk is stored, which releases Start.
        m_started = true;
    }
    p.terminate();
    if (!p.waitForFinished(2000))
        p.kill();
    p.waitForFinished(1000);
}

std::vector<int16_t> TSinkRecorder::Samples() const
{
    std::lock_guard lock(m_mutex);
    return m_samples;
}

namespace {
// The end is clamped to the recording, and an empty range gives 0. Dividing by 32768 maps a
// constant -32768 signal to 1.0.
double RmsOf(const std::vector<int16_t>& s, size_t from, size_t to)
{
    to = std::min(to, s.size());
    if (from >= to)
        return 0;
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(to - from)) / 32768.0;
}
} // namespace

double TSinkRecorder::Rms(double fromSec, double toSec) const
{
    const auto s = Samples();
    // Negative seconds clamp to 0. For example, 0.5 to 1.0 s reads samples 8000 to 16000.
    return RmsOf(s, size_t(std::max(0.0, fromSec) * kRate), size_t(std::max(0.0, toSec) * kRate));
}

double TSinkRecorder::AudibleSeconds(double level) const
{
    const auto s = Samples();
    // 160 samples, which is 10 ms. Quiet windows between the first and last loud ones still count,
    // so loud windows at 0.10 s and 0.50 s give 0.41 s.
    const size_t w = kRate / 100;
    long first = -1, last = -1;
    for (size_t i = 0; i + w <= s.size(); i += w)
        if (RmsOf(s, i, i + w) > level) {
            if (first < 0)
                first = long(i);
            last = long(i + w);
        }
    return first < 0 ? 0 : double(last - first) / kRate;
}

double TSinkRecorder::PeakRms(double windowSec) const
{
    const auto s = Samples();
    // Windows overlap by just under half. 0.02 s gives w = 320 and a step of 161, and a trailing
    // partial window is not measured.
    const size_t w = std::max<size_t>(1, size_t(windowSec * kRate));
    double peak = 0;
    for (size_t i = 0; i + w <= s.size(); i += w / 2 + 1)
        peak = std::max(peak, RmsOf(s, i, i + w));
    return peak;
}

TSinkRecorder::Clock::time_point TSinkRecorder::FirstAudibleAfter(Clock::time_point after, double level) const
{
    std::lock_guard lock(m_mutex);
    // 0.02 becomes 655 in sample units.
    const int threshold = int(level * 32768);
    for (const Chunk& c : m_chunks) {
        if (c.arrived < after)
            continue;
        for (size_t i = 0; i < c.count; ++i)
            if (std::abs(int(m_samples[c.firstSample + i])) > threshold) {
                // The chunk's last sample arrived at `arrived`; sample i was played earlier.
                const double before = double(c.count - i) / kRate;
                // For example, a loud first sample in an 80-sample chunk is dated 5 ms before the
                // chunk arrived.
                return c.arrived - std::chrono::microseconds(int64_t(before * 1e6));
            }
    }
    return {};
}

} // namespace testsupport
