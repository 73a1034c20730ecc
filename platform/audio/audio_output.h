#pragma once
// One sound output: what the alert-sound player, the countdown and the speech need of a
// player. Play starts asynchronously; when the file has played to its end the done handler
// runs, when playback fails the failure handler runs (with a message). Both run on the
// output's own thread: a handler records or posts what happened and must not call the
// output back. A stop or a new Play means the handlers of the earlier playback never run.
//
// Calls come from one owner thread. Volumes are attenuations in hundredths of a decibel
// (0 full volume, -5000 about 0.3 %).

#include <QString>
#include <QStringList>
#include <functional>

class IAudioOutput {
public:
    virtual ~IAudioOutput() = default;

    // Output device names in device-number order; device 0 is the system's default device.
    virtual QStringList Devices() const = 0;
    // Selects a device by number; a number out of range is ignored.
    virtual void SetOutputDevice(int index) = 0;
    // The number of the device with this name, or 0 when none has it.
    int DeviceIndex(const QString& name) const;

    virtual void SetVolume(int centibels) = 0;
    virtual int Volume() const = 0;
    // Playback speed factor (1.0 normal).
    virtual void SetSpeed(double factor) = 0;
    virtual double Speed() const = 0;

    // Starts playing path (from its start, looping when loop is set); what was playing stops.
    // False when the file does not exist or has no playable extension (nothing starts).
    virtual bool Play(const QString& path, bool loop) = 0;
    // Stops at once: the output is idle when the call returns.
    virtual void Stop() = 0;
    // Asks the output to stop; it becomes idle shortly after.
    virtual void StopAsync() = 0;
    virtual bool IsIdle() const = 0;

    using TDone = std::function<void()>;
    using TFailure = std::function<void(const QString& message)>;
    virtual void SetHandlers(TDone onDone, TFailure onFailure) = 0;
};

// Qt's linear volume (0..1) for an attenuation in hundredths of a decibel (0 and above is 1).
double CentibelsToLinear(int centibels);

// The playable extensions, in the order tried (lower case, without the dot): the shipped
// clips are Ogg Vorbis, a user may pick WAV, MP3 or Ogg files.
const QStringList& PlayableExtensions();
bool IsPlayableFile(const QString& path);
