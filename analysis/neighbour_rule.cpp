/*
 * Implements the neighbour rule in two steps. Prepare copies station coordinates and builds a
 * symmetric list of the stations within Radius km of each station. Apply runs once per image on
 * the updated averages: it advances each station's run and fresh flag, then marks prefectures
 * whose fresh stations form groups. Run state carries over between Apply calls, so images must
 * arrive in order. SetSettings rebuilds the neighbour lists only when Radius changes.
 */
#include "analysis/neighbour_rule.h"

#include "core/geodesy.h"

#include <algorithm>
#include <cmath>

void TNeighbourRule::Prepare(const std::vector<TKyoshinRec>& stations, const TNeighbourRuleSettings& settings)
{
    m_lon.resize(stations.size());
    m_lat.resize(stations.size());
    for (std::size_t i = 0; i < stations.size(); ++i) {
        m_lon[i] = stations[i].LonLat.Lng.ToDouble();
        m_lat[i] = stations[i].LonLat.Lat.ToDouble();
    }
    m_state.assign(stations.size(), TStationState{});
    m_settings = settings;
    BuildNeighbours();
}

void TNeighbourRule::SetSettings(const TNeighbourRuleSettings& settings)
{
    // Only Radius shapes the neighbour lists; every other setting is read at each Apply.
    const bool radiusChanged = settings.Radius != m_settings.Radius;
    m_settings = settings;
    if (radiusChanged)
        BuildNeighbours();
}

// Stations within Radius km of each other: a cheap box test before Hubeny's distance.
void TNeighbourRule::BuildNeighbours()
{
    const std::size_t n = m_lon.size();
    m_neighbours.assign(n, {});
    const double radius = std::max(0, m_settings.Radius);
    // At about 110 km per degree of latitude plus a margin, 40 km gives about 0.374°; the box only
    // prefilters, and Hubeny's distance decides.
    const double dLat = radius / 110.0 + 0.01;
    for (std::size_t i = 0; i < n; ++i) {
        // A station at 0,0 is treated as having no position and gets no neighbours.
        if (m_lon[i] == 0 && m_lat[i] == 0)
            continue;
        // Longitude degrees shrink with cos(lat): at 35° a 40 km radius spans about 0.456°. The
        // 0.2 floor caps the widening at five times.
        const double dLon = dLat / std::max(0.2, std::cos(m_lat[i] * M_PI / 180.0));
        // Each pair is tested once and added to both lists, which keeps them symmetric.
        for (std::size_t j = i + 1; j < n; ++j) {
            if (std::abs(m_lat[j] - m_lat[i]) > dLat || std::abs(m_lon[j] - m_lon[i]) > dLon)
                continue;
            if (m_lon[j] == 0 && m_lat[j] == 0)
                continue;
            if (GetHubenyDistance(m_lon[i], m_lat[i], m_lon[j], m_lat[j]) <= radius) {
                m_neighbours[i].push_back(int32_t(j));
                m_neighbours[j].push_back(int32_t(i));
            }
        }
    }
}

bool TNeighbourRule::Apply(const std::vector<TKyoshinAverageRec>& spots, const std::vector<int32_t>& readings,
                           std::vector<TKyoshinPrefRec>& prefs, TDateTime imageTime)
{
    // The loop is bounded by the shorter list, so it relies on Prepare having run with the same
    // station order.
    const std::size_t n = std::min(spots.size(), m_state.size());
    // Fresh is converted from seconds to days, the TDateTime unit; the 1e-9 keeps a rise exactly
    // Fresh seconds old counting.
    const TDateTime fresh = m_settings.Fresh / 86400.0 + 1e-9;
    m_fresh.clear();
    for (std::size_t i = 0; i < n; ++i) {
        TStationState& st = m_state[i];
        const TKyoshinAverageRec& s = spots[i];
        // A scale of 255 is no reading; a station missing from readings never rises.
        const bool up = s.Active && s.LastScale != 255 && i < readings.size() && readings[i] >= m_settings.MinReadings
                        && s.Diff >= m_settings.Inc;
        if (up) {
            // Freshness is measured from the first image of the run. With Hold 2 and Fresh 15, a
            // station counts from its second image in a row until 15 s after its first.
            if (st.Run == 0)
                st.RoseAt = imageTime;
            ++st.Run;
        } else {
            st.Run = 0;
        }
        st.Fresh = up && st.Run >= m_settings.Hold && imageTime - st.RoseAt <= fresh;
        st.InGroup = false;
        if (st.Fresh)
            m_fresh.push_back(int32_t(i));
    }
    // Runs and flags are updated even while the rule is disabled, so turning it on takes effect
    // with current runs.
    if (!m_settings.Enabled || m_fresh.empty())
        return false;

    bool any = false;
    // This counts the other fresh stations a group needs: Spots 3 needs 2, and Spots 0 or 1 needs
    // none.
    const int needed = std::max(1, m_settings.Spots) - 1;
    for (int32_t i : m_fresh) {
        int count = 0;
        double peak = spots[std::size_t(i)].Diff;
        for (int32_t j : m_neighbours[std::size_t(i)]) {
            if (m_state[std::size_t(j)].Fresh) {
                ++count;
                peak = std::max(peak, spots[std::size_t(j)].Diff);
            }
        }
        if (count < needed || peak < m_settings.Peak)
            continue;
        m_state[std::size_t(i)].InGroup = true;
        const int32_t p = spots[std::size_t(i)].PrefIndex;
        // Only a prefecture still prNone is marked, and only that sets the result. A group station
        // with an out-of-range PrefIndex still gets InGroup.
        if (p >= 0 && std::size_t(p) < prefs.size() && prefs[std::size_t(p)].Reacted == prNone) {
            prefs[std::size_t(p)].Reacted = prNeighbour;
            any = true;
        }
    }
    return any;
}
