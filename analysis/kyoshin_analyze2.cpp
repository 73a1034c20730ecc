/*
 * Detects shaking from successive monitor images. Prepare builds the station and prefecture lists.
 * For each image, DoMainJob compares every station with its running average, marks prefectures by
 * their rate of reacting stations or by clusters of them, applies the hold and neighbour rules,
 * opens or reopens an episode, and merges the reacting prefectures into the episode's result list.
 * Timed runs after each image and on ticks. It swaps the averaging buffers, posts summaries, ends
 * detection (the tail) after TailSeconds without a reaction, and closes the episode after
 * CloseSeconds. Results go to TKMState, the output listener and the add-on job queue.
 */
#include "analysis/kyoshin_analyze2.h"

#include "core/datetime.h"
#include "core/log.h"
#include "settings/settings.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// TDateTime counts in days, so adding SummarySeconds * kSecond to a time moves it by that many
// seconds.
constexpr double kSecond = 1.0 / 86400.0;

// The result is negative when to lies before from.
double SecondsBetween(TDateTime from, TDateTime to)
{
    return double(DateTimeToMSecs(to) - DateTimeToMSecs(from)) / 1000.0;
}

QString Stamp(TDateTime t)
{
    return FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), t);
}

void LogFailure(const char* where, const std::exception& e)
{
    LogError(QString::fromLatin1(where), QString::fromLocal8Bit(e.what()));
}

} // namespace

TKyoshinAnalyzeRules AnalyzeRulesFrom(const TKMMonitorSettings& km)
{
    TKyoshinAnalyzeRules r;
    r.ReactedByInc = km.ReactedByInc;
    r.IncValueSpot = km.IncValueSpot;
    r.MinValueSpot = km.MinValueSpot;
    r.PrefDetect = km.PrefDetect;
    r.SagamiTemp = km.SagamiTemp;
    r.BlockDetect = km.BlockDetect;
    r.MinSpotNumber = km.MinSpotNumber;
    r.Distance = km.Distance;
    r.Sound = km.Sound;
    r.Popup = km.Popup;
    r.Neighbour.Enabled = km.NeighbourDetect;
    r.Neighbour.Inc = km.NeighbourInc;
    r.Neighbour.Peak = km.NeighbourPeak;
    r.Neighbour.Radius = km.NeighbourRadius;
    r.Neighbour.Spots = km.NeighbourSpots;
    r.Neighbour.Hold = km.NeighbourHold;
    r.Neighbour.Fresh = km.NeighbourFresh;
    r.Neighbour.MinReadings = km.NeighbourMinReadings;
    return r;
}

// Index is the position in prefPos. Stations store it as PrefIndex, and it indexes PrefList
// directly, so the list must keep this order.
std::vector<TKyoshinPrefRec> MakeAnalyzePrefList(const std::vector<TPrefPosRec>& prefPos)
{
    std::vector<TKyoshinPrefRec> list;
    list.reserve(prefPos.size());
    for (std::size_t i = 0; i < prefPos.size(); ++i) {
        const TPrefPosRec& p = prefPos[i];
        TKyoshinPrefRec r;
        r.Index = int32_t(i);
        r.Code = p.Code;
        r.Name = p.Name;
        if (r.Name == u"北海道北部")
            r.Name = QStringLiteral("道北");
        else if (r.Name == u"北海道東部")
            r.Name = QStringLiteral("道東");
        else if (r.Name == u"北海道中部")
            r.Name = QStringLiteral("道央");
        else if (r.Name == u"北海道南部")
            r.Name = QStringLiteral("道南");
        else if (p.Code == 91)
            r.Name = QStringLiteral("相模湾");
        r.LonLat = p.LonLat;
        r.PosXY = p.PosXY;
        r.Distance = p.Distance;
        list.push_back(r);
    }
    return list;
}

const char* PrefReactedName(TPrefReacted how)
{
    switch (how) {
    case prPref: return "pref";
    case prSpot: return "spot";
    case prNeighbour: return "neighbour";
    // Any other value, prNone included, gives an empty name; the label below does the same.
    default: return "";
    }
}

QString PrefReactedLabel(TPrefReacted how)
{
    switch (how) {
    case prPref: return QStringLiteral("県");
    case prSpot: return QStringLiteral("塊");
    case prNeighbour: return QStringLiteral("隣");
    default: return QString();
    }
}

TKyoshinAnalyze2::TKyoshinAnalyze2(TKMState& state) : m_state(state)
{
    // The 96 neighbours of a cell within sqrt(29) pixels, by dy from -5 to 5, then dx ascending.
    for (int dy = -5; dy <= 5; ++dy)
        for (int dx = -5; dx <= 5; ++dx)
            if ((dx != 0 || dy != 0) && dx * dx + dy * dy <= 29)
                m_offsets.push_back({int8_t(dx), int8_t(dy)});
    // Both grids hold -1 for an empty cell. DetectSmallBlock sets cells during a pass and resets
    // the ones it touched before returning.
    m_cellSpot.assign(std::size_t(BlockWidth) * BlockHeight, -1);
    m_cellLabel.assign(std::size_t(BlockWidth) * BlockHeight, -1);
}

void TKyoshinAnalyze2::Prepare(const TKyoshinList& stations, const std::vector<TPrefPosRec>& prefPos, int32_t userPrefCode)
{
    PrefList = MakeAnalyzePrefList(prefPos);
    m_sagami = -1;
    // m_sagami stays -1 when no prefecture has code 91; the block rule then never counts the
    // Sagami-dependent prefectures.
    for (std::size_t i = 0; i < PrefList.size(); ++i)
        if (PrefList[i].Code == 91)
            m_sagami = int(i);
    m_userPrefCode = userPrefCode;

    TKyoshinList sorted = stations;
    // The stations are sorted by Index because DoMainJob pairs list[i] with SpotList[i] and checks
    // only the sizes. Each image list must therefore come in the same Index order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const TKyoshinRec& a, const TKyoshinRec& b) { return a.Index < b.Index; });
    SpotList.clear();
    SpotList.reserve(sorted.size());
    for (const TKyoshinRec& k : sorted) {
        TKyoshinAverageRec s;
        s.Index = k.Index;
        s.Name = k.Name;
        s.AreaCode = k.AreaCode;
        s.PrefCode = k.PrefCode;
        s.OrgSpot = k.OrgSpot;
        s.DispSpot = k.DispSpot;
        // A station whose PrefCode matches no prefecture keeps -1, and the prefecture passes skip
        // it.
        s.PrefIndex = -1;
        for (const TKyoshinPrefRec& p : PrefList)
            if (p.Code == k.PrefCode) {
                s.PrefIndex = p.Index;
                break;
            }
        SpotList.push_back(s);
    }
    m_readings.assign(SpotList.size(), 0);
    m_prefRun.assign(PrefList.size(), 0);
    m_neighbour.Prepare(sorted, m_rules.Neighbour);
    FActiveBuffer = 0;
    FTotalCount = 0;
    KMPrefList.clear();
}

void TKyoshinAnalyze2::SetRules(const TKyoshinAnalyzeRules& rules)
{
    m_rules = rules;
    m_neighbour.SetSettings(rules.Neighbour);
}

TKMEpisodeState TKyoshinAnalyze2::State() const
{
    if (m_detecting)
        return TKMEpisodeState::Detecting;
    return m_eventOpen ? TKMEpisodeState::Tail : TKMEpisodeState::Quiet;
}

void TKyoshinAnalyze2::Start(TDateTime now)
{
    GLastBufChange = now;
}

void TKyoshinAnalyze2::OnImage(TKyoshinList& list, TDateTime now)
{
    // The first image or tick seeds the buffer clock when Start was not called.
    if (GLastBufChange == 0)
        GLastBufChange = now;
    DoMainJob(list, now);
    // FKMonitor_On, set by DoMainJob, tells Timed that this image reacted, so the end and close
    // countdowns are skipped for it.
    Timed(now, FKMonitor_On);
}

void TKyoshinAnalyze2::Tick(TDateTime now)
{
    if (GLastBufChange == 0)
        GLastBufChange = now;
    // A tick never counts as a reaction.
    FKMonitor_On = false;
    Timed(now, false);
}

void TKyoshinAnalyze2::Stop(TDateTime now)
{
    // Unlike CloseEpisode, this writes no log and posts no add-on job; EpisodeClosed is sent only
    // when an episode was open.
    const bool wasOpen = m_eventOpen;
    m_detecting = false;
    m_eventOpen = false;
    FOnTimer = 0;
    m_state.Detecting = false;
    m_state.EventOpen = false;
    m_state.ClearResultList();
    if (wasOpen && m_output)
        m_output->EpisodeClosed(now);
}

void TKyoshinAnalyze2::DoMainJob(TKyoshinList& list, TDateTime now)
{
    FKMonitor_On = false;
    TheFirstLoop = false;
    // An image with the wrong station count is dropped whole and does not raise FTotalCount.
    if (list.size() != SpotList.size()) {
        LogError(QStringLiteral("TKyoshinAnalyze2.DoMainJob"),
                 QStringLiteral("station list of %1 stations, %2 expected").arg(list.size()).arg(SpotList.size()));
        return;
    }
    ++FTotalCount;
    try {
        // The order matters. Block detection considers only prefectures the rate pass left
        // unmarked. The neighbour rule can still withdraw those marks. CheckNow reads the final
        // marks and clears KMPrefList when an episode opens, so SaveResult must come after it.
        AddDataToAvList(list);
        AnalyzePref();
        if (m_rules.BlockDetect)
            DetectSmallBlock();
        ApplyNeighbourRule();
        CheckNow(now);
        SaveResult();
        if (m_output && m_env && m_env->NoiseReduced())
            m_output->NoiseReducedList(list);
        if (m_output)
            m_output->ImageAnalysed(SpotList, PrefList, FActiveBuffer, FTotalCount);
        if (m_timeSlider && m_timeSlider->WantsStationLists() && !(m_env && m_env->Closing()))
            m_timeSlider->StationList(list);
    } catch (const std::exception& e) {
        LogFailure("TKyoshinAnalyze2.DoMainJob", e);
    }
}

void TKyoshinAnalyze2::Timed(TDateTime now, bool reactedThisTurn)
{
    // The averages change buffers every five minutes, never while shaking is detected.
    if (SecondsBetween(GLastBufChange, now) > BufferChangeSeconds && !m_detecting) {
        ChangeBuffer();
        GLastBufChange = now;
    }
    // Summaries while an episode grows, postponed while an early-warning report is shown.
    if (m_detecting && (!m_env || m_env->MapDrawn()) && FPostTweetTime != 0 && now >= FPostTweetTime) {
        if (m_env && m_env->ReportShown())
            FPostTweetTime = now + SummarySeconds * kSecond;
        else
            PostTweet(now);
    }
    // FOnTimer is 0 until the first counted reaction of an episode and again after closing, so
    // there is nothing to count down then.
    if (reactedThisTurn || FOnTimer == 0)
        return;
    try {
        // The tail starts once TailSeconds pass since the last reaction. The episode closes once
        // CloseSeconds pass, which is checked on the same call or later.
        if (m_detecting && SecondsBetween(FOnTimer, now) > TailSeconds) {
            m_detecting = false;
            m_state.Detecting = false;
            m_endTime = TheTimeOrg;
            if (m_output)
                m_output->DetectionEnded(now);
        }
        if (!m_detecting && SecondsBetween(FOnTimer, now) > CloseSeconds)
            CloseEpisode(now);
    } catch (const std::exception& e) {
        LogFailure("TKyoshinAnalyze2.Execute_0", e);
    }
}

void TKyoshinAnalyze2::CloseEpisode(TDateTime now)
{
    // EpisodeClosed and WriteLog run before TheTime is reset because WriteLog reads it. KMPrefList
    // is kept until the next episode opens.
    m_eventOpen = false;
    m_state.EventOpen = false;
    m_state.ClearResultList();
    FOnTimer = 0;
    if (m_output)
        m_output->EpisodeClosed(now);
    WriteLog(now);
    FPostTweetTime = 0;
    // With the count at 0, the next episode's first result list is posted in full.
    FKMPrefListCount = 0;
    FHo = 0;
    TheTime = 0;
    TheFirstLoop = false;
}

void TKyoshinAnalyze2::AddDataToAvList(TKyoshinList& list)
{
    try {
        const std::size_t b = std::size_t(FActiveBuffer);
        // While shaking is detected the averages are frozen, so the shaking does not raise the
        // baseline it is measured against.
        const bool feed = !m_detecting;
        for (std::size_t i = 0; i < SpotList.size(); ++i) {
            TKyoshinAverageRec& s = SpotList[i];
            TKyoshinRec& rec = list[i];
            s.TimeStamp = rec.Time;
            // A scale of 100 or more means no reading. The station turns inactive and LastScale
            // gets the 255 marker, so the prefecture passes skip it.
            if (rec.Scale >= 100) {
                s.Active = false;
                s.LastScale = 255;
                s.Reacted = false;
                s.Diff = 0;
                rec.NRScale = 255;
                s.PrefReacted = false;
                m_readings[i] = s.Count[b];
                continue;
            }
            s.Active = true;
            if (feed) {
                // Both buffers accumulate, but only the active one is read. ChangeBuffer zeroes
                // the active buffer and switches to the other, which has been filling since the
                // previous change. The average read therefore always spans one to two buffer
                // periods.
                s.Average[0] += rec.Scale;
                s.Average[1] += rec.Scale;
                ++s.Count[0];
                ++s.Count[1];
            }
            // The average is 0 when the buffer has no samples yet.
            s.CurrentAv = s.Count[b] > 0 ? s.Average[b] / s.Count[b] : 0;
            s.LastScale = rec.Scale;
            s.Diff = rec.Scale - s.CurrentAv;
            // Readings below the average, or more than 99 above it, count as no rise.
            if (s.Diff < 0 || s.Diff > 99)
                s.Diff = 0;
            // Both thresholds are applied to the rise. Example: an average of 10 and a reading of
            // 25 give Diff 15, which reacts when the chosen threshold is 15 or less.
            s.Reacted = m_rules.ReactedByInc ? s.Diff >= m_rules.IncValueSpot : s.Diff >= m_rules.MinValueSpot;
            // Stations of these areas (Tokyo's wards and Kanagawa's cities) often read low
            // noise: their reactions count only from scale 20.
            if (s.Reacted && (s.AreaCode == 350 || s.AreaCode == 351 || s.AreaCode == 360 || s.AreaCode == 361) && s.LastScale < 20)
                s.Reacted = false;
            rec.NRScale = s.Reacted ? rec.Scale : 0;
            s.PrefReacted = false;
            // The active buffer's sample count is passed to the neighbour detector as the
            // station's number of readings.
            m_readings[i] = s.Count[b];
        }
        // The image time is taken from the first station's reading.
        if (!list.empty())
            TheTimeOrg = list.front().Time;
    } catch (const std::exception& e) {
        LogFailure("TKyoshinAnalyze2.AddDataToAvList", e);
    }
}

void TKyoshinAnalyze2::ChangeBuffer()
{
    // At the next change the cleared buffer becomes the one that has been filling.
    const std::size_t b = std::size_t(FActiveBuffer);
    for (TKyoshinAverageRec& s : SpotList) {
        s.Average[b] = 0;
        s.Count[b] = 0;
    }
    FActiveBuffer = 1 - FActiveBuffer;
}

void TKyoshinAnalyze2::AnalyzePref()
{
    for (TKyoshinPrefRec& p : PrefList) {
        p.SpotNo = 0;
        p.ReactedSpotNo = 0;
        p.Rate = 0;
        p.TempCount = 0;
        p.Reacted = prNone;
        p.MaxScale = 0;
    }
    // A station of no known prefecture area counts for none (it does not end the pass).
    for (const TKyoshinAverageRec& s : SpotList) {
        // Inactive stations count neither as stations nor as reacting, so a prefecture with many
        // missing readings has a smaller SpotNo.
        if (!s.Active || s.PrefIndex < 0 || std::size_t(s.PrefIndex) >= PrefList.size())
            continue;
        TKyoshinPrefRec& p = PrefList[std::size_t(s.PrefIndex)];
        ++p.SpotNo;
        if (s.Reacted)
            ++p.ReactedSpotNo;
        if (s.LastScale != 255)
            p.MaxScale = std::max(p.MaxScale, s.LastScale);
        p.TimeStamp = s.TimeStamp;
    }
    const double prefRate = m_rules.PrefDetect / 100.0;
    const double sagamiFactor = m_rules.SagamiTemp / 100.0;
    // Rates are compared with a little slack so that 0.6 read as 3/5 meets a 0.6 threshold.
    constexpr double eps = 1e-9;
    // Example: PrefDetect 50 and 10 stations with 7 reacting give a rate of 0.7. The 9 to 12 band
    // needs 1.4 × 0.5 = 0.7, so the prefecture reacts. With 5 to 8 stations, a rate of 0.9 and a
    // peak above 30 are needed.
    for (TKyoshinPrefRec& p : PrefList) {
        p.Rate = p.SpotNo > 0 ? double(p.ReactedSpotNo) / p.SpotNo : 0;
        bool reacted = false;
        if (p.Code == 91)
            reacted = p.Rate + eps >= prefRate * sagamiFactor;
        else if (p.Code == 30)
            reacted = p.Rate + eps >= 1.2 * prefRate;
        else if (p.SpotNo <= 4)
            reacted = false;
        else if (p.SpotNo <= 8)
            reacted = p.Rate + eps >= 0.9 && p.MaxScale > 30;
        else if (p.SpotNo <= 12)
            reacted = p.Rate + eps >= 1.4 * prefRate;
        else
            reacted = p.Rate + eps >= prefRate;
        if (reacted) {
            p.Reacted = prPref;
            FKMonitor_On = true;
        }
    }
}

void TKyoshinAnalyze2::DetectSmallBlock()
{
    try {
        m_occupied.clear();
        m_blockMembers.clear();
        for (std::size_t i = 0; i < SpotList.size(); ++i) {
            const TKyoshinAverageRec& s = SpotList[i];
            // Only reacting stations of prefectures not yet marked by rate take part. When two
            // stations share a cell, the later one stays in m_cellSpot and the cell counts once.
            if (!s.Reacted || s.PrefIndex < 0 || PrefList[std::size_t(s.PrefIndex)].Reacted != prNone)
                continue;
            const int x = s.OrgSpot.X, y = s.OrgSpot.Y;
            if (x < 0 || y < 0 || x >= BlockWidth || y >= BlockHeight)
                continue;
            const int32_t cell = y * BlockWidth + x;
            if (m_cellSpot[std::size_t(cell)] < 0)
                m_occupied.push_back(cell);
            m_cellSpot[std::size_t(cell)] = int16_t(i);
        }
        // Row by row, left to right within a row.
        std::sort(m_occupied.begin(), m_occupied.end());
        for (int32_t cell : m_occupied) {
            int16_t& label = m_cellLabel[std::size_t(cell)];
            if (label < 0) {
                label = int16_t(m_blockMembers.size());
                m_blockMembers.push_back(1);
            }
            const int x = cell % BlockWidth, y = cell / BlockWidth;
            for (const auto& o : m_offsets) {
                const int nx = x + o[0], ny = y + o[1];
                if (nx < 0 || ny < 0 || nx >= BlockWidth || ny >= BlockHeight)
                    continue;
                const std::size_t n = std::size_t(ny * BlockWidth + nx);
                if (m_cellSpot[n] < 0)
                    continue;
                const int16_t other = m_cellLabel[n];
                const int16_t mine = m_cellLabel[std::size_t(cell)];
                if (other < 0) {
                    m_cellLabel[n] = mine;
                    ++m_blockMembers[std::size_t(mine)];
                } else if (other != mine) {
                    // Merge the other block into this one.
                    m_blockMembers[std::size_t(mine)] += m_blockMembers[std::size_t(other)];
                    m_blockMembers[std::size_t(other)] = 0;
                    // The merge relabels every occupied cell still holding the other label and
                    // zeroes that block's count, so each cell has one label and each block's count
                    // sits under its surviving label.
                    for (int32_t c : m_occupied)
                        if (m_cellLabel[std::size_t(c)] == other)
                            m_cellLabel[std::size_t(c)] = mine;
                }
            }
        }
        for (int32_t cell : m_occupied) {
            const int16_t label = m_cellLabel[std::size_t(cell)];
            // TempCount counts cells, not blocks. Example with MinSpotNumber 3: a four-cell block
            // lying three cells in prefecture A and one in B gives A 3 and B 1, so only A reaches
            // the three cells needed.
            if (label >= 0 && m_blockMembers[std::size_t(label)] >= m_rules.MinSpotNumber) {
                const TKyoshinAverageRec& s = SpotList[std::size_t(m_cellSpot[std::size_t(cell)])];
                ++PrefList[std::size_t(s.PrefIndex)].TempCount;
            }
        }
        for (TKyoshinPrefRec& p : PrefList) {
            if (p.TempCount < 3 || p.Reacted != prNone)
                continue;
            p.Reacted = prSpot;
            // Around Tokyo Bay a block counts only while the Sagami reference reacts by rate;
            // Gifu's and Aichi's blocks never count.
            const bool sagamiDependent = p.Code == 33 || p.Code == 34 || p.Code == 35 || p.Code == 36 || p.Code == 41;
            if (sagamiDependent && !(m_sagami >= 0 && PrefList[std::size_t(m_sagami)].Reacted != prNone))
                p.Reacted = prNone;
            if (p.Code == 43 || p.Code == 45)
                p.Reacted = prNone;
            if (p.Reacted == prSpot)
                FKMonitor_On = true;
        }
    } catch (const std::exception& e) {
        LogFailure("TKyoshinAnalyze2.DetectSmallBlock", e);
    }
    // This reset runs after the catch, so the grids are back to -1 for the next image even when
    // the pass failed.
    for (int32_t cell : m_occupied) {
        m_cellSpot[std::size_t(cell)] = -1;
        m_cellLabel[std::size_t(cell)] = -1;
    }
    m_occupied.clear();
    m_blockMembers.clear();
}

void TKyoshinAnalyze2::ApplyNeighbourRule()
{
    // With the neighbour rule on, a rate or block reaction counts once it has held for as
    // many images in a row as a rising station must: single noisy seconds that light half of
    // a small prefecture's stations then open nothing (a real quake holds for many seconds).
    if (m_rules.Neighbour.Enabled) {
        m_prefRun.resize(PrefList.size(), 0);
        FKMonitor_On = false;
        for (std::size_t p = 0; p < PrefList.size(); ++p) {
            TKyoshinPrefRec& pref = PrefList[p];
            // The run counts consecutive images in which the prefecture reacted, before
            // suppression. Example with Hold 3: reactions on three images in a row stay suppressed
            // on the first two and count from the third. One quiet image starts the count again.
            m_prefRun[p] = pref.Reacted == prNone ? 0 : m_prefRun[p] + 1;
            if (pref.Reacted != prNone && m_prefRun[p] < m_rules.Neighbour.Hold)
                pref.Reacted = prNone;
            if (pref.Reacted != prNone)
                FKMonitor_On = true;
        }
    }
    // The neighbour detector may mark further prefectures itself; a true return counts as a
    // reaction.
    if (m_neighbour.Apply(SpotList, m_readings, PrefList, TheTimeOrg))
        FKMonitor_On = true;
    if (m_rules.Neighbour.Enabled)
        for (std::size_t i = 0; i < SpotList.size(); ++i)
            SpotList[i].PrefReacted = m_neighbour.InGroup(i);
}

void TKyoshinAnalyze2::CheckNow(TDateTime now)
{
    try {
        if (FKMonitor_On) {
            int nearest = -1;
            bool own = false, within = false;
            // Distance 1 requires the user's own prefecture to react. Values 2 to 4 require some
            // reacting prefecture within 200, 400 or 800 km. Any other value applies no filter.
            const int limit = m_rules.Distance == 2 ? 200 : m_rules.Distance == 3 ? 400 : m_rules.Distance == 4 ? 800 : 0;
            for (const TKyoshinPrefRec& p : PrefList) {
                if (p.Reacted == prNone)
                    continue;
                if (nearest < 0 || p.Distance < nearest)
                    nearest = p.Distance;
                if (p.Code == m_userPrefCode)
                    own = true;
                if (limit > 0 && p.Distance <= limit)
                    within = true;
            }
            // The nearest distance is published even when the filter then discards this image's
            // reaction.
            if (nearest >= 0)
                m_state.NearestDistance = nearest;
            // Example: with Distance 3 and the nearest reacting prefecture at 450 km, the image
            // does not count.
            if ((m_rules.Distance == 1 && !own) || (limit > 0 && !within))
                FKMonitor_On = false;
        }
        if (!FKMonitor_On)
            return;
        // Timed measures the tail and the close from this time of the last counted reaction.
        FOnTimer = now;
        // A new episode sends DetectionStarted(false) before EpisodeOpened. TheTime keeps an
        // earlier value until CloseEpisode resets it. TheFirstLoop makes SaveResult sort the first
        // result list and focus the map on it.
        if (!m_detecting && !m_eventOpen) {
            m_detecting = true;
            m_state.Detecting = true;
            if (TheTime == 0)
                TheTime = TheTimeOrg;
            m_startTime = TheTimeOrg;
            m_endTime = 0;
            KMPrefList.clear();
            FPostTweetTime = now;
            m_eventOpen = true;
            m_state.EventOpen = true;
            if (m_output)
                m_output->DetectionStarted(false, m_rules.Popup, now);
            if (m_timeSlider)
                m_timeSlider->ForceTimeZero();
            if (m_output)
                m_output->EpisodeOpened(m_rules.Sound, now);
            TheFirstLoop = true;
        } else if (!m_detecting && m_eventOpen) {
            m_detecting = true;
            m_state.Detecting = true;
            if (m_output)
                m_output->DetectionStarted(true, m_rules.Popup, now);
        }
    } catch (const std::exception& e) {
        LogFailure("TKyoshinAnalyze2.CheckNow", e);
    }
}

TKMPrefRec TKyoshinAnalyze2::ResultFrom(const TKyoshinPrefRec& p)
{
    TKMPrefRec r;
    r.Index = p.Index;
    r.Name = p.Name;
    r.Code = p.Code;
    r.LonLat = p.LonLat;
    r.PosXY = p.PosXY;
    r.SpotNo = p.SpotNo;
    r.ReactedTime = p.TimeStamp;
    r.FirstDetect = p.Reacted;
    r.Active = true;
    r.ReactedRate = p.Rate;
    r.TempCount = p.TempCount;
    // Count starts at 0 and rises on each later image in which the prefecture reacts.
    r.Count = 0;
    r.MaxScale = p.MaxScale;
    r.ScaleStr = ScaleToGalText(p.MaxScale);
    r.Distance = p.Distance;
    return r;
}

void TKyoshinAnalyze2::SaveResult()
{
    try {
        // Active marks the prefectures reacting in this image. Entries are matched by Code,
        // MaxScale only rises, and entries stay in order of first appearance.
        for (TKMPrefRec& r : KMPrefList)
            r.Active = false;
        for (const TKyoshinPrefRec& p : PrefList) {
            if (p.Reacted == prNone)
                continue;
            auto it = std::find_if(KMPrefList.begin(), KMPrefList.end(), [&](const TKMPrefRec& r) { return r.Code == p.Code; });
            if (it != KMPrefList.end()) {
                ++it->Count;
                if (p.MaxScale > it->MaxScale) {
                    it->MaxScale = p.MaxScale;
                    it->ScaleStr = ScaleToGalText(p.MaxScale);
                }
                it->Active = true;
            } else {
                KMPrefList.push_back(ResultFrom(p));
            }
        }
        // While the list is empty, nothing is published, so readers keep the previous state.
        if (KMPrefList.empty())
            return;
        // Only the episode's first result list is sorted by peak; later ones are only appended to.
        if (TheFirstLoop) {
            TheFirstLoop = false;
            std::stable_sort(KMPrefList.begin(), KMPrefList.end(),
                             [](const TKMPrefRec& a, const TKMPrefRec& b) { return a.MaxScale > b.MaxScale; });
            const TKMPrefRec& first = KMPrefList.front();
            if (!first.Name.isEmpty() && first.PosXY.X > 0 && m_detailMap)
                m_detailMap->FocusOn(first.PosXY);
        }
        m_state.SetResultList(KMPrefList);
        if (m_output)
            m_output->ResultListChanged(KMPrefList);
    } catch (const std::exception& e) {
        LogFailure("TKyoshinAnalyze2.SaveResult", e);
    }
}

void TKyoshinAnalyze2::PostTweet(TDateTime now)
{
    try {
        // A summary is posted only when prefectures have joined since the last one.
        if (KMPrefList.size() <= FKMPrefListCount)
            return;
        QString codes, names;
        for (const TKMPrefRec& r : KMPrefList) {
            QString peak = r.ScaleStr;
            peak.remove(QLatin1Char(' ')).remove(QStringLiteral("gal")).remove(QLatin1Char('-'));
            // Each prefecture adds a two-digit code and a four-digit peak. Example: code 7 with a
            // peak text reduced to 35 gives 070035. Longer values lose their leading digits.
            peak = (QStringLiteral("0000") + peak).right(4);
            codes += (QStringLiteral("00") + QString::number(r.Code)).right(2) + peak;
            if (!names.isEmpty())
                names += QStringLiteral(", ");
            names += r.Name + QLatin1Char(' ') + r.ScaleStr;
        }
        FKMPrefListCount = KMPrefList.size();
        ++FHo;
        // The first summary carries the episode's start time and later ones the posting time.
        const TDateTime time = FHo == 1 ? TheTime : now;
        if (m_addonJobs) {
            TAddonManagerRec job;
            job.JobType = amjtAddKMMRec;
            job.ToolType = ttNone;
            job.String_1 = QStringLiteral("5,") + FormatDateTime(QStringLiteral("yyyymmddhhnnss"), time) + QLatin1Char(',')
                           + QString::number(FHo) + QStringLiteral(",MaxShindo,") + QString::number(KMPrefList.size())
                           + QLatin1Char(',') + codes;
            job.String_2 = names;
            m_addonJobs->Append(std::move(job));
        }
        // The next summary becomes due SummarySeconds later; Timed checks this.
        FPostTweetTime = now + SummarySeconds * kSecond;
    } catch (const std::exception& e) {
        LogFailure("TKyoshinAnalyze2.PostTweet", e);
    }
}

void TKyoshinAnalyze2::WriteLog(TDateTime now)
{
    try {
        if (KMPrefList.empty())
            return;
        QString text;
        // The text lists each prefecture as Name(peak scale/peak text) in result-list order.
        for (const TKMPrefRec& r : KMPrefList)
            text += r.Name + QLatin1Char('(') + QString::number(r.MaxScale) + QLatin1Char('/') + r.ScaleStr + QLatin1Char(')');
        const TDateTime time = TheTime != 0 ? TheTime : now;
        const QString span = Stamp(m_startTime) + QStringLiteral(">>") + Stamp(m_endTime);
        LogKMMonitor(text, QString(), time);
        LogKyoshinMonitor(span, text, time);
        if (m_timeSlider)
            m_timeSlider->AddMMonitor(TMMonitorRec{time, text, m_startTime, m_endTime});
        if (m_addonJobs) {
            TAddonManagerRec job;
            job.JobType = amjtAddGifAnimeRec;
            job.ToolType = ttGifAnime;
            job.String_1 = QStringLiteral("6,") + span;
            job.String_2 = text;
            m_addonJobs->Append(std::move(job));
        }
    } catch (const std::exception& e) {
        LogFailure("TKyoshinAnalyze2.WriteLog", e);
    }
}

TKMShakingSummary ShakingSummaryOf(const TAddonManagerRec& job)
{
    // The first field is true only for WriteLog's closing job; PostTweet's summaries give false.
    return TKMShakingSummary{job.JobType == amjtAddGifAnimeRec, job.String_1, job.String_2};
}
