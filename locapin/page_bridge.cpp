#include "locapin/page_bridge.h"

#include "locapin/locapin_engine.h"

TPageBridge::TPageBridge(TLocapinEngine* engine, std::function<QString()> windowCaption, QObject* parent)
    : QObject(parent), m_engine(engine), m_windowCaption(std::move(windowCaption))
{
    connect(m_engine, &TLocapinEngine::MarkerMoved, this, &TPageBridge::moveMarker);
}

QString TPageBridge::Caption() const
{
    return m_windowCaption ? m_windowCaption() : QString();
}

void TPageBridge::SetCaption(const QString& text)
{
    m_engine->CaptionChanged(text);
    // The page's channel keeps what it wrote as the property's value; reading gives the
    // window's caption, so the page is told it again.
    emit captionChanged();
}

QString TPageBridge::TileUrl() const
{
    return m_engine->Settings().TileUrl;
}
