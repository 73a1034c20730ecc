// The alert-sound player, the countdown thread and the speech's player on the real output,
// recorded from the PulseAudio null sink.

#include "alert/audio.h"
#include "alert/clip_names.h"
#include "alert/count_down.h"
#include "alert/virtual_player.h"
#include "core/log.h"
#include "platform/audio/qt_audio.h"
#include "platform/messages.h"
#include "support/sink_recorder.h"
#include "test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using testsupport::TSinkRecorder;

namespace {

class TMessageLog : public QObject {
public:
    std::vector<uint32_t> messages;
    bool event(QEvent* e) override
    {
        if (const TMessageEvent* m = TMessageEvent::From(e)) {
            messages.push_back(m->Msg());
            return true;
        }
        return QObject::event(e);
    }
};

// The main frequency of samples [from, to) seconds, by zero crossings.
double Frequency(const std::vector<int16_t>& s, double from, double to)
{
    const size_t a = size_t(from * TSinkRecorder::kRate), b = std::min(s.size(), size_t(to * TSinkRecorder::kRate));
    int crossings = 0;
    for (size_t i = a + 1; i < b; ++i)
        if ((s[i - 1] < 0) != (s[i] < 0))
            ++crossings;
    return b > a ? crossings / 2.0 / (double(b - a) / TSinkRecorder::kRate) : 0;
}

// The last audible moment of a recording, in seconds.
double LastAudible(const std::vector<int16_t>& s)
{
    for (size_t i = s.size(); i-- > 0;)
        if (std::abs(int(s[i])) > 600)
            return double(i) / TSinkRecorder::kRate;
    return 0;
}

class AlertSoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        if (!TSinkRecorder::Available(&why))
            GTEST_SKIP() << why.toStdString();
    }
    TAudioSystem m_system;
};

TEST_F(AlertSoundTest, ANewRequestCutsThePlayingSoundShort)
{
    TMessageLog window;
    TAudio audio([this] { return m_system.CreateOutput(); });
    audio.SetSettings(0, QString());
    TSinkRecorder rec;
    ASSERT_TRUE(rec.Start());
    // The soft call (660 Hz) and, 50 ms later, the alarm (1200/900 Hz square waves).
    ASSERT_TRUE(audio.Play(SoundFile(QStringLiteral("General/Alert1")), &window));
    QTest::qWait(50);
    ASSERT_TRUE(audio.Play(SoundFile(QStringLiteral("General/Alert4")), &window));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.messages.empty() && window.messages.back() == SimulationMsg::SoundStopped; }, 8000));
    QTest::qWait(150);
    rec.Stop();
    // Started twice, ended once (the first sound was stopped, not ended).
    EXPECT_EQ(window.messages, (std::vector<uint32_t>{SimulationMsg::SoundPlaying, SimulationMsg::SoundPlaying,
                                                      SimulationMsg::SoundStopped}));
    const auto samples = rec.Samples();
    const double end = LastAudible(samples);
    // What is heard at the end is the alarm, for about its whole length.
    EXPECT_GT(Frequency(samples, end - 0.5, end), 800);
    EXPECT_NEAR(rec.AudibleSeconds(), 2.56 + 0.1, 0.35);
}

TEST_F(AlertSoundTest, CountDownThreadSpeaksAMarkOnTime)
{
    TCountDownList list;
    TVoiceSettings settings;
    settings.Volume = 0;
    TSinkRecorder rec;
    ASSERT_TRUE(rec.Start());
    const TDateTime origin = JstNow();
    // The S wave 14.5 s after the origin: the mark 10 is due when 14.1 s are left.
    list.Push(std::make_unique<TCountDownRec>(TCountDownRec{TCountDownRec::cdNewTime, true, origin, 14.5}));
    const auto due = TSinkRecorder::Clock::now() + std::chrono::milliseconds(400);
    {
        TCountDown countDown(m_system.CreateOutput(), list, settings, [] { return JstNow(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    }
    rec.Stop();
    const auto heard = rec.FirstAudibleAfter(due - std::chrono::milliseconds(300));
    ASSERT_NE(heard, TSinkRecorder::Clock::time_point{});
    const double lateMs = std::chrono::duration<double, std::milli>(heard - due).count();
    EXPECT_GT(lateMs, -20); // not before its moment
    EXPECT_LT(lateMs, 300);
    EXPECT_NEAR(rec.AudibleSeconds(), ClipSeconds(SoundFile(clips::CountDownMark(10))), 0.25);
}

TEST_F(AlertSoundTest, UnplayableFilesAreSkippedAndLoggedOnce)
{
    testsupport::ScopedDataFolder folder;
    TLog log;
    log.SleepTime = 1;
    log.Start();
    QTemporaryDir dir;
    const QString wma = dir.filePath(QStringLiteral("clip.wma"));
    const QString broken = dir.filePath(QStringLiteral("broken.ogg"));
    for (const QString& path : {wma, broken}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    TAudioEx audio(m_system.CreateOutput());
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(audio.Play(dir.filePath(QStringLiteral("missing.ogg"))));
        EXPECT_FALSE(audio.Play(wma));
        EXPECT_TRUE(audio.Play(broken));
        EXPECT_TRUE(testsupport::WaitFor([&] { return !audio.IsPlaying(); }, 5000));
    }
    log.Stop();
    const QString errors = QString::fromUtf8(testsupport::ReadFile(LogFilePath(ltError)));
    EXPECT_EQ(errors.count(wma), 1) << errors.toStdString();
    EXPECT_EQ(errors.count(broken), 1) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("missing.ogg")));
}

} // namespace
