#pragma once
// Earthquake scenarios for the stand-ins (data/scenarios/*.json, described in
// data/scenarios/README.md): each earthquake with its source values and the early-warning
// reports issued for it, every report at a time relative to the scenario's start.
// All absolute times are Japan wall-clock times.

#include "core/datetime.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

struct TScenarioReport {
    double At = 0;              // seconds after the start at which the client receives it
    int Serial = 1;             // report number
    int Kind = 37;              // telegram kind: 35, 36, 37 or 39 (cancellation)
    bool Final = false;
    TDateTime IssueTime = 0;
    TDateTime OriginTime = 0;
    double Lat = 0;
    double Lon = 0;
    double Depth = 0;           // km
    double Magnitude = 0;
    QString Accuracy;           // the five accuracy digits
    QStringList WarningAreas;   // three-digit area codes under a warning
    bool NoInfoLine = false;    // the client never writes its information line
    double InfoDelay = 0.15;    // seconds between the data line and the information line
    QString Display;            // "warning", "forecast" or "none"
    QString CalcResult;         // forced calculation result; empty: computed
    QString Source;             // where the values come from (telegram or "derived")

    bool Cancelled() const { return Kind == 39; }
};

struct TScenarioQuake {
    QString Id;                 // the 14-digit event identifier
    TDateTime OriginTime = 0;
    double Lat = 0;
    double Lon = 0;
    double Depth = 0;
    double Magnitude = 0;
    QString EpicentreCode;
    QString EpicentreName;
    std::vector<TScenarioReport> Reports;
};

struct TScenarioPlace {
    double Lon = 139.6917;
    double Lat = 35.6894;
    QString Area = QStringLiteral("350");
};

// Faults of quiet monitor pictures laid over the shaking (optional "noise" object):
// random one-second spikes, three stations of one city rising together, a stuck station.
struct TScenarioNoise {
    double Spikes = 0;          // stations per second that read 10..25 steps higher for that second
    double Cities = 0;          // times a minute three stations within 10 km do so together
    QString StuckStation;       // station code of a station stuck at StuckScale
    double StuckFrom = 0;       // seconds after the start
    double StuckSeconds = 0;
    int StuckScale = 60;
    bool Any() const { return Spikes > 0 || Cities > 0 || !StuckStation.isEmpty(); }
};

struct TScenario {
    QString Name;
    QString Title;
    QString Attribution;
    TDateTime Start = 0;
    TScenarioPlace Place;
    std::vector<TScenarioQuake> Quakes;
    TScenarioNoise Noise;

    // Every report with its earthquake, in the order of their reception times.
    struct Entry {
        const TScenarioQuake* Quake;
        const TScenarioReport* Report;
    };
    std::vector<Entry> ReportsInOrder() const;
    // Seconds from the start to the last report's information line.
    double Duration() const;
    // Moves every absolute time, and every identifier that is a yyyyMMddhhnnss time, by
    // whole seconds (so that the scenario's start becomes another moment).
    void ShiftSeconds(int64_t seconds);
};

std::optional<TScenario> ParseScenario(const QByteArray& json, QString* error = nullptr);
std::optional<TScenario> LoadScenario(const QString& path, QString* error = nullptr);
// A scenario file, or a scenario of the program folder's data/scenarios/ by its name (with
// or without ".json"); when neither exists, the error names the scenarios there are.
std::optional<TScenario> LoadNamedScenario(const QString& nameOrPath, QString* error = nullptr);
// The program folder's data/scenarios/.
QString ShippedScenarioFolder();

// "yyyy/mm/dd hh:nn:ss" -> TDateTime; none when it is not such a time.
std::optional<TDateTime> ParseScenarioTime(const QString& text);
