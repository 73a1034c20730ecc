#pragma once
// The two players of the alert output.
//
// TAudio: the shared alert-sound player of the main thread. Play queues a request; a
// 100-millisecond timer plays the oldest request when the output is idle, and otherwise stops
// the output, so a new request cuts the playing sound short. A request to an idle output with
// nothing queued plays at once. It tells the requesting window
// WM_USER+18 when a sound starts, WM_USER+12 when it has ended (unless an end handler is
// set) and WM_USER+24 when the output failed and was rebuilt.
//
// TAudioEx: a plain player owned by one thread (the countdown, the speech); Play starts at
// once.
//
// Both play the playable files only (Ogg, WAV, MP3); any other file is logged once and not
// played. A missing file is skipped without a word.

#include "alert/clip_player.h"
#include "core/guarded.h"
#include "platform/audio/audio_output.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

using TAudioOutputFactory = std::function<std::unique_ptr<IAudioOutput>()>;

// Logs each unplayable file once per player.
class TUnplayableLog {
public:
    explicit TUnplayableLog(QString location) : m_location(std::move(location)) {}
    void Note(const QString& path, const QString& why);

private:
    const QString m_location;
    std::mutex m_mutex;
    QSet<QString> m_logged;
};

class TAudioEx : public IClipPlayer {
public:
    using TOnStop = std::function<void()>;
    // onStop runs on the audio thread when a clip has played to its end.
    explicit TAudioEx(std::unique_ptr<IAudioOutput> output, TOnStop onStop = {});
    ~TAudioEx() override;

    QStringList Devices() const { return m_output->Devices(); }
    void SetOutputDevice(int index) { m_output->SetOutputDevice(index); }
    // The device with this name, else device 0.
    void SetOutputDeviceName(const QString& name) { m_output->SetOutputDevice(m_output->DeviceIndex(name)); }
    bool Loop = false;

    // Plays at once (with Loop); false when nothing plays (missing or unplayable file).
    bool Play(const QString& filename);
    bool IsPlaying() const { return !m_stop && !m_output->IsIdle(); }

    bool Start(const QString& path, bool loop, TDateTime now) override;
    void Stop() override;
    bool Playing(TDateTime) const override { return IsPlaying(); }
    void SetVolume(int centibels) override { m_output->SetVolume(centibels); }
    int Volume() const override { return m_output->Volume(); }
    void SetSpeed(double factor) override;
    double Speed() const override { return m_output->Speed(); }

private:
    std::unique_ptr<IAudioOutput> m_output;
    TOnStop m_onStop;
    std::atomic<bool> m_stop{true}; // the last clip has ended (FStop)
    TGuarded<QString> m_current;     // the file last started
    TUnplayableLog m_unplayable{QStringLiteral("TAudioEx.SetFilename")};
};

class TAudio : public QObject {
public:
    using TOnStop = std::function<void()>;
    // onStop (on the main thread) replaces the WM_USER+12 message when set.
    explicit TAudio(TAudioOutputFactory factory, TOnStop onStop = {}, QObject* parent = nullptr);
    ~TAudio() override;

    // The global volume and the device chosen in the settings window ([Sound] Volume,
    // OutputDevice); applied to the next request (the volume at once).
    void SetSettings(int volume, const QString& outputDevice);

    // Queues filename for receiver; true also when nothing was queued (no file, no receiver,
    // or the program is closing).
    bool Play(const QString& filename, QObject* receiver);
    // Stops the output (asynchronously); queued requests stay.
    void Stop();
    // Frees and rebuilds the output (volume: global, device 0, Loop off) and restarts the timer.
    void Restart();

    QStringList Devices() const { return m_output->Devices(); }
    void SetOutputDevice(int index) { m_output->SetOutputDevice(index); }
    int Volume() const { return m_output->Volume(); }
    void SetVolume(int centibels) { m_output->SetVolume(centibels); }
    double Speed() const { return m_speed; }
    void SetSpeed(double factor);
    bool IsPlaying() const { return !m_output->IsIdle(); }
    QString Filename() const { return m_filename; }
    std::size_t Queued() const { return m_queue.size(); }
    bool Loop = false;

private:
    struct TRequest {
        QPointer<QObject> receiver;
        QString filename;
        QString outputDevice;
    };
    void TimerEvent();
    void PlayFile(const QString& filename);
    void Done();
    void Failed(const QString& message);

    TAudioOutputFactory m_factory;
    TOnStop m_onStop;
    std::unique_ptr<IAudioOutput> m_output;
    QTimer m_timer;
    std::deque<TRequest> m_queue;
    QPointer<QObject> m_handle;     // FHandle: the window of the playing request
    QPointer<QObject> m_stopHandle; // FStopHandle: the window told when it ends
    QString m_filename;
    int m_globalVolume = -1000;
    QString m_selectedDevice;
    double m_speed = 1.0;
    TUnplayableLog m_unplayable{QStringLiteral("TAudio.SetFilename")};
};
