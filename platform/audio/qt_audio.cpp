#include "platform/audio/qt_audio.h"

#include "core/guarded.h"
#include "core/log.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>
#include <atomic>
#include <mutex>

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

// The player on the audio thread.
class TPlayerBackend : public QObject {
public:
    TPlayerBackend(std::shared_ptr<TOutputState> state) : m_state(std::move(state)) {}

    void Play(const QString& path, bool loop, uint64_t gen, double volume, double speed, const QAudioDevice& device)
    {
        Ensure();
        m_gen = gen;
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
        // The pipeline takes another rate only with a seek once the media is buffered.
        m_rateSeek = speed != 1.0;
        m_player->play();
    }
    void Stop()
    {
        if (m_player)
            m_player->stop();
    }
    void SetVolume(double volume)
    {
        if (m_output)
            m_output->setVolume(float(volume));
    }

private:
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
            if (status == QMediaPlayer::EndOfMedia)
                m_state->Finish(m_gen, nullptr);
            else if (status == QMediaPlayer::InvalidMedia) {
                const QString message = QStringLiteral("invalid media: ") + m_player->source().toLocalFile();
                m_state->Finish(m_gen, &message);
            }
        });
        connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& text) {
            m_state->Finish(m_gen, &text);
        });
    }

    std::shared_ptr<TOutputState> m_state;
    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_output = nullptr;
    uint64_t m_gen = 0;
    bool m_rateSeek = false;
};

class TQtAudioOutput : public IAudioOutput {
public:
    TQtAudioOutput(QThread& thread, std::shared_ptr<TAudioDeviceList> devices)
        : m_devices(std::move(devices)), m_state(std::make_shared<TOutputState>()),
          m_backend(new TPlayerBackend(m_state))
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

TAudioSystem::TAudioSystem() : m_devices(std::make_shared<TAudioDeviceList>())
{
    m_thread.setObjectName(QStringLiteral("audio"));
    m_thread.start();
    auto* watcher = new TDeviceWatcher(m_devices);
    watcher->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, watcher, &QObject::deleteLater);
    // The device list is there when the constructor returns.
    QMetaObject::invokeMethod(watcher, [watcher] { watcher->Start(); }, Qt::BlockingQueuedConnection);
}

TAudioSystem::~TAudioSystem()
{
    m_thread.quit();
    if (!m_thread.wait(2000))
        LogError(QStringLiteral("TAudioSystem.Destroy"), QStringLiteral("the audio thread did not end"));
}

std::unique_ptr<IAudioOutput> TAudioSystem::CreateOutput()
{
    return std::make_unique<TQtAudioOutput>(m_thread, m_devices);
}

QStringList TAudioSystem::Devices() const { return Names(m_devices->Get()); }
