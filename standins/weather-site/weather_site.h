#pragma once
// The weather site's earthquake pages on loopback, from a scenario: the list page
// (/bousai/earthquake/entries, newest first) and one page per earthquake
// (/bousai/earthquake/entries/<id>.html) with its facts and an intensity table by region,
// the intensities from the scenario's earthquake model at a fixed set of places. The pages
// follow the layout the shipped "tenkijp.ini" describes. An earthquake is listed once its
// report is published: PublishDelay seconds after its origin on the server's clock.
//
// Faults (changeable while running): every page 404, answers held back SlowMs, pages cut
// off in the middle, or a changed layout (the markers renamed).

#include "standins/common/scenario.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

enum class TWeatherFault : int { None, NotFound, Slow, Truncated, ChangedLayout };
// "none", "404", "slow", "truncated", "changed-layout".
std::optional<TWeatherFault> ParseWeatherFault(const QString& name);

struct TWeatherSiteOptions {
    double PublishDelay = 0; // seconds after the origin
    int SlowMs = 3000;
    // The server's Japan wall clock (called from its threads); JstNow when empty.
    std::function<TDateTime()> Clock;
};

class TWeatherSite {
public:
    TWeatherSite(TScenario scenario, TWeatherSiteOptions options = {});
    ~TWeatherSite(); // stops
    TWeatherSite(const TWeatherSite&) = delete;
    TWeatherSite& operator=(const TWeatherSite&) = delete;

    bool Start(); // listens on 127.0.0.1 at a free port
    void Stop();
    int Port() const { return m_port; }
    QString ListURL() const;

    void SetFault(TWeatherFault fault) { m_fault = int(fault); }
    int Requests() const { return m_requests; }

    // The pages as served now (without faults); none for an unknown page.
    QByteArray ListPage(TDateTime now) const;
    std::optional<QByteArray> EventPage(const QString& id) const;

    // The intensity class ("1" ... "7", "5弱" ...) of a computed intensity; empty below 0.5.
    static QString IntensityClass(double intensity);

private:
    struct TServer;
    TScenario m_scenario;
    TWeatherSiteOptions m_options;
    std::unique_ptr<TServer> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<int> m_fault{0};
    std::atomic<int> m_requests{0};
};
