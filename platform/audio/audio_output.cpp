/*
 * Helpers for audio output: looking up a device by name with 0 as the fallback, converting
 * centibels to a linear gain, and checking a file's extension.
 */
#include "platform/audio/audio_output.h"

#include <QFileInfo>
#include <cmath>

int IAudioOutput::DeviceIndex(const QString& name) const
{
    const int i = Devices().indexOf(name);
    return i < 0 ? 0 : i;
}

double CentibelsToLinear(int centibels)
{
    if (centibels >= 0)
        return 1.0;
    // For example -2000 gives 0.1; 0 or any positive value gives 1.
    return std::pow(10.0, centibels / 2000.0);
}

const QStringList& PlayableExtensions()
{
    static const QStringList kExtensions{QStringLiteral("ogg"), QStringLiteral("oga"), QStringLiteral("wav"),
                                         QStringLiteral("mp3")};
    return kExtensions;
}

bool IsPlayableFile(const QString& path)
{
    return PlayableExtensions().contains(QFileInfo(path).suffix().toLower());
}
