#pragma once
// What the shaking detector tells the rest of the program: whether shaking is detected now,
// whether a detection episode is open, the distance of the nearest reacting prefecture, and
// the episode's result list (read by the banner and the main display). One detector writes
// them; any thread may read them.

#include "core/records.h"

#include <atomic>
#include <memory>
#include <vector>

using TKMPrefList = std::vector<TKMPrefRec>;

class TKMState {
public:
    std::atomic<bool> Detecting{false};     // KMDetecting
    std::atomic<bool> EventOpen{false};     // KMEventOpen, the 30-second tail included
    std::atomic<int> NearestDistance{10000}; // KMNearestDistance, km
    std::atomic<bool> Running{false};       // KMMonitorRunning: the analysis window monitors

    // KMResultList: replaced whole, read as a shared copy.
    void SetResultList(TKMPrefList list);
    void ClearResultList();
    std::shared_ptr<const TKMPrefList> ResultList() const;

private:
    std::shared_ptr<const TKMPrefList> m_results;
};

// The program's one detection state (the detector the analysis window runs writes it).
TKMState& KMState();
