#pragma once
// `locapin --query ADDRESS` / `--at LAT,LON`: the window's path without the window. The
// address is searched (or the point taken), then "詳細取得" runs, and the seven facts are
// printed as one JSON object. Exit status: 0 all found, 1 nothing found (search failed,
// bad arguments), 3 printed but a lookup failed (reverse geocoding or amplification).

#include "locapin/locapin_settings.h"

#include <QObject>
#include <QString>
#include <optional>
#include <utility>

class TLocapinEngine;

// "35.6894,139.6917" (latitude, longitude) when both are numbers in range.
std::optional<std::pair<double, double>> ParseLatLon(const QString& text);

class TQueryCommand : public QObject {
    Q_OBJECT
public:
    TQueryCommand(const TLocapinSettings& settings, QObject* parent = nullptr);
    // Starts the search or the point's details; Finished follows (never before Start returns).
    void Start(const QString& query, std::optional<std::pair<double, double>> at);

signals:
    void Finished(int status);

private:
    void Print();
    TLocapinEngine* m_engine;
    bool m_failed = false;
};
