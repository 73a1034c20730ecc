#pragma once
// Reading the report history file ("EqSokuhoHistory.log") back: the list of the last eight
// earthquake IDs and one earthquake's block (ID line, summary, one line per report). Every
// line starts with the 20-character stamp "yyyy/mm/dd hh:nn:ss-". A malformed block (summary
// missing or not seven fields, report count not a number, report lines missing) is skipped
// with a log line; the next block with the same ID is used instead.

#include "core/records.h"

#include <QString>
#include <QStringList>
#include <optional>

inline constexpr int kHistoryListMax = 8;
inline constexpr int kHistoryStampLength = 20;

QString SokuhoHistoryPath(); // <data folder>/EqSokuhoHistory.log
// The file's lines (UTF-8); empty when it does not exist.
QStringList ReadSokuhoHistory(const QString& path = SokuhoHistoryPath());

// The IDs of the lines with "ID:" (14 characters from character 24), the last `max`, in file order.
QStringList MakeHistoryList(const QStringList& lines, int max = kHistoryListMax);

// The drop-down's list: at most 8 IDs, oldest first, the newest selected.
class THistoryList {
public:
    void Make(const QStringList& lines) { m_ids = MakeHistoryList(lines); }
    // Ignores an empty ID; drops the oldest beyond 8.
    void Add(const QString& id);
    const QStringList& IDs() const { return m_ids; }
    int Selected() const { return int(m_ids.size()) - 1; }

private:
    QStringList m_ids;
};

struct THistoryRow {
    QString Caption;   // "3報", "5終"
    int ImageIndex = -1;
    QString Time;      // "hh:nn:ss" ("00:00:00" when empty or malformed)
    QString LatLon, Magnitude, Depth, Shindo;
};

struct THistoryBlock {
    QString ID;
    int Count = 0;              // report lines
    QString OccurTime;          // "yyyymmddhhnnss" as written
    QString Accuracy, AlarmedAreas, EpicenterName, EpicenterCode, MaxShindo;
    QStringList ReportLines;    // without their stamps
    // The last report line's fields 4 to 7 (empty when there is no report line).
    QStringList LastFields;
};

// The first well-formed block of the ID.
std::optional<THistoryBlock> FindHistoryBlock(const QStringList& lines, const QString& id);
THistoryRow HistoryRow(const QString& line);
// Field 4 of a report line: characters 1 to 4 the latitude, 6 to 10 the longitude; none when
// either is not a number.
std::optional<TPosReal> HistoryLatLon(const QString& field);
