#pragma once
// Shared pieces of the detector suites: the shipped station list, station lists as lines,
// and noise like the real monitor's quiet pictures.

#include "analysis/kyoshin_analyze2.h"
#include "monitor/station_list.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace detecttest {

// The shipped station list in Index order.
const TKyoshinList& ShippedStations();
// Positions (in the list) of the stations of a prefecture area.
std::vector<int> StationsOf(int prefCode);
// A time of 2026-01-01 plus seconds.
TDateTime At(int seconds);

// Quiet monitor readings with the faults real pictures show: every station a fixed level with
// a little jitter; random single spikes (10 to 25 steps above the station's level, spikesPerSecond
// of them each second, one second long); now and then three stations of one city (within
// 10 km) together 10 to 25 steps higher for a second; one station stuck high for minutes.
class TQuietNoise {
public:
    explicit TQuietNoise(uint32_t seed, double spikesPerSecond = 75, double clustersPerMinute = 6);
    // The scales of second s (s counted from 0).
    std::vector<uint8_t> Second(int s);
    // Only the faults (spikes, city clusters, the stuck station) laid over other readings.
    void Overlay(std::vector<uint8_t>& scales, int s);
    int StuckStation() const { return m_stuck; }
    int Clusters() const { return m_clusters; }

private:
    std::mt19937 m_rng;
    std::vector<uint8_t> m_level;
    std::vector<std::vector<int>> m_cities; // groups of three stations within 10 km
    double m_spikes, m_clusterRate;
    int m_stuck = -1;
    int m_clusters = 0;
};

} // namespace detecttest
