#pragma once
// The prefecture list of the estimated-intensity window and its threads: one row per
// prefecture area of the PrefPos table except the Tokyo islands (code 91), in table order,
// which is ascending by code. Copies of the list circulate between a pool and three result
// queues; each copy has one owner at a time.
//
// The process-wide flags the window and the threads share (single values, no lock):
//   EEWMonitorOn          the window's monitoring button is down (both value threads run);
//   EstShindoLive         the monitor publishes estimate pictures now (an estimate exists);
//                         the jma_s_B fetch thread feeds EstShindoQueue only while it is set;
//   EstShindoClearRequest the window was hidden: the estimate thread clears its rows once;
//   EstShindoRatio        the last verification gauge value in percent (0 after a clear).

#include "core/locked_queue.h"
#include "core/records.h"

#include <QString>
#include <cstdint>
#include <vector>

struct TPrefRec {
    int32_t Code = 0;
    QString Name;
    TPosReal LonLat;
    uint8_t EstShindo = 0;     // highest estimated scale among its stations (0 = none)
    uint8_t RealShindo = 0;    // highest real-time scale of the last real-time picture
    uint8_t MaxRealShindo = 0; // highest RealShindo since the last clear (kept by the window)
    TDateTime ArrivalTime = 0; // expected S-wave arrival; 0 = none
    int32_t Distance = 0;      // epicentral distance, km
};

using TPrefList = std::vector<TPrefRec>;
using TPrefListQueue = TLockedQueue<TPrefList>;

// The code left out of the list (the Tokyo islands).
inline constexpr int32_t ExcludedPrefCode = 91;
// Lists in the pool the window makes.
inline constexpr int EstPrefPoolSize = 4;

// The list from the compiled-in PrefPos table (50 rows), values 0.
TPrefList MakeEstPrefList();
// Position of the row with exactly this code (binary search on the ascending codes); -1
// when there is none or the code is 91.
int FindPrefRow(const TPrefList& list, int32_t code);

// Intensity of a scale: (scale - 30) / 10.
inline double ScaleToIntensity(int scale) { return (double(scale) - 30.0) / 10.0; }

bool EEWMonitorOn();
void SetEEWMonitorOn(bool on);
bool EstShindoLive();
void SetEstShindoLive(bool live);
bool EstShindoClearRequest();
void SetEstShindoClearRequest(bool on);
int EstShindoRatio();
void SetEstShindoRatio(int percent);
