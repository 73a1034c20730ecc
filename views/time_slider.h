#pragma once
// The time slider: four 240 x 50 strips, one per clock hour (0 = the current hour), column
// = the 15-second slot of the hour, row = a station group (Trace64Index div 2), coloured by
// the mean NRScale of the group in the slot; the report and detection markers of the last
// three hours; and the rewind offset the display fetchers subtract from the time they ask
// for. TTimeSliderWork is driven by calls that carry the time and draws the 240 x 80 picture.

#include "core/records.h"
#include "monitor/station_list.h"

#include <QImage>
#include <QString>
#include <array>
#include <optional>
#include <vector>

// A report summary (from the history file or the event object).
struct TSliderReport {
    TDateTime OriginTime = 0;
    QString Epicentre;
    QString LatLon;
    QString Depth;
    QString Magnitude;
    TDateTime StartTime = 0; // the event's first and last report (0: unknown, as from the file)
    TDateTime EndTime = 0;
};
// A detection episode (from the detector).
struct TSliderEpisode {
    TDateTime OccurTime = 0;
    QString Text;
    TDateTime StartTime = 0; // 0: unknown
    TDateTime EndTime = 0;
};

// What hovering over a marker shows: the balloon's title and lines, and the entry's span
// ("yyyy/mm/dd hh:nn:ss - yyyy/mm/dd hh:nn:ss") that Shift copies, empty when its start is
// not known.
struct TSliderBalloon {
    QString Title;
    QString Text;
    QString CopyText;
};

// The report markers of the last three hours from the history file's text
// ("EqSokuhoHistory.log": per earthquake an "ID:" line, a summary line and its report lines),
// newest first.
std::vector<TSliderReport> ReadSliderReports(const QByteArray& historyText, TDateTime now);
// The detection episodes of the last three hours from "EqKMMonitor.log", newest first.
std::vector<TSliderEpisode> ReadSliderEpisodes(const QByteArray& logText, TDateTime now);

class TTimeSliderWork {
public:
    static constexpr int kWidth = 240;
    static constexpr int kStripHeight = 50;
    static constexpr int kHeight = 80;
    static constexpr int kHours = 4;

    TTimeSliderWork();

    // The 15-second slot and the clock hour a time falls in.
    static TDateTime SlotOf(TDateTime t);
    static TDateTime HourOf(TDateTime t);
    // The strip column of a time (minute * 4 + second div 15).
    static int ColumnOf(TDateTime t);
    // The row of a station, -1 when it is not drawn.
    static int RowOf(int trace64Index) { return trace64Index >= 0 && trace64Index <= 99 ? trace64Index / 2 : -1; }

    // A detector (or display fetcher) list: accumulated into the current slot; a new slot
    // draws the finished one, a new hour shifts the strips.
    void DoNow(TKyoshinList& list);
    // Draws the slot taken so far into the current strip (the slot's column is drawn again
    // when it ends).
    void DrawCurrentSlot() { DrawLine(); }
    // The 15-second timer (fires only when no data comes): starts the next slot / hour.
    void Tick(TDateTime now);

    void AddReport(const TSliderReport& r) { m_reports.insert(m_reports.begin(), r); }
    void AddEpisode(const TSliderEpisode& e) { m_episodes.insert(m_episodes.begin(), e); }
    const std::vector<TSliderReport>& Reports() const { return m_reports; }
    const std::vector<TSliderEpisode>& Episodes() const { return m_episodes; }

    // View.
    void SetTriple(bool on) { m_triple = on; }
    bool Triple() const { return m_triple; }
    void SetCurrentIndex(int index) { m_currentIndex = std::clamp(index, 0, 3); }
    int CurrentIndex() const { return m_currentIndex; }

    // Positions and times (x of the strip, 0 < p <= 240 valid).
    int RealTimeToPos(TDateTime t) const; // -1 when outside the view
    TTime PosToTimeOffset(int x) const;   // 0 on a failure

    // Rewind. SetTimeOffset keeps offsets of more than a minute (up to three hours); others
    // mean live. While playing, RewindOffset() follows TimeOffset().
    void SetTimeOffset(TTime offset);
    TTime TimeOffset() const { return m_timeOffset; }
    // Double click on the strip band at x.
    void ChooseAt(int x) { SetTimeOffset(PosToTimeOffset(x)); }
    // "時間を指定する": a moment between one minute and three hours before now.
    bool ChooseMoment(TDateTime moment, TDateTime now);
    // Start / stop; false when there is no offset to play.
    bool TogglePlay();
    bool Playing() const { return m_playing; }
    // "最新" / "最新に戻す" / ForceTimeZero.
    void ForceTimeZero();
    // What the display fetchers subtract from the time (0 = live).
    TTime RewindOffset() const { return m_playing ? m_timeOffset : 0; }
    // "最新" or "-hh:nn:ss".
    QString OffsetLabel() const;

    // Markers (marker band, y 65..79): the balloon of the marker nearest x within 4 pixels;
    // a double click on one rewinds to its report (origin time) or episode (15 s before),
    // or goes live when that is not between one minute and three hours back. True when a
    // marker was hit.
    std::optional<TSliderBalloon> BalloonAt(int x, int y) const;
    bool ChooseMarkerAt(int x, int y);

    // The hour arrows of the one-hour view, shown while the mouse is over the strip band:
    // "◀" (x 0..9, an older hour) while CurrentIndex() <= 1, "▶" (the last 10 pixels, a newer
    // hour) while an older hour is shown. ClickAt is true when it changed the hour shown.
    void SetMouse(int x, int y, bool inside);
    bool LeftArrowShown() const;
    bool RightArrowShown() const;
    bool ClickAt(int x, int y);

    // The 240 x 80 picture: time labels, strips, markers, the chosen offset.
    const QImage& Draw();
    const QImage& Picture() const { return m_work; }
    const QImage& Strip(int hour) const { return m_strips[std::size_t(hour)]; }
    TDateTime HourStart(int hour) const { return m_hours[std::size_t(hour)]; }
    TDateTime CurrentSecond() const { return m_currentSecond; }

    // "TS<yyyymmddhh>.png" per known hour into folder; reading takes the pictures of the
    // current hour and the three before it (`now`'s), then deletes every file there.
    bool SaveStrips(const QString& folder) const;
    void LoadStrips(const QString& folder, TDateTime now);

private:
    void DrawLine();
    void ChangeBitmap(TDateTime hour);
    void ClearAccumulators();
    void DropOld();
    bool MouseOnStrip() const;
    // The report or episode whose marker is nearest x (within 4 px); -1 when none.
    int ReportAt(int x) const;
    int EpisodeAt(int x) const;

    std::array<QImage, kHours> m_strips;
    std::array<TDateTime, kHours> m_hours{};
    std::array<int, 50> m_scales{};
    std::array<int, 50> m_counts{};
    TDateTime m_currentSecond = 0;
    TDateTime m_currentHour = 0;
    int m_currentIndex = 0;
    bool m_triple = false;
    TTime m_timeOffset = 0;
    bool m_playing = false;
    int m_mouseX = 0, m_mouseY = 0;
    bool m_mouseOn = false;
    std::vector<TSliderReport> m_reports;   // newest first
    std::vector<TSliderEpisode> m_episodes; // newest first
    QImage m_work;
};
