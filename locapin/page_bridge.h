#pragma once
// The one object the map page sees (registered on the page's web channel as "host"): the
// page writes "p:LON,LAT" into Caption when the marker moves and reads Caption back (the
// window's caption); the program moves the marker with moveMarker. Nothing else of the
// program is reachable from the page, and nothing crosses as script text.

#include <QObject>
#include <QString>
#include <functional>

class TLocapinEngine;

class TPageBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption NOTIFY captionChanged)
    Q_PROPERTY(QString tileUrl READ TileUrl CONSTANT)
public:
    TPageBridge(TLocapinEngine* engine, std::function<QString()> windowCaption, QObject* parent = nullptr);

    QString Caption() const;
    void SetCaption(const QString& text);
    QString TileUrl() const;

signals:
    // What reading Caption gives is to be read again (after a write; the window's caption
    // changed).
    void captionChanged();
    // To the page: centre the map on the point and put the marker there.
    void moveMarker(double lat, double lon);

private:
    TLocapinEngine* m_engine;
    std::function<QString()> m_windowCaption;
};
