// The Qt Multimedia output played for real through the PulseAudio null sink and recorded
// back from its monitor.

#include "core/globals.h"
#include "platform/audio/pcm_clip.h"
#include "platform/audio/qt_audio.h"
#include "support/sink_recorder.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>

using testsupport::TSinkRecorder;

namespace {

// Checks the audio layer end to end. Volume conversion and the playable-extension filter are
// tested as plain functions, and DecodeVorbisClip on a real clip and on made-up files.
// TAudioSystem outputs really play into the PulseAudio null sink while a TSinkRecorder captures
// its monitor. The fixture skips when no recorder is available, creates one output per test, and
// counts its done and failure handler calls in atomics, since the handlers run on the audio
// thread. Clips come from the source tree's data/Sounds folder, and their lengths are measured
// with soxi, so the sox tools must be on the PATH.
QString Clip(const QString& name) { return testsupport::SourceDir() + QStringLiteral("/data/Sounds/") + name; }

double DurationOf(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("soxi"), {QStringLiteral("-D"), path});
    p.waitForFinished(5000);
    return p.readAllStandardOutput().trimmed().toDouble();
}

class AudioOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        if (!TSinkRecorder::Available(&why))
            GTEST_SKIP() << why.toStdString();
        m_output = m_system.CreateOutput();
        // Counts each end and each failure reported by the output.
        m_output->SetHandlers([this] { ++m_done; }, [this](const QString&) { ++m_failed; });
    }

    // Plays path once at the output's settings and records it until the output is idle.
    void PlayAndRecord(TSinkRecorder& rec, const QString& path)
    {
        ASSERT_TRUE(rec.Start());
        ASSERT_TRUE(m_output->Play(path, false));
        // Right after Play the output must already report busy.
        EXPECT_FALSE(m_output->IsIdle());
        ASSERT_TRUE(testsupport::WaitFor([&] { return m_output->IsIdle(); }, 10000));
        // Lets the last samples pass through the sink before recording stops.
        std::this_thread::sleep_for(std::chrono::milliseconds(150)); // the sink's tail
        rec.Stop();
    }

    TAudioSystem m_system;
    std::unique_ptr<IAudioOutput> m_output;
    std::atomic<int> m_done{0};
    std::atomic<int> m_failed{0};
};

TEST(AudioVolume, CentibelsToLinear)
{
    // The numbers fit 10^(cB/2000), capped at 1. 250 gives 1.0, -2000 gives 10^-1 = 0.1, and -5000
    // gives 10^-2.5 ≈ 0.00316.
    EXPECT_DOUBLE_EQ(CentibelsToLinear(0), 1.0);
    EXPECT_DOUBLE_EQ(CentibelsToLinear(250), 1.0);
    EXPECT_NEAR(CentibelsToLinear(-2000), 0.1, 1e-12);
    EXPECT_NEAR(CentibelsToLinear(-5000), 0.00316, 0.00001);
}

TEST(AudioFiles, PlayableExtensions)
{
    // The match ignores case (".OGG"). A bare name "ogg" has no extension and is rejected.
    for (const char* name : {"a.ogg", "a.OGG", "a.oga", "a.wav", "a.mp3"})
        EXPECT_TRUE(IsPlayableFile(QString::fromLatin1(name))) << name;
    for (const char* name : {"a.wma", "a", "a.txt", "ogg"})
        EXPECT_FALSE(IsPlayableFile(QString::fromLatin1(name))) << name;
}

// Short Ogg Vorbis clips decode ahead; anything else is left to the streaming player.
TEST(PcmClip, DecodesShortVorbisClipsOnly)
{
    const QString clipPath = Clip(QStringLiteral("CountDown/120.ogg"));
    TPcmClip clip;
    ASSERT_TRUE(DecodeVorbisClip(clipPath, clip));
    EXPECT_EQ(clip.Rate, 11025);
    EXPECT_EQ(clip.Channels, 1);
    // Samples.size() / 2 / Rate must match soxi's length within 10 ms.
    EXPECT_NEAR(double(clip.Samples.size()) / 2 / clip.Rate, DurationOf(clipPath), 0.01);

    QTemporaryDir dir;
    const QString longClip = dir.filePath(QStringLiteral("long.ogg"));
    const QString wav = dir.filePath(QStringLiteral("clip.wav"));
    const QString broken = dir.filePath(QStringLiteral("broken.ogg"));
    // A 6 s sine is too long for ahead-of-time decoding. The WAV is the same clip converted, so it
    // is not Vorbis. "broken" holds 4096 'x' bytes. Each of these and a missing file must fail
    // with a reason.
    ASSERT_EQ(QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("11025"),
                                                        longClip, QStringLiteral("synth"), QStringLiteral("6"),
                                                        QStringLiteral("sine"), QStringLiteral("440")}),
              0);
    ASSERT_EQ(QProcess::execute(QStringLiteral("sox"), {clipPath, wav}), 0);
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    for (const QString& path : {longClip, wav, broken, dir.filePath(QStringLiteral("missing.ogg"))}) {
        QString why;
        EXPECT_FALSE(DecodeVorbisClip(path, clip, &why)) << path.toStdString();
        EXPECT_FALSE(why.isEmpty());
    }
}

TEST_F(AudioOutputTest, PlaysAClipOfItsLengthAndReportsTheEnd)
{
    const QString path = Clip(QStringLiteral("CountDown/120.ogg"));
    const double length = DurationOf(path);
    ASSERT_GT(length, 0.3);
    // 0 cB is full volume (linear 1.0).
    m_output->SetVolume(0);
    TSinkRecorder rec;
    PlayAndRecord(rec, path);
    EXPECT_EQ(m_done, 1);
    EXPECT_EQ(m_failed, 0);
    EXPECT_GT(rec.PeakRms(), 0.05);
    // The audible length must match the clip within 0.25 s.
    EXPECT_NEAR(rec.AudibleSeconds(), length, 0.25);
}

TEST_F(AudioOutputTest, FasterAtSpeedAndQuieterAtLowVolume)
{
    const QString path = Clip(QStringLiteral("CountDown/120.ogg"));
    const double length = DurationOf(path);
    m_output->SetVolume(0);
    TSinkRecorder normal;
    PlayAndRecord(normal, path);

    m_output->SetSpeed(1.2);
    TSinkRecorder fast;
    PlayAndRecord(fast, path);
    EXPECT_LT(fast.AudibleSeconds(), normal.AudibleSeconds() - 0.05);
    // At speed 1.2 a clip of length L lasts about L/1.2: 0.6 s becomes 0.5 s.
    EXPECT_NEAR(fast.AudibleSeconds(), length / 1.2, 0.25);

    m_output->SetSpeed(1.0);
    m_output->SetVolume(-5000);
    TSinkRecorder quiet;
    PlayAndRecord(quiet, path);
    // -5000 cB is about 0.00316 linear, well under the 2 % allowed here.
    EXPECT_LT(quiet.PeakRms(), normal.PeakRms() * 0.02);
    // Three plays give three done calls.
    EXPECT_EQ(m_done, 3);
}

// A device that stops taking samples (suspended under the stream) must not keep the clip
// "playing" for ever: the countdown and the speech wait for its end.
TEST_F(AudioOutputTest, AClipOnAStalledDeviceEndsAfterItsLengthAndAMargin)
{
    const QString path = Clip(QStringLiteral("CountDown/120.ogg"));
    const double length = DurationOf(path);
    ASSERT_GT(length, 0.3);
    // pactl suspends (1) or resumes (0) the default sink. It is resumed before the checks, so a
    // failure does not leave the sink suspended.
    const auto pactl = [](const QString& state) {
        QProcess p;
        p.start(QStringLiteral("pactl"), {QStringLiteral("suspend-sink"), QStringLiteral("@DEFAULT_SINK@"), state});
        return p.waitForFinished(5000) && p.exitCode() == 0;
    };
    ASSERT_TRUE(pactl(QStringLiteral("1")));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(m_output->Play(path, false));
    const bool ended = testsupport::WaitFor([&] { return m_output->IsIdle(); }, 8000);
    const qint64 took = clock.elapsed();
    pactl(QStringLiteral("0"));
    EXPECT_TRUE(ended) << "still playing after 8 s";
    // Exactly one of the two handlers must have run.
    EXPECT_EQ(m_done + m_failed, 1);
    // The clip's length plus a 4 s margin.
    EXPECT_LT(took, qint64(length * 1000) + 4000);
}

// The audio thread busy beyond the 2 s the system waits for it: the program goes on (a
// running thread destroyed would abort it), and the thread ends by itself later.
TEST(AudioSystem, AnAudioThreadThatDoesNotEndInTimeIsLeftToEnd)
{
    QString why;
    if (!TSinkRecorder::Available(&why))
        GTEST_SKIP() << why.toStdString();
    auto system = std::make_unique<TAudioSystem>();
    std::unique_ptr<IAudioOutput> output = system->CreateOutput();
    std::atomic<bool> busy{false};
    // The end handlers run on the audio thread: they keep it busy for 3 s.
    const auto hold = [&busy] {
        busy = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    };
    // Both handlers sleep 3 s on the audio thread.
    output->SetHandlers(hold, [hold](const QString&) { hold(); });
    ASSERT_TRUE(output->Play(Clip(QStringLiteral("CountDown/120.ogg")), false));
    ASSERT_TRUE(testsupport::WaitFor([&] { return busy.load(); }, 5000));
    QElapsedTimer clock;
    clock.start();
    // Destroying the system must return in under 2.8 s while the handler still sleeps its 3 s.
    system.reset();
    EXPECT_LT(clock.elapsed(), 2800);
    output.reset(); // waits for the handler to return
}

TEST_F(AudioOutputTest, StopSilencesAtOnceWithoutTheDoneHandler)
{
    TSinkRecorder rec;
    ASSERT_TRUE(rec.Start());
    // Played in a loop, so it is still sounding when Stop is called.
    ASSERT_TRUE(m_output->Play(Clip(QStringLiteral("General/Alert4.ogg")), true));
    ASSERT_TRUE(testsupport::WaitFor([&] { return rec.PeakRms() > 0.05; }, 3000));
    m_output->Stop();
    // Stop makes the output idle at once, without waiting for the device.
    EXPECT_TRUE(m_output->IsIdle());
    const auto stopped = TSinkRecorder::Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    rec.Stop();
    const auto samples = rec.Samples();
    // Within a quarter second of the stop the sink is silent again.
    const double total = double(samples.size()) / TSinkRecorder::kRate;
    // The last 0.15 s of the recording must be near silence.
    EXPECT_LT(rec.Rms(total - 0.15, total), 0.005);
    // A default time_point means nothing was audible from 250 ms after the stop.
    EXPECT_EQ(rec.FirstAudibleAfter(stopped + std::chrono::milliseconds(250)), TSinkRecorder::Clock::time_point{});
    EXPECT_EQ(m_done, 0);
}

TEST_F(AudioOutputTest, RefusesMissingAndUnplayableFilesAndReportsBrokenOnes)
{
    QTemporaryDir dir;
    // A missing file and a ".wma" are refused by Play itself. The broken ".ogg" is accepted, and
    // its failure arrives later through the failure handler.
    EXPECT_FALSE(m_output->Play(dir.filePath(QStringLiteral("missing.ogg")), false));
    QFile wma(dir.filePath(QStringLiteral("clip.wma")));
    ASSERT_TRUE(wma.open(QIODevice::WriteOnly));
    wma.write("not a clip");
    wma.close();
    EXPECT_FALSE(m_output->Play(wma.fileName(), false));
    EXPECT_TRUE(m_output->IsIdle());

    QFile broken(dir.filePath(QStringLiteral("broken.ogg")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray(4096, 'x'));
    broken.close();
    ASSERT_TRUE(m_output->Play(broken.fileName(), false));
    EXPECT_TRUE(testsupport::WaitFor([&] { return m_failed > 0; }, 5000));
    EXPECT_TRUE(m_output->IsIdle());
    EXPECT_EQ(m_done, 0);
}

TEST_F(AudioOutputTest, DevicesStartWithTheDefault)
{
    const QStringList devices = m_output->Devices();
    ASSERT_FALSE(devices.isEmpty());
    // The first device and an unknown name both map to index 0.
    EXPECT_EQ(m_output->DeviceIndex(devices.first()), 0);
    EXPECT_EQ(m_output->DeviceIndex(QStringLiteral("no such device")), 0);
    // Index devices.size() is one past the last device.
    m_output->SetOutputDevice(devices.size()); // out of range: ignored
}

} // namespace
