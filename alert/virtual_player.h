#pragma once
// A clip player in virtual time: a clip plays from the moment it is started for its real
// length (read from the Ogg Vorbis or WAV file) divided by the speed; nothing is heard.
// It records what was started, for tests and the replay.

#include "alert/clip_player.h"

#include <QHash>
#include <vector>

// The length in seconds of an Ogg Vorbis or WAV file (0 when it cannot be told).
double ClipSeconds(const QString& path);

class TVirtualClipPlayer : public IClipPlayer {
public:
    struct TStarted {
        QString path;
        bool loop = false;
        double speed = 1.0;
        int volume = 0;
        TDateTime at = 0;
    };

    bool Start(const QString& path, bool loop, TDateTime now) override;
    void Stop() override;
    bool Playing(TDateTime now) const override;
    void SetVolume(int centibels) override;
    int Volume() const override { return m_volume; }
    void SetSpeed(double factor) override { m_speed = factor; }
    double Speed() const override { return m_speed; }
    TDateTime EndsAt() const override;

    const std::vector<TStarted>& Started() const { return m_started; }
    // Volume changes in order (centibels).
    const std::vector<int>& Volumes() const { return m_volumes; }

private:
    std::vector<TStarted> m_started;
    std::vector<int> m_volumes;
    QHash<QString, double> m_lengths;
    bool m_playing = false;
    bool m_loop = false;
    TDateTime m_end = 0;
    int m_volume = 0;
    double m_speed = 1.0;
};
