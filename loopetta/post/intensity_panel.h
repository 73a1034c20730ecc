#pragma once
// The intensity information as the animation's panel: a TShindo for the job's start time,
// tried every Retry ms from the job's start until it has the facts and the picture. The job
// reads the picture (right of the map) and the message (the text posted with the
// animation) once Done has been called.

#include "loopetta/anime/anime_control.h"
#include "loopetta/post/shindo.h"

#include <memory>

class TShindoIntensityPanel : public anime::IIntensityPanel {
public:
    TShindoIntensityPanel(TDateTime occurred, TShindoConfig config);
    ~TShindoIntensityPanel() override; // stops and joins

    void Start() override;
    void Stop() override;
    bool Ready() const override { return m_shindo.Ready(); }
    QImage Picture() const override { return m_shindo.Picture(); }
    QString Message() const override { return m_shindo.Message(); }
    QString LastError() const override { return m_shindo.LastError(); }
    const TShindo& Shindo() const { return m_shindo; }

private:
    TShindo m_shindo;
};

// The panel of a main window's job: the span's start, the settings' intensity group.
std::unique_ptr<anime::IIntensityPanel> MakeIntensityPanel(const TAnimeJobRequest& request);
