/*
 * Plays alert sounds in two ways over an IAudioOutput. TAudioEx starts each clip at once and
 * tracks its end in an atomic flag that the output's handlers set. TAudio queues requests and lets
 * a single-shot 100 ms timer feed them to its output one at a time. Its output handlers only post
 * Done or Failed to the main thread, and Failed rebuilds the output through Restart. Both log each
 * unplayable file once through TUnplayableLog.
 */
#include "alert/audio.h"

#include "core/globals.h"
#include "core/log.h"
#include "platform/messages.h"

#include <QFileInfo>

void TUnplayableLog::Note(const QString& path, const QString& why)
{
    {
        // The lookup and the insert happen together under the mutex, so two threads noting one
        // path log it once. LogError runs after the lock is released.
        std::lock_guard lock(m_mutex);
        if (m_logged.contains(path))
            return;
        m_logged.insert(path);
    }
    LogError(m_location, why + QStringLiteral(": \"") + path + u'"');
}

// ---- TAudioEx ---------------------------------------------------------------------------------

TAudioEx::TAudioEx(std::unique_ptr<IAudioOutput> output, TOnStop onStop)
    : m_output(std::move(output)), m_onStop(std::move(onStop))
{
    // Both handlers capture this and run on the audio thread, which is why m_stop is atomic.
    m_output->SetHandlers(
        [this] {
            m_stop = true;
            if (m_onStop)
                m_onStop();
        },
        [this](const QString& message) {
            // The output recovers by itself on the next Play; the clip counts as ended.
            m_stop = true;
            m_unplayable.Note(m_current.Get(), QStringLiteral("DSAudioOut1ThreadException ") + message);
        });
}

TAudioEx::~TAudioEx()
{
    // The handlers capture this, which is about to be destroyed, so they are cleared before the
    // output is stopped.
    m_output->SetHandlers({}, {});
    m_output->Stop();
}

bool TAudioEx::Play(const QString& filename)
{
    try {
        // A missing file returns false without a log line; only an existing but unplayable file is
        // logged.
        if (filename.isEmpty() || IsClosing() || !QFileInfo(filename).isFile())
            return false;
        if (!IsPlayableFile(filename)) {
            m_unplayable.Note(filename, QStringLiteral("not a playable sound file"));
            return false;
        }
        // m_stop is cleared before the output starts, so an end handler that fires right after
        // Play is not overwritten.
        m_stop = false;
        m_current.Set(filename);
        if (!m_output->Play(filename, Loop)) {
            m_stop = true;
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TAudioEx.PlayFile"), QString::fromUtf8(e.what()));
        return false;
    }
}

// The time argument is unused. Loop is set first because Play passes it to the output.
bool TAudioEx::Start(const QString& path, bool loop, TDateTime)
{
    Loop = loop;
    return Play(path);
}

void TAudioEx::Stop()
{
    m_output->Stop();
    m_stop = true;
}

void TAudioEx::SetSpeed(double factor)
{
    if (factor != m_output->Speed())
        m_output->SetSpeed(factor);
}

// ---- TAudio -----------------------------------------------------------------------------------

TAudio::TAudio(TAudioOutputFactory factory, TOnStop onStop, QObject* parent)
    : QObject(parent), m_factory(std::move(factory)), m_onStop(std::move(onStop))
{
    m_timer.setInterval(100);
    m_timer.setSingleShot(true); // off while the handler runs, switched on again at its end
    connect(&m_timer, &QTimer::timeout, this, [this] { TimerEvent(); });
    // Builds the first output and starts the timer.
    Restart();
}

TAudio::~TAudio()
{
    try {
        m_timer.stop();
        // m_output can only be null if the factory returned none.
        if (m_output) {
            m_output->SetHandlers({}, {});
            m_output->Stop();
        }
        m_queue.clear();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TAudio.Destroy"), QString::fromUtf8(e.what()));
    }
}

void TAudio::SetSettings(int volume, const QString& outputDevice)
{
    // The device name is only stored; TimerEvent applies it to the next request it takes from the
    // queue.
    m_globalVolume = volume;
    m_selectedDevice = outputDevice;
    m_output->SetVolume(volume);
}

void TAudio::Restart()
{
    m_timer.stop();
    // The old output is destroyed by the assignment below, so its handlers are detached first.
    if (m_output)
        m_output->SetHandlers({}, {});
    m_output = m_factory();
    // The handlers run on the audio thread: they hand the news to the main thread.
    m_output->SetHandlers([this] { QMetaObject::invokeMethod(this, [this] { Done(); }, Qt::QueuedConnection); },
                          [this](const QString& message) {
                              QMetaObject::invokeMethod(this, [this, message] { Failed(message); }, Qt::QueuedConnection);
                          });
    m_output->SetVolume(m_globalVolume);
    // Device 0 is only a default; each request sets its own device before it plays.
    m_output->SetOutputDevice(0);
    m_output->SetSpeed(m_speed);
    Loop = false;
    m_timer.start();
}

bool TAudio::Play(const QString& filename, QObject* receiver)
{
    try {
        // A request that is not queued still reaches the play-at-once check, which then acts only
        // on what was already queued.
        if (!filename.isEmpty() && receiver && !IsClosing())
            m_queue.push_back({receiver, filename, m_selectedDevice});
        // The only request, to an idle output, plays at once instead of at the timer's next
        // turn (up to 100 ms later). Not while the handler runs (its timer is off then).
        if (m_queue.size() == 1 && m_timer.isActive() && m_output->IsIdle()) {
            m_timer.stop();
            TimerEvent();
        }
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TAudio.Play"), QString::fromUtf8(e.what()));
        return false;
    }
}

void TAudio::Stop() { m_output->StopAsync(); }

void TAudio::SetSpeed(double factor)
{
    if (factor == m_speed)
        return;
    m_speed = factor;
    m_output->SetSpeed(factor);
}

void TAudio::TimerEvent()
{
    try {
        if (!m_queue.empty()) {
            // While a request waits, the window of the sound now playing is the one told when it
            // stops. If the output is idle, the request's window takes both roles. Otherwise the
            // playing sound is cut short, and a later run plays the request once the output is
            // idle.
            m_stopHandle = m_handle;
            if (m_output->IsIdle()) {
                TRequest request = std::move(m_queue.front());
                m_queue.pop_front();
                m_output->SetOutputDevice(m_output->DeviceIndex(request.outputDevice));
                m_handle = request.receiver;
                m_stopHandle = request.receiver;
                PlayFile(request.filename);
            } else {
                m_output->StopAsync();
            }
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TAudio.TimerEvent"), QString::fromUtf8(e.what()));
    }
    // The timer is re-armed even after an exception; being single-shot, it would otherwise stop
    // for good.
    m_timer.start();
}

void TAudio::PlayFile(const QString& filename)
{
    try {
        // m_filename names only a file that really started, and Failed logs it.
        m_filename.clear();
        if (!QFileInfo(filename).isFile())
            return;
        if (!IsPlayableFile(filename)) {
            m_unplayable.Note(filename, QStringLiteral("not a playable sound file"));
            return;
        }
        if (IsClosing() || !m_output->Play(filename, Loop))
            return;
        m_filename = filename;
        PostMessage(m_handle, SimulationMsg::SoundPlaying);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TAudio.PlayFile"), QString::fromUtf8(e.what()));
    }
}

void TAudio::Done()
{
    // An end handler, when set, replaces the stop message.
    if (m_onStop)
        m_onStop();
    else
        PostMessage(m_stopHandle, SimulationMsg::SoundStopped);
}

void TAudio::Failed(const QString& message)
{
    // SoundButtonOff goes to the window of the failed request once the output has been rebuilt.
    m_unplayable.Note(m_filename, QStringLiteral("DSAudioOut1ThreadException ") + message);
    const QPointer<QObject> handle = m_handle;
    Restart();
    PostMessage(handle, SimulationMsg::SoundButtonOff);
}
