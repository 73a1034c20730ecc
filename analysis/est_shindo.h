#pragma once
// The estimated intensity per prefecture: while an early-warning report is shown, the
// monitor publishes every second a picture of the intensity the warning estimates at each
// station (kind estShindo). TEstShindo fetches it once a second at its publication moment
// (one attempt, no retries), reads every station's colour, and hands a prefecture list with
// the highest estimate of each prefecture to the window (EstShindoResultQueue, WM_USER+39).
//
// A 404 or a body of 500 bytes or less is a plain miss (before and after a warning the
// server has none); more than ten failed cycles in a row after live estimates clear
// EstShindoLive (the window then clears its rows). Any other HTTP status pauses the thread
// about a second. Every list taken from a pool goes back to it, or on to its consumer, on
// every path.

#include "analysis/est_pref_list.h"
#include "core/guarded.h"
#include "monitor/kyoshin_fetch.h"
#include "monitor/picture_reader.h"
#include "monitor/scale_palette.h"
#include "monitor/station_list.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>

class THttpClient;

// The reading of an estimate picture: frame 0 through the global colour table at every
// station's OrgSpot (no latitude shift). A grey pixel, a pixel outside the picture or an
// index beyond the table is no estimate (255); any other colour the nearest bar scale.
class TEstPictureReader {
public:
    // False (with a reason) when the bytes are not a 352 x 400 GIF or no station is coloured.
    // Sets Color, Scale, NRScale, Kind = estShindo and Time of every station.
    bool Read(const QByteArray& gif, TKyoshinList& list, TDateTime time, QString* error = nullptr);
    int Colored() const { return m_colored; }

private:
    TScalePalette m_palette;
    TColorTableScales m_scales{m_palette};
    TGifFrame m_frame;
    int m_colored = 0;
};

// Every row's EstShindo := the highest estimate (Scale < 100) of its stations; stations of
// code 91 or of no row count for nothing.
void SetMaxEstShindo(const TKyoshinList& stations, TPrefList& prefs);
// The same for RealShindo from a real-time intensity list.
void SetMaxRealShindo(const TKyoshinList& stations, TPrefList& prefs);

// The count of failed estimate cycles and the EstShindoLive flag it drives.
class TEstLiveCounter {
public:
    // One complete cycle: the count restarts and estimates are live.
    void Success();
    // One failed cycle: after more than ten in a row while live, EstShindoLive goes false
    // (and the count stays at ten).
    void Failure();
    int Count() const { return FEewOffCount; }

private:
    int FEewOffCount = 0;
};

struct TEstShindoOptions {
    int KyoshinVersion = 3; // any other version than 3 ends the thread at once
    int SafetyDelay = 20;   // ms after the publication moment (under 10: 20)
    int TimeOut = 3000;     // ms, HTTP time-outs
    // A picture not there yet (404) is asked for again half of this and then this later, at
    // most three requests a second (TPublicationRetry).
    int RetryWaitMs = 100;
};

// Where the estimate thread's lists come from and go to (all must outlive the thread).
struct TEstShindoLinks {
    QObject* Window = nullptr;                 // WM_USER+39 and +37 go here
    TKyoshinListQueue* StationPool = nullptr;  // KyoshinListPool
    TKyoshinList Stations;                     // a filled station list, for when the pool is empty
    TPrefListQueue* PrefPool = nullptr;        // EstPrefPool
    TPrefListQueue* Results = nullptr;         // EstShindoResultQueue
    // Whether the main display shows an early-warning report (smSokuho); any thread.
    std::function<bool()> ReportShown;
    // The prefecture map's queue while it is shown (Wanted); none: lists go back to the pool.
    TKyoshinListTarget* PrefMap = nullptr;
    // Called on the thread after every cycle: the picture's time and whether one was found.
    std::function<void(TDateTime imageTime, bool hit)> CycleDone;
    // Called on the thread when EstShindoClearRequest is set: the window's rows must be
    // cleared on its own thread (AllClearNow clears the flag).
    std::function<void()> ClearRows;
    int Generation = 0;                        // wParam of WM_USER+37
};

struct TEstShindoStats {
    int64_t Cycles = 0;
    int64_t Hits = 0;
    int64_t Misses = 0; // seconds whose picture was not there after the last request
    int64_t Errors = 0;
    TDateTime LastImageTime = 0;
    TDateTime LastPublished = 0; // corrected time the last result was queued
    int64_t CpuNs = 0;
};

class TEstShindo {
public:
    TEstShindo(const TEstShindoOptions& options, TEstShindoLinks links);
    ~TEstShindo(); // stops and joins
    TEstShindo(const TEstShindo&) = delete;
    TEstShindo& operator=(const TEstShindo&) = delete;

    void Start();
    // Asks the thread to end (a download in progress is abandoned) and joins it.
    void Stop();
    bool Running() const { return m_running.load(); }

    // One cycle for the picture of imageTime (the thread's DoMainJob): GetFromSite, GetColor,
    // GetApproxColor, SetMax; counts the cycle. True when all succeeded.
    bool DoMainJob(THttpClient& http, TDateTime imageTime);
    TEstShindoStats Stats() const;
    int EewOffCount() const { return m_live.Count(); }

private:
    void Execute();
    bool GetFromSite(THttpClient& http, TDateTime imageTime, QByteArray& bytes);
    bool SetMax(const TKyoshinList& stations);
    void UpdateCpu();

    const TEstShindoOptions m_options;
    TEstShindoLinks m_links;
    TEstPictureReader m_reader;
    TEstLiveCounter m_live;
    int FCurrentSize = 0;
    bool FError = false;
    std::atomic<bool> m_running{false};
    mutable std::mutex m_statsMutex;
    TEstShindoStats m_stats;
    TJoinedThread m_worker;
};
