/*
 * Runs the window's lookup without a window. A TLocapinEngine is driven through its signals: from
 * a search, or a given point, through GetDetails to Print, which writes the facts as one compact
 * JSON line to stdout. Any Alert or ErrorMessage is echoed to stderr and turns the final status
 * from 0 into 3.
 */
#include "locapin/query_command.h"

#include "locapin/locapin_engine.h"

#include <QJsonDocument>
#include <QTimer>
#include <cmath>
#include <cstdio>

std::optional<std::pair<double, double>> ParseLatLon(const QString& text)
{
    // Exactly one comma is allowed: "35.6, 139.7" gives (35.6, 139.7), while "35,6,139,7" is
    // rejected.
    const QStringList parts = text.split(u',');
    if (parts.size() != 2)
        return std::nullopt;
    bool ok1 = false, ok2 = false;
    const double lat = parts[0].trimmed().toDouble(&ok1), lon = parts[1].trimmed().toDouble(&ok2);
    if (!ok1 || !ok2 || !std::isfinite(lat) || !std::isfinite(lon) || std::abs(lat) > 90 || std::abs(lon) > 180)
        return std::nullopt;
    return std::pair(lat, lon);
}

TQueryCommand::TQueryCommand(const TLocapinSettings& settings, QObject* parent)
    : QObject(parent), m_engine(new TLocapinEngine(settings, TAreaCode::LoadShipped(), LoadMunicipalityNames(), this))
{
    connect(m_engine, &TLocapinEngine::Alert, this, [this](const QString& t) {
        m_failed = true;
        std::fprintf(stderr, "locapin: %s\n", qPrintable(t));
    });
    connect(m_engine, &TLocapinEngine::ErrorMessage, this, [this](const QString& t) {
        m_failed = true;
        std::fprintf(stderr, "locapin: %s\n", qPrintable(t));
    });
    // A search that finds nothing ends with status 1 and prints nothing; a found place goes on to
    // the details.
    connect(m_engine, &TLocapinEngine::SearchFinished, this, [this](bool found) {
        if (found)
            m_engine->GetDetails();
        else
            emit Finished(1);
    });
    connect(m_engine, &TLocapinEngine::DetailsFinished, this, &TQueryCommand::Print);
}

void TQueryCommand::Start(const QString& query, std::optional<std::pair<double, double>> at)
{
    // Deferred to the event loop, so no signal of the engine fires before the caller has connected
    // Finished and started the loop.
    QTimer::singleShot(0, this, [this, query, at] {
        if (at) {
            m_engine->SetPosition(at->first, at->second);
            m_engine->GetDetails();
        } else {
            m_engine->Search(query);
        }
    });
}

void TQueryCommand::Print()
{
    const QByteArray json = QJsonDocument(m_engine->FactsJson()).toJson(QJsonDocument::Compact);
    std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    emit Finished(m_failed ? 3 : 0);
}
