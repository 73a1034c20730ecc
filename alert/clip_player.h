#pragma once
// What the countdown and the speech play through, and the settings they play with. The
// program gives each thread a TAudioEx on the real output; tests and the replay give a
// TVirtualClipPlayer whose clips last their real length in virtual time.

#include "core/datetime.h"
#include "core/globals.h"

#include <QString>
#include <functional>

// The sound settings the countdown and speech read when they start.
struct TVoiceSettings {
    int Volume = -1000;        // [Sound] Volume: the global volume, centibels
    QString OutputDevice;      // [Sound] OutputDevice (empty: the default device)
    int MuteValue = 1500;      // [CountDown] MuteValue: how far the countdown is lowered
    double Speed = 1.0;        // [CountDown] Speed (1.0 .. 1.2)
    bool ShindoKaikyu = false; // [SimulationForm] ShindoKaikyu: intensities spoken as classes
    QString AreaCode;          // the user's area code from the early-warning client's settings
    // The program's closing flag: while it is set nothing new is announced and the silence
    // loop is not restarted. The replay, which sets the flag to write its logs at once,
    // gives a flag of its own.
    std::function<bool()> Closing = &IsClosing;
};

class IClipPlayer {
public:
    virtual ~IClipPlayer() = default;
    // Starts path from its beginning (what played stops); false when it cannot be played,
    // and then nothing plays.
    virtual bool Start(const QString& path, bool loop, TDateTime now) = 0;
    virtual void Stop() = 0;
    // True while the clip last started plays (a looped one until it is stopped).
    virtual bool Playing(TDateTime now) const = 0;
    virtual void SetVolume(int centibels) = 0;
    virtual int Volume() const = 0;
    virtual void SetSpeed(double factor) = 0;
    virtual double Speed() const = 0;
    // In virtual time, when the clip playing now ends (0 when not known or nothing plays).
    virtual TDateTime EndsAt() const { return 0; }
};

// Seconds from now until target (negative once it has passed), to the millisecond.
double SecondsUntil(TDateTime target, TDateTime now);
// now plus seconds.
TDateTime AfterSeconds(TDateTime now, double seconds);
