/*
 * Wraps a TShindo as the animation's intensity panel: Start and Stop pass straight through, the
 * ready state, picture, message and error are read from it, and its Done is relayed to the panel's
 * own Done.
 */
#include "loopetta/post/intensity_panel.h"

#include "loopetta/options.h"

TShindoIntensityPanel::TShindoIntensityPanel(TDateTime occurred, TShindoConfig config)
    : m_shindo(occurred, std::move(config))
{
    m_shindo.Done = [this] {
        if (Done)
            Done();
    };
}

TShindoIntensityPanel::~TShindoIntensityPanel() { m_shindo.Stop(); }

void TShindoIntensityPanel::Start() { m_shindo.Start(); }

void TShindoIntensityPanel::Stop() { m_shindo.Stop(); }

std::unique_ptr<anime::IIntensityPanel> MakeIntensityPanel(const TAnimeJobRequest& request)
{
    TShindoConfig config;
    // Without settings only the layout file is set, resolved from an empty path; every other field
    // keeps TShindoConfig's defaults.
    if (request.Options)
        config = TShindoConfig::FromOptions(*request.Options);
    else
        config.LayoutFile = TShindoLayout::ResolvePath(QString());
    return std::make_unique<TShindoIntensityPanel>(request.Start, std::move(config));
}
