#pragma once
// Monitor pictures in a folder (a recording in the monitor's URL layout, or any folder of
// "<yyyymmddhhnnss>.<kind>.gif" files): indexed by kind and second, read into station lists.

#include "core/datetime.h"
#include "monitor/picture_reader.h"
#include "monitor/station_list.h"

#include <QString>
#include <cstdint>
#include <map>
#include <optional>

class TPictureFolder {
public:
    // Walks the folder once.
    explicit TPictureFolder(const QString& folder);

    bool Empty() const { return m_byKind.empty(); }
    // The kind names found ("jma_s", "acmap_s", ...), each with its pictures by second.
    const std::map<QString, std::map<int64_t, QString>>& Kinds() const { return m_byKind; }
    // The earliest and latest second of any picture (Unix wall seconds).
    int64_t First() const { return m_first; }
    int64_t Last() const { return m_last; }

    // The path of the newest picture of `kind` at or before `second` and not older than
    // maxAgeSeconds; empty when none.
    QString At(const QString& kind, int64_t second, int64_t maxAgeSeconds) const;

    // Reads a picture into a copy of `stations` (Kind and Time set); none, with the reason,
    // when it cannot be read.
    static std::optional<TKyoshinList> Read(const QString& path, const TKyoshinList& stations, TKyoshinKind kind,
                                            TDateTime time, TPictureReader& reader, QString* error);

private:
    std::map<QString, std::map<int64_t, QString>> m_byKind;
    int64_t m_first = 0, m_last = 0;
};
