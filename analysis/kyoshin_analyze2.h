#pragma once
// The shaking detector: decides, once per acceleration picture, whether an earthquake is
// shaking the stations of the strong-motion monitor, and runs the detection episodes.
//
// Four stages per picture: every station's new scale against its own running average
// (reacting when the increase is large enough); per prefecture area the share of reacting
// stations against a rate table; optionally blocks of reacting stations that lie close
// together on the picture (BlockDetect); and the neighbour rule (analysis/neighbour_rule.h).
// When a prefecture reacts and the user's distance filter passes, an episode opens or goes
// on: Quiet -> Detecting -> (15 s without a reaction) Tail -> (30 s) Quiet, a reaction in the
// tail going back to Detecting in the same episode.
//
// The engine never reads the clock: OnImage(list, now) analyses one picture and Tick(now)
// runs the timed part (buffer change, summaries, the end of an episode) between pictures;
// now is the corrected time. What it does goes out through IKyoshinAnalyzeOutput and the
// hooks of detect_hooks.h; the program runs it on a thread (TKyoshinAnalyzeThread), the
// command line in virtual time.

#include "analysis/detect_hooks.h"
#include "analysis/km_state.h"
#include "analysis/neighbour_rule.h"
#include "core/convert.h" // ScaleToGalText, the acceleration text of a scale
#include "core/records.h"
#include "monitor/station_list.h"

#include <QString>
#include <array>
#include <cstdint>
#include <vector>

struct TKMMonitorSettings;

// Section KMMonitor as the detector uses it.
struct TKyoshinAnalyzeRules {
    bool ReactedByInc = true;
    int IncValueSpot = 10;
    int MinValueSpot = 30;
    int PrefDetect = 50;   // percent
    int SagamiTemp = 120;  // percent
    bool BlockDetect = false;
    int MinSpotNumber = 10;
    int Distance = 0;      // 0 all, 1 own prefecture, 2 200 km, 3 400 km, 4 800 km
    bool Sound = false;
    bool Popup = false;
    TNeighbourRuleSettings Neighbour;
};
TKyoshinAnalyzeRules AnalyzeRulesFrom(const TKMMonitorSettings& km);

// What the program does with the detector's findings. Called on the detector's thread.
class IKyoshinAnalyzeOutput {
public:
    virtual ~IKyoshinAnalyzeOutput() = default;
    // A reacting image opened an episode (reopened: a reaction in the tail); popup: the
    // Popup setting asks the main display to come up (WM_USER+26).
    virtual void DetectionStarted(bool reopened, bool popup, TDateTime now) {}
    // A new episode: show the banner (TMarquee "地震検出") and play the sound when sound.
    virtual void EpisodeOpened(bool sound, TDateTime now) {}
    // 15 s without a reaction: the episode's tail begins.
    virtual void DetectionEnded(TDateTime now) {}
    // The episode closed (WM_USER+29; remove the banner). The results are still readable.
    virtual void EpisodeClosed(TDateTime now) {}
    // KMResultList was replaced (also the engine's KMState).
    virtual void ResultListChanged(const TKMPrefList& results) {}
    // Every analysed image: the states for the window (IncCount and the snapshots).
    virtual void ImageAnalysed(const std::vector<TKyoshinAverageRec>& spots, const std::vector<TKyoshinPrefRec>& prefs,
                               int activeBuffer, int64_t totalCount) {}
    // The noise-reduced display: the list whose NRScale holds only reacting stations
    // (only when the environment asks for it).
    virtual void NoiseReducedList(const TKyoshinList& list) {}
};

// What the detector asks of the program.
class IKyoshinAnalyzeEnvironment {
public:
    virtual ~IKyoshinAnalyzeEnvironment() = default;
    virtual bool MapDrawn() const { return true; }       // the main display has drawn its map
    virtual bool ReportShown() const { return false; }   // an early-warning report is shown (smSokuho)
    virtual bool NoiseReduced() const { return false; }  // the main display's "NR" option
    virtual bool Closing() const { return false; }
};

enum class TKMEpisodeState { Quiet, Detecting, Tail };

class TKyoshinAnalyze2 {
public:
    static constexpr int BlockWidth = 352;
    static constexpr int BlockHeight = 400;
    static constexpr double BufferChangeSeconds = 300;
    static constexpr double TailSeconds = 15;
    static constexpr double CloseSeconds = 30;
    static constexpr double SummarySeconds = 15;

    // state: the detection state it writes (KMState() in the program).
    explicit TKyoshinAnalyze2(TKMState& state);
    TKyoshinAnalyze2(const TKyoshinAnalyze2&) = delete;
    TKyoshinAnalyze2& operator=(const TKyoshinAnalyze2&) = delete;

    // Station states from the station list (any order; sorted by Index) and prefecture states
    // from the PrefPos list (its Distance from the user's place). userPrefCode: the prefecture
    // of the user's area (distance filter 1).
    void Prepare(const TKyoshinList& stations, const std::vector<TPrefPosRec>& prefPos, int32_t userPrefCode);
    void SetRules(const TKyoshinAnalyzeRules& rules);
    const TKyoshinAnalyzeRules& Rules() const { return m_rules; }

    void SetOutput(IKyoshinAnalyzeOutput* output) { m_output = output; }
    void SetEnvironment(IKyoshinAnalyzeEnvironment* env) { m_env = env; }
    void SetTimeSlider(IKMTimeSliderHook* hook) { m_timeSlider = hook; }
    void SetDetailMap(IKMDetailMapHook* hook) { m_detailMap = hook; }
    void SetAddonJobs(IKMAddonJobs* jobs) { m_addonJobs = jobs; }

    // Monitoring begins at now (the buffer change counts from here).
    void Start(TDateTime now);
    // One picture's station list, sorted by Index as the fetcher hands it out (its NRScale is
    // written), then the timed part. A list of another size is refused (logged).
    void OnImage(TKyoshinList& list, TDateTime now);
    // The timed part alone, for the moments between pictures.
    void Tick(TDateTime now);
    // Monitoring ends: nothing detected, no episode open, the banner goes.
    void Stop(TDateTime now);

    // Read-only views.
    const std::vector<TKyoshinAverageRec>& Spots() const { return SpotList; }
    const std::vector<TKyoshinPrefRec>& Prefs() const { return PrefList; }
    const TKMPrefList& Results() const { return KMPrefList; }
    const TNeighbourRule& Neighbour() const { return m_neighbour; }
    int ActiveBuffer() const { return FActiveBuffer; }
    int64_t TotalCount() const { return FTotalCount; }
    // Readings behind station i's average in the active buffer.
    int32_t Readings(std::size_t i) const { return SpotList[i].Count[std::size_t(FActiveBuffer)]; }
    bool Reacting() const { return FKMonitor_On; }  // some prefecture reacted in the last image (after the filter)
    TKMEpisodeState State() const;
    TDateTime StartTime() const { return m_startTime; }
    TDateTime EndTime() const { return m_endTime; }
    TDateTime ImageTime() const { return TheTimeOrg; }
    int NearestDistance() const { return m_state.NearestDistance.load(); }
    int SummariesSent() const { return FHo; }
    // Where the Sagami reference (code 91) is in the prefecture list, -1 when none.
    int SagamiIndex() const { return m_sagami; }

    // Stages, public for tests and the benchmark.
    void AddDataToAvList(TKyoshinList& list);
    void AnalyzePref();
    void DetectSmallBlock();
    void ApplyNeighbourRule();
    void CheckNow(TDateTime now);
    void SaveResult();
    void ChangeBuffer();

private:
    void DoMainJob(TKyoshinList& list, TDateTime now);
    void Timed(TDateTime now, bool reactedThisTurn);
    void PostTweet(TDateTime now);
    void WriteLog(TDateTime now);
    void CloseEpisode(TDateTime now);
    static TKMPrefRec ResultFrom(const TKyoshinPrefRec& pref);

    TKMState& m_state;
    TKyoshinAnalyzeRules m_rules;
    IKyoshinAnalyzeOutput* m_output = nullptr;
    IKyoshinAnalyzeEnvironment* m_env = nullptr;
    IKMTimeSliderHook* m_timeSlider = nullptr;
    IKMDetailMapHook* m_detailMap = nullptr;
    IKMAddonJobs* m_addonJobs = nullptr;

    std::vector<TKyoshinAverageRec> SpotList;
    std::vector<TKyoshinPrefRec> PrefList;
    std::vector<int32_t> m_readings; // readings behind each station's active average
    std::vector<int32_t> m_prefRun;  // images in a row each prefecture reacted by rate or block
    int32_t m_userPrefCode = 0;
    int m_sagami = -1;
    int FActiveBuffer = 0;
    int64_t FTotalCount = 0;
    TDateTime GLastBufChange = 0;

    // Block labelling: per cell the station position (-1 none) and label (-1 none); only the
    // cells stations occupy are ever set, and they are cleared after each pass.
    std::vector<int16_t> m_cellSpot, m_cellLabel;
    std::vector<int32_t> m_occupied;      // cell numbers, y * width + x
    std::vector<int32_t> m_blockMembers;  // per label, 0 when merged away
    std::vector<std::array<int8_t, 2>> m_offsets;

    TNeighbourRule m_neighbour;
    TKMPrefList KMPrefList;
    bool FKMonitor_On = false;
    bool m_detecting = false;
    bool m_eventOpen = false;
    TDateTime FOnTimer = 0;
    TDateTime FPostTweetTime = 0;
    std::size_t FKMPrefListCount = 0;
    int FHo = 0;
    TDateTime TheTimeOrg = 0;
    TDateTime TheTime = 0;
    bool TheFirstLoop = false;
    TDateTime m_startTime = 0;
    TDateTime m_endTime = 0;
};

// The prefecture list of the detector from the PrefPos list: Hokkaido's four areas and the
// islands of Tokyo (code 91, the Sagami reference) get their short names.
std::vector<TKyoshinPrefRec> MakeAnalyzePrefList(const std::vector<TPrefPosRec>& prefPos);
// "pref", "spot", "neighbour" ("" for prNone).
const char* PrefReactedName(TPrefReacted how);
// The window's text for a kind: "県", "塊", "隣" ("" for prNone).
QString PrefReactedLabel(TPrefReacted how);
