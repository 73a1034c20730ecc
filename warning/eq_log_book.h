#pragma once
// A client's whole log read back and grouped into earthquakes (the report log window and
// `seismora-cli training` / `copy`). Data lines ("データ受信") open or extend an earthquake
// by identifier, information lines ("地震情報") complete the report with the same identifier
// and number, a display line ("地震表示") with "警報" marks the last report of the earthquake
// the last information line belonged to as a warning.
//
// No widgets and no clock: the window reads the file on a worker thread with TEqLogBook and
// takes the finished book on the GUI thread.

#include "core/records.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// One earthquake of the log: its reports in the order of their data lines.
struct TLogEarthquake {
    std::vector<std::unique_ptr<TSokuhoRec>> Recs;
    bool Canceled = false; // a cancellation came for it

    const TSokuhoRec& First() const { return *Recs.front(); }
    const TSokuhoRec& Last() const { return *Recs.back(); }
    // The list image: 2 cancelled, 3 when the last report is a warning, otherwise 0.
    int ImageIndex() const;
};

// The text of a log file as lines. Cleaned reading replaces every byte below 32 other than
// CR and LF by a blank before decoding as UTF-8. False (error set) when the file cannot be
// read or, in cleaned mode, is empty.
bool ReadClientLogLines(const QString& path, bool cleaned, QStringList& lines, QString* error = nullptr);

class TEqLogBook {
public:
    // app: apExpress or apProfessional, set on every record.
    explicit TEqLogBook(TAppType app = apExpress) : m_app(app) {}

    // Takes the lines in order; progress(done, total) is called every 1000 lines and at the
    // end; `stop` (when given) ends the reading early.
    void Load(const QStringList& lines, const std::function<void(int, int)>& progress = {},
              const std::atomic<bool>* stop = nullptr);
    void AddLine(const QString& rawLine);

    int Count() const { return int(m_list.size()); }
    const TLogEarthquake& Earthquake(int i) const { return *m_list[size_t(i)]; }
    // The first earthquake whose identifier is id, searching from the newest; -1 when none.
    int Find(const QString& id) const;
    void Clear() { m_list.clear(); m_last = nullptr; }

private:
    void ProcStage1(const QString& line);
    void ProcStage2(const QString& line);
    void WarningRule(const QString& line);

    TAppType m_app;
    std::vector<std::unique_ptr<TLogEarthquake>> m_list;
    TLogEarthquake* m_last = nullptr; // FLastList
};
