#pragma once
// S-wave arrival times per prefecture. The travel-speed table Sojihyo (data/Sojihyo.txt: 40
// lines of 15 comma-separated decimals) gives the mean S-wave speed in km/s by hypocentral
// distance D (row k: 50k < D <= 50(k+1) km, D in whole km, at least 1) and focal depth H
// (column c: 10c < H <= 10(c+1) km, a depth of 0 taken as 1 km); the arrival is the origin
// time plus D / speed.
//
// The main display hands every report it takes in to SetArrivalInput (EEWEpicenter), which
// raises ArrivalCalcRequest; TCalcArrivalTime looks every 100 ms and, while the report is
// shown, computes one prefecture list (ArrivalResultQueue, WM_USER+45). Several reports
// within one turn are computed once, with the values of the last.

#include "analysis/est_pref_list.h"
#include "core/guarded.h"
#include "warning/eq_outputs.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <array>
#include <atomic>
#include <functional>
#include <memory>

inline constexpr int SojihyoRows = 40;    // distance bands of 50 km
inline constexpr int SojihyoColumns = 15; // depth bands of 10 km

class TSojihyo {
public:
    // Reads the table text over this table's cells: a cell whose text is not a positive
    // number keeps its value. False (with a reason) when the text does not have 40 lines of
    // 15 fields; the cells read so far are kept.
    bool Load(const QByteArray& text, QString* error = nullptr);
    double Speed(int column, int row) const { return m_speed[std::size_t(column)][std::size_t(row)]; }

private:
    std::array<std::array<double, SojihyoRows>, SojihyoColumns> m_speed{};
};

// The process-wide table (all 0 before the first load).
std::shared_ptr<const TSojihyo> SojihyoTable();
// MakeSojihyo: reads the shipped data/Sojihyo.txt (or path) over the process-wide table;
// errors are logged as "TEstShindoForm.MakeSojihyo" and what was read is kept.
bool MakeSojihyo(const QString& path = QString());

struct TArrivalInput {
    double Longitude = 0; // degrees
    double Latitude = 0;
    double Depth = 0;     // km
    TDateTime OccurTime = 0;
};

// The arrival of one prefecture. Distance: the rounded epicentral distance (km); Arrival 0
// when the hypocentral distance is 2000 km or more or the table has no speed there.
struct TArrivalRow {
    int32_t Distance = 0;
    int32_t Hypocentral = 0;
    TDateTime Arrival = 0;
};
TArrivalRow ComputeArrival(const TPosReal& place, const TArrivalInput& in, const TSojihyo& table);
// Every row's Distance and ArrivalTime. False (rows untouched) when the depth is over 150 km.
bool ComputeArrivals(TPrefList& prefs, const TArrivalInput& in, const TSojihyo& table);

// The inputs from the last report and the request flag (EEWEpicenter).
void SetArrivalInput(const TArrivalInput& in);
TArrivalInput ArrivalInput();
bool ArrivalCalcRequest();
void SetArrivalCalcRequest(bool on);
// Takes the request: true when one was waiting (the flag is cleared).
bool TakeArrivalCalcRequest();

// The main display's part of an event observer: every report taken in sets the inputs.
class TArrivalFeed : public IEqObserver {
public:
    void OnReportTaken(const TEQView& eq, const TSokuhoRec& rec, int row, TDateTime now) override;
};

struct TArrivalLinks {
    QObject* Window = nullptr;          // WM_USER+45 goes here
    TPrefListQueue* PrefPool = nullptr; // EstPrefPool
    TPrefListQueue* Results = nullptr;  // ArrivalResultQueue
    std::function<bool()> ReportShown;  // the main display shows a report (any thread)
    QString SojihyoPath;                // empty: the shipped table
};

class TCalcArrivalTime {
public:
    // Clears ArrivalCalcRequest.
    explicit TCalcArrivalTime(TArrivalLinks links);
    ~TCalcArrivalTime() { Stop(); }
    TCalcArrivalTime(const TCalcArrivalTime&) = delete;
    TCalcArrivalTime& operator=(const TCalcArrivalTime&) = delete;

    void Start();
    void Stop() { m_worker.Stop(); }
    bool Running() const { return m_running.load(); }
    // One calculation with the current inputs (the thread's DoMainJob). False when nothing
    // was handed on.
    bool DoMainJob();
    int64_t CpuNs() const { return m_cpuNs.load(); }

private:
    void Execute();

    TArrivalLinks m_links;
    std::atomic<bool> m_running{false};
    std::atomic<int64_t> m_cpuNs{0};
    TJoinedThread m_worker;
};
