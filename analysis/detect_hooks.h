#pragma once
// The detector's ties to the windows and helpers that consume what it finds. Each is a
// small interface the consumer implements; the detector calls it on its own thread, so an
// implementation copies what it keeps and posts to its window (never blocks).

#include "core/locked_queue.h"
#include "core/records.h"
#include "monitor/station_list.h"

#include <QString>

// The time slider: the episodes for its list and the station lists for its rewind.
class IKMTimeSliderHook {
public:
    virtual ~IKMTimeSliderHook() = default;
    // A new episode began: go back to live (ForceTimeZero).
    virtual void ForceTimeZero() {}
    // An episode closed (AddMMonitor).
    virtual void AddMMonitor(const TMMonitorRec& rec) {}
    // While the rewind function is on: the station list of every analysed image (copy it).
    virtual bool WantsStationLists() const { return false; }
    virtual void StationList(const TKyoshinList& list) {}
};

// The detail map: centre on the strongest prefecture of a new episode (WM_USER+69).
class IKMDetailMapHook {
public:
    virtual ~IKMDetailMapHook() = default;
    virtual void FocusOn(TPos posXY) {}
};

// The add-on manager's job queue: episode summaries (amjtAddKMMRec) and animation requests
// (amjtAddGifAnimeRec).
class IKMAddonJobs {
public:
    virtual ~IKMAddonJobs() = default;
    virtual void Append(TAddonManagerRec job) = 0;
};

// The add-on jobs waiting for the add-on manager: it drains them (TakeAll) on its thread;
// until one exists they simply wait here.
class TKMAddonJobQueue : public IKMAddonJobs {
public:
    void Append(TAddonManagerRec job) override { m_jobs.Push(std::make_unique<TAddonManagerRec>(std::move(job))); }
    std::deque<std::unique_ptr<TAddonManagerRec>> TakeAll() { return m_jobs.TakeAll(); }
    std::size_t Count() const { return m_jobs.Count(); }

private:
    TLockedQueue<TAddonManagerRec> m_jobs;
};
// The program's one queue of the detector's add-on jobs.
TKMAddonJobQueue& KMAddonJobs();

// A summary of one detection episode for the add-on side, as the jobs carry it: String_1
// "5,<yyyymmddhhnnss>,<number>,MaxShindo,<count>,<code text>" (summary) or
// "6,<start> >> <end>" (animation request), String_2 the prefecture text.
struct TKMShakingSummary {
    bool Animation = false; // an animation request (episode closed) rather than a summary
    QString Line;           // String_1
    QString Text;           // String_2
};
TKMShakingSummary ShakingSummaryOf(const TAddonManagerRec& job);
