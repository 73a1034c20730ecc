/*
 * Loads the shipped station list once and gives tests station positions by prefecture, times
 * counted in seconds from one fixed base, and seeded quiet-monitor noise. TQuietNoise's
 * constructor gives each station a base level, finds triples of stations within 10 km of each
 * other, and picks one stuck station. Second adds jitter to those levels and then calls Overlay,
 * which adds spikes, an occasional city cluster and the stuck reading. Every draw comes from the
 * one m_rng, so the output depends on the seed and on the order of calls.
 */
#include "detect_fixture.h"

#include "core/geodesy.h"
#include "core/globals.h"

#include <QFile>
#include <algorithm>

namespace detecttest {

const TKyoshinList& ShippedStations()
{
    // The lambda runs once, on first use, and every later call returns the same list. stable_sort
    // orders by Index and keeps file order for equal Index, so a position in this list matches
    // Index order.
    static const TKyoshinList list = [] {
        QFile f(ShippedDataPath(QStringLiteral("Kansokuten.dat")));
        (void)f.open(QIODevice::ReadOnly);
        TKyoshinList l = ParseKansokuten(f.readAll(), TPos{480, 485}).Stations;
        std::stable_sort(l.begin(), l.end(), [](const TKyoshinRec& a, const TKyoshinRec& b) { return a.Index < b.Index; });
        return l;
    }();
    return list;
}

// The result holds positions in ShippedStations(), not Index values. It is empty when no station
// has the code.
std::vector<int> StationsOf(int prefCode)
{
    std::vector<int> out;
    const TKyoshinList& l = ShippedStations();
    for (std::size_t i = 0; i < l.size(); ++i)
        if (l[i].PrefCode == prefCode)
            out.push_back(int(i));
    return out;
}

TDateTime At(int seconds)
{
    DateTimeParts p;
    p.year = 2026;
    p.month = 1;
    p.day = 1;
    TDateTime t = 0;
    TryEncodeDateTime(p, t);
    // Adds the offset in milliseconds, so At(90) is 90000 ms after the base.
    return MSecsToDateTime(DateTimeToMSecs(t) + int64_t(seconds) * 1000);
}

TQuietNoise::TQuietNoise(uint32_t seed, double spikesPerSecond, double clustersPerMinute)
    : m_rng(seed), m_spikes(spikesPerSecond), m_clusterRate(clustersPerMinute)
{
    const TKyoshinList& l = ShippedStations();
    std::uniform_real_distribution<double> u(0, 1);
    m_level.resize(l.size());
    // About two thirds of stations get level 0. The rest get 26*u^1.6 truncated, which is 0..25
    // and skewed low; u=0.5 gives about 8.58, so 8.
    for (auto& v : m_level)
        v = u(m_rng) < 2.0 / 3 ? 0 : uint8_t(26 * std::pow(u(m_rng), 1.6));
    // Cities: stations with two others within 10 km.
    for (std::size_t i = 0; i < l.size(); ++i) {
        std::vector<int> near{int(i)};
        // Takes the first two other stations found within 10 km. A station can therefore appear in
        // several triples, and the same triple can be stored more than once.
        for (std::size_t j = 0; j < l.size() && near.size() < 3; ++j)
            if (j != i && GetHubenyDistance(l[i].LonLat.Lng, l[i].LonLat.Lat, l[j].LonLat.Lng, l[j].LonLat.Lat) <= 10)
                near.push_back(int(j));
        if (near.size() == 3)
            m_cities.push_back(near);
    }
    m_stuck = int(std::uniform_int_distribution<std::size_t>(0, l.size() - 1)(m_rng));
}

std::vector<uint8_t> TQuietNoise::Second(int s)
{
    std::uniform_int_distribution<int> jitter(-3, 3);
    std::vector<uint8_t> out(m_level.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = uint8_t(std::clamp(int(m_level[i]) + (m_level[i] ? jitter(m_rng) : 0), 0, 99));
    Overlay(out, s);
    return out;
}

void TQuietNoise::Overlay(std::vector<uint8_t>& out, int s)
{
    std::uniform_real_distribution<double> u(0, 1);
    std::uniform_int_distribution<int> rise(10, 25);
    std::uniform_int_distribution<std::size_t> station(0, m_level.size() - 1);
    auto raise = [&](std::size_t i) {
        // Readings of 100 or more stay as they are. Others rise by 10 to 25, capped at 99.
        if (out[i] < 100)
            out[i] = uint8_t(std::min(99, int(out[i]) + rise(m_rng)));
    };
    std::poisson_distribution<int> spikes(m_spikes);
    // The spike count is Poisson-distributed with mean m_spikes. The same station can be drawn
    // twice in one second and then rises twice.
    for (int n = spikes(m_rng); n > 0; --n) {
        raise(station(m_rng));
    }
    // The chance per second is clustersPerMinute/60; the default of 6 gives 0.1, so about 120
    // clusters in 20 minutes.
    if (!m_cities.empty() && u(m_rng) < m_clusterRate / 60) {
        ++m_clusters;
        const auto& city = m_cities[std::uniform_int_distribution<std::size_t>(0, m_cities.size() - 1)(m_rng)];
        for (int i : city)
            raise(std::size_t(i));
    }
    // The stuck station: from the fifth minute, at 60 for ten minutes.
    if (s >= 300 && s < 900)
        out[std::size_t(m_stuck)] = 60;
}

} // namespace detecttest
