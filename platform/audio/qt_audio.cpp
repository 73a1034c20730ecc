#include "platform/audio/qt_audio.h"

#include "core/guarded.h"
#include "core/log.h"
#include "platform/audio/pcm_clip.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QAudioSink>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <mutex>
#include <vector>

// The devices as the audio thread last saw them (default first), readable from any thread.
class TAudioDeviceList {
public:
    QList<QAudioDevice> Get() const { return m_devices.Get(); }
    void Refresh()
    {
        QList<QAudioDevice> list;
        const QAudioDevice def = QMediaDevices::defaultAudioOutput();
        if (!def.isNull())
            list << def;
        for (const QAudioDevice& d : QMediaDevices::audioOutputs())
            if (d.id() != def.id())
                list << d;
        m_devices.Set(list);
    }

private:
    TGuarded<QList<QAudioDevice>> m_devices;
};

namespace {

QStringList Names(const QList<QAudioDevice>& devices)
{
    QStringList names;
    for (const QAudioDevice& d : devices)
        names << d.description();
    return names;
}

// What the owner's handle and the audio thread's player share. A playback is known by its
// generation: a stop or a new Play starts a new one, so the end of an older one is ignored.
struct TOutputState {
    std::mutex mutex; // guards generation changes, idle and the handlers together
    uint64_t generation = 0;
    std::atomic<bool> idle{true};
    IAudioOutput::TDone onDone;
    IAudioOutput::TFailure onFailure;

    uint64_t Begin()
    {
        std::lock_guard lock(mutex);
        idle = false;
        return ++generation;
    }
    void Cancel()
    {
        std::lock_guard lock(mutex);
        ++generation;
        idle = true;
    }
    // Playback gen ended (failed when message is not null); the handler runs under the lock,
    // so none runs once the handlers were replaced.
    void Finish(uint64_t gen, const QString* failure)
    {
        std::lock_guard lock(mutex);
        if (gen != generation)
            return;
        idle = true;
        if (failure) {
            if (onFailure)
                onFailure(*failure);
        } else if (onDone) {
            onDone();
        }
    }
};

// Short clips decoded ahead, by path; a file changed since is decoded again.
class TClipCache {
public:
    // The clip's samples, or null when it does not decode (it then streams from its file).
    const TPcmClip* Get(const QString& path)
    {
        const QFileInfo info(path);
        const auto stamp = std::make_pair(info.lastModified().toMSecsSinceEpoch(), info.size());
        auto it = m_clips.find(path);
        if (it != m_clips.end() && it->Stamp == stamp)
            return it->Ok ? &it->Clip : nullptr;
        if (m_clips.size() >= MaxClips)
            m_clips.clear();
        TEntry entry;
        entry.Stamp = stamp;
        entry.Ok = DecodeVorbisClip(path, entry.Clip);
        it = m_clips.insert(path, std::move(entry));
        return it->Ok ? &it->Clip : nullptr;
    }

private:
    static constexpr qsizetype MaxClips = 64;
    struct TEntry {
        std::pair<qint64, qint64> Stamp;
        bool Ok = false;
        TPcmClip Clip;
    };
    QHash<QString, TEntry> m_clips;
};

// The player on the audio thread. A short clip played once goes through a sound stream kept
// open on the device (no pipeline to build); everything else through QMediaPlayer.
class TPlayerBackend : public QObject {
public:
    TPlayerBackend(std::shared_ptr<TOutputState> state, bool decodeClips)
        : m_state(std::move(state)), m_decodeClips(decodeClips)
    {
        m_sinkDone->setSingleShot(true);
        connect(m_sinkDone, &QTimer::timeout, this, [this] {
            StopSink();
            m_state->Finish(m_gen, nullptr);
        });
        m_feed->setInterval(10);
        connect(m_feed, &QTimer::timeout, this, [this] { Feed(); });
        m_clipDeadline->setSingleShot(true);
        connect(m_clipDeadline, &QTimer::timeout, this,
                [this] { FailClip(QStringLiteral("the sound stream stalled: the clip did not end in time")); });
    }
    ~TPlayerBackend() override
    {
        StopSink();
        delete m_sink;
    }

    void Play(const QString& path, bool loop, uint64_t gen, double volume, double speed, const QAudioDevice& device)
    {
        m_gen = gen;
        if (!loop && m_decodeClips) {
            if (const TPcmClip* clip = m_clips.Get(path); clip && PlayClip(*clip, volume, speed, device))
                return;
        }
        StopSink();
        Ensure();
        if (!device.isNull() && device.id() != m_output->device().id())
            m_output->setDevice(device);
        m_output->setVolume(float(volume));
        const QUrl url = QUrl::fromLocalFile(path);
        // A finished source does not start again in place: load it anew.
        if (m_player->source() == url)
            m_player->setSource(QUrl());
        m_player->setSource(url);
        m_player->setLoops(loop ? QMediaPlayer::Infinite : 1);
        m_player->setPlaybackRate(speed);
        m_playerLoop = loop;
        m_playerSpeed = speed > 0 ? speed : 1.0;
        m_playerDeadline->stop();
        // The pipeline takes another rate only with a seek once the media is buffered.
        m_rateSeek = speed != 1.0;
        m_player->play();
    }
    void Stop()
    {
        StopSink();
        m_playerDeadline->stop();
        if (m_player)
            m_player->stop();
    }
    void SetVolume(double volume)
    {
        if (m_output)
            m_output->setVolume(float(volume));
        if (m_sink)
            m_sink->setVolume(volume);
    }

private:
    // Speed plays the samples at a rate scaled by it (pitch changes with it, as in the player).
    bool PlayClip(const TPcmClip& clip, double volume, double speed, const QAudioDevice& device)
    {
        const QAudioDevice target = device.isNull() ? QMediaDevices::defaultAudioOutput() : device;
        if (target.isNull())
            return false;
        QAudioFormat format;
        format.setSampleRate(qMax(1000, qRound(clip.Rate * speed)));
        format.setChannelCount(clip.Channels);
        format.setSampleFormat(QAudioFormat::Int16);
        StopSink();
        m_playerDeadline->stop();
        if (m_player)
            m_player->stop();
        if (!m_sink || m_sink->format() != format || m_sinkDevice.id() != target.id()) {
            delete m_sink;
            m_sinkDevice = target;
            m_sink = new QAudioSink(target, format, this);
            connect(m_sink, &QAudioSink::stateChanged, this, [this](QAudio::State state) {
                // A stream stopped under a clip (the device went away, a fatal error) ends it.
                if (m_sinkActive && m_sink && state == QAudio::StoppedState)
                    FailClip(QStringLiteral("the sound stream stopped (error %1)").arg(int(m_sink->error())));
            });
        }
        m_samples = clip.Samples;
        m_written = 0;
        m_sink->setVolume(volume);
        m_io = m_sink->start();
        if (!m_io || m_sink->error() != QAudio::NoError) {
            LogError(QStringLiteral("TAudioSystem.PlayClip"), QStringLiteral("the sound stream did not start"));
            StopSink();
            return false;
        }
        // The stream starts playing once it holds its pre-buffer: a clip shorter than the
        // stream's buffer is padded with silence.
        if (m_samples.size() < m_sink->bufferSize())
            m_samples.append(QByteArray(m_sink->bufferSize() - m_samples.size(), '\0'));
        m_sinkActive = true;
        // However the stream behaves, the clip ends after its length and a margin: the
        // countdown and the speech wait for its end.
        m_clipDeadline->start(int(format.durationForBytes(qint32(qMin<qsizetype>(m_samples.size(), INT32_MAX))) / 1000)
                              + kClipMarginMs);
        Feed();
        if (m_sinkActive)
            m_feed->start();
        return true;
    }
    // Ends the clip as failed; the stream is made anew for the next one.
    void FailClip(const QString& why)
    {
        if (!m_sinkActive && !m_sinkDone->isActive())
            return;
        StopSink();
        if (m_sink) {
            m_sink->disconnect(this);
            m_sink->deleteLater();
            m_sink = nullptr;
        }
        m_state->Finish(m_gen, &why);
    }
    // Writes what the stream takes; once all is written, done when it has played what it holds.
    void Feed()
    {
        if (!m_sinkActive)
            return;
        const qsizetype n = qMin<qsizetype>(m_sink->bytesFree(), m_samples.size() - m_written);
        if (n > 0) {
            const qint64 w = m_io->write(m_samples.constData() + m_written, n);
            if (w > 0)
                m_written += w;
        }
        if (m_sink->error() == QAudio::FatalError || m_sink->error() == QAudio::IOError) {
            FailClip(QStringLiteral("the sound stream failed (error %1)").arg(int(m_sink->error())));
            return;
        }
        if (m_written < m_samples.size())
            return;
        m_feed->stop();
        const qsizetype held = qMax<qsizetype>(0, m_sink->bufferSize() - m_sink->bytesFree());
        m_sinkDone->start(int(m_sink->format().durationForBytes(qint32(held)) / 1000) + 1);
    }
    void StopSink()
    {
        m_feed->stop();
        m_sinkDone->stop();
        m_clipDeadline->stop();
        m_sinkActive = false; // before the stop: the state change it makes is ours
        if (m_io && m_sink)
            m_sink->stop();
        m_io = nullptr;
        m_samples.clear();
    }

    void Ensure()
    {
        if (m_player)
            return;
        m_player = new QMediaPlayer(this);
        m_output = new QAudioOutput(m_player);
        m_player->setAudioOutput(m_output);
        connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::BufferedMedia && m_rateSeek) {
                m_rateSeek = false;
                m_player->setPosition(m_player->position() + 1);
            }
            if (status == QMediaPlayer::EndOfMedia) {
                m_playerDeadline->stop();
                m_state->Finish(m_gen, nullptr);
            }
            else if (status == QMediaPlayer::InvalidMedia) {
                const QString message = QStringLiteral("invalid media: ") + m_player->source().toLocalFile();
                m_state->Finish(m_gen, &message);
            }
        });
        connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& text) {
            m_playerDeadline->stop();
            m_state->Finish(m_gen, &text);
        });
        // A sound played once ends after its length and a margin even when the pipeline
        // never reports its end.
        connect(m_player, &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
            if (!m_playerLoop && ms > 0 && m_player->playbackState() == QMediaPlayer::PlayingState)
                m_playerDeadline->start(int(double(ms) / m_playerSpeed) + kClipMarginMs);
        });
        m_playerDeadline->setSingleShot(true);
        connect(m_playerDeadline, &QTimer::timeout, this, [this] {
            m_player->stop();
            const QString message = QStringLiteral("the sound did not end in time: ") + m_player->source().toLocalFile();
            m_state->Finish(m_gen, &message);
        });
    }

    std::shared_ptr<TOutputState> m_state;
    const bool m_decodeClips;
    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_output = nullptr;
    uint64_t m_gen = 0;
    bool m_rateSeek = false;
    TClipCache m_clips;
    QAudioSink* m_sink = nullptr; // kept while clips keep its device and format
    QAudioDevice m_sinkDevice;
    QIODevice* m_io = nullptr;    // the sink's input while it is started
    QByteArray m_samples;         // the playing clip's samples
    qsizetype m_written = 0;      // of m_samples, given to the sink
    bool m_sinkActive = false;    // a clip is being written to the sink
    QTimer* m_feed = new QTimer(this);     // writes the rest of the clip as the sink takes it
    QTimer* m_sinkDone = new QTimer(this); // the end of a clip the sink still holds
    QTimer* m_clipDeadline = new QTimer(this); // the latest end of a clip, whatever the sink does
    QTimer* m_playerDeadline = new QTimer(this); // the same for a sound played once by the player
    bool m_playerLoop = false;
    double m_playerSpeed = 1.0;
    static constexpr int kClipMarginMs = 1500;
};

class TQtAudioOutput : public IAudioOutput {
public:
    TQtAudioOutput(QThread& thread, std::shared_ptr<TAudioDeviceList> devices, bool decodeClips)
        : m_devices(std::move(devices)), m_state(std::make_shared<TOutputState>()),
          m_backend(new TPlayerBackend(m_state, decodeClips))
    {
        m_backend->moveToThread(&thread);
    }
    ~TQtAudioOutput() override
    {
        SetHandlers({}, {});
        m_state->Cancel();
        Post([](TPlayerBackend* b) {
            b->Stop();
            b->deleteLater();
        });
    }

    QStringList Devices() const override { return Names(m_devices->Get()); }
    void SetOutputDevice(int index) override
    {
        const auto list = m_devices->Get();
        if (index >= 0 && index < list.size())
            m_device = list[index];
    }
    void SetVolume(int centibels) override
    {
        m_volume = centibels;
        const double linear = CentibelsToLinear(centibels);
        Post([linear](TPlayerBackend* b) { b->SetVolume(linear); });
    }
    int Volume() const override { return m_volume; }
    void SetSpeed(double factor) override { m_speed = factor > 0 ? factor : 1.0; }
    double Speed() const override { return m_speed; }

    bool Play(const QString& path, bool loop) override
    {
        if (!IsPlayableFile(path) || !QFileInfo(path).isFile())
            return false;
        const uint64_t gen = m_state->Begin();
        const double volume = CentibelsToLinear(m_volume);
        Post([=, device = m_device, speed = m_speed](TPlayerBackend* b) { b->Play(path, loop, gen, volume, speed, device); });
        return true;
    }
    void Stop() override
    {
        m_state->Cancel();
        Post([](TPlayerBackend* b) { b->Stop(); });
    }
    void StopAsync() override { Stop(); }
    bool IsIdle() const override { return m_state->idle; }
    void SetHandlers(TDone onDone, TFailure onFailure) override
    {
        std::lock_guard lock(m_state->mutex);
        m_state->onDone = std::move(onDone);
        m_state->onFailure = std::move(onFailure);
    }

private:
    template <typename F>
    void Post(F f)
    {
        QMetaObject::invokeMethod(m_backend, [b = m_backend, f = std::move(f)] { f(b); }, Qt::QueuedConnection);
    }

    std::shared_ptr<TAudioDeviceList> m_devices;
    std::shared_ptr<TOutputState> m_state;
    TPlayerBackend* m_backend; // lives on the audio thread; deleted there
    QAudioDevice m_device;     // none: the default device
    int m_volume = 0;
    double m_speed = 1.0;
};

// Keeps the device list fresh on the audio thread.
class TDeviceWatcher : public QObject {
public:
    explicit TDeviceWatcher(std::shared_ptr<TAudioDeviceList> devices) : m_devices(std::move(devices)) {}
    void Start()
    {
        m_media = new QMediaDevices(this);
        connect(m_media, &QMediaDevices::audioOutputsChanged, this, [this] { m_devices->Refresh(); });
        m_devices->Refresh();
    }

private:
    std::shared_ptr<TAudioDeviceList> m_devices;
    QMediaDevices* m_media = nullptr;
};

} // namespace

TAudioSystem::TAudioSystem(TClipPlayback clips)
    : m_thread(std::make_unique<QThread>()), m_devices(std::make_shared<TAudioDeviceList>()), m_clips(clips)
{
    m_thread->setObjectName(QStringLiteral("audio"));
    m_thread->start();
    auto* watcher = new TDeviceWatcher(m_devices);
    watcher->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, watcher, &QObject::deleteLater);
    // The device list is there when the constructor returns.
    QMetaObject::invokeMethod(watcher, [watcher] { watcher->Start(); }, Qt::BlockingQueuedConnection);
}

TAudioSystem::~TAudioSystem()
{
    m_thread->quit();
    if (m_thread->wait(2000))
        return;
    LogError(QStringLiteral("TAudioSystem.Destroy"), QStringLiteral("the audio thread did not end within 2 s; it is left to end by itself"));
    // Kept where it stays reachable: a running thread is never destroyed.
    static std::mutex mutex;
    static std::vector<QThread*> abandoned;
    std::lock_guard lock(mutex);
    abandoned.push_back(m_thread.release());
}

std::unique_ptr<IAudioOutput> TAudioSystem::CreateOutput()
{
    return std::make_unique<TQtAudioOutput>(*m_thread, m_devices, m_clips == TClipPlayback::Decoded);
}

QStringList TAudioSystem::Devices() const { return Names(m_devices->Get()); }
