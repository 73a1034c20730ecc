#pragma once
// The neighbour rule: a prefecture reacts when one of its stations rises together with
// stations around it. A real earthquake spreads from station to station at a few km/s, so
// the stations near the source rise within seconds of each other and stay up; traffic and
// building noise light single stations at random for a second, and a faulty station may
// stick at a high value for minutes.
//
// A station counts ("fresh") in an image when
//   - its average rests on at least MinReadings readings (none right after start),
//   - it has stood at least Inc steps above its average for Hold images in a row, and
//   - it rose (first stood Inc above) at most Fresh seconds ago (a stuck station stops counting);
// a group is a fresh station with at least Spots − 1 fresh stations within Radius km, one of
// them (or itself) at least Peak steps above its average. Each fresh station of a group makes
// its prefecture react with prNeighbour, unless the prefecture already reacted by another rule.
// While the rule is on, the detector also holds a prefecture's rate or block reaction back
// until it has lasted Hold images in a row.

#include "core/records.h"

#include <cstdint>
#include <vector>

struct TNeighbourRuleSettings {
    bool Enabled = true;
    int Inc = 20;
    int Peak = 30;
    int Radius = 40;   // km
    int Spots = 3;
    int Hold = 2;
    int Fresh = 15;    // seconds
    int MinReadings = 30;
};

class TNeighbourRule {
public:
    // stations: the station list in the order of the detector's station states.
    void Prepare(const std::vector<TKyoshinRec>& stations, const TNeighbourRuleSettings& settings);
    void SetSettings(const TNeighbourRuleSettings& settings);
    const TNeighbourRuleSettings& Settings() const { return m_settings; }

    // One image, after the station averages are updated. readings[i]: readings behind station
    // i's average. Sets prNeighbour on prefectures still prNone; true when any was set.
    bool Apply(const std::vector<TKyoshinAverageRec>& spots, const std::vector<int32_t>& readings,
               std::vector<TKyoshinPrefRec>& prefs, TDateTime imageTime);

    // Station i counted in the last image (for the window and tests).
    bool Fresh(std::size_t i) const { return i < m_state.size() && m_state[i].Fresh; }
    bool InGroup(std::size_t i) const { return i < m_state.size() && m_state[i].InGroup; }
    // Stations within Radius of station i.
    const std::vector<int32_t>& Neighbours(std::size_t i) const { return m_neighbours[i]; }

private:
    struct TStationState {
        int32_t Run = 0;        // images in a row at Inc or more above the average
        TDateTime RoseAt = 0;   // image time the run began
        bool Fresh = false;
        bool InGroup = false;
    };
    void BuildNeighbours();

    TNeighbourRuleSettings m_settings;
    std::vector<double> m_lon, m_lat;
    std::vector<std::vector<int32_t>> m_neighbours;
    std::vector<TStationState> m_state;
    std::vector<int32_t> m_fresh; // scratch
};
