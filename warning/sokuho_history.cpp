/*
 * Reads the history file and turns its lines into the drop-down ID list, one earthquake's block,
 * and display rows. ReadSokuhoHistory returns the raw lines without their line ends.
 * MakeHistoryList and THistoryList keep the newest IDs. FindHistoryBlock walks from an ID line to
 * its summary and report lines, and HistoryRow and HistoryLatLon split a single report line.
 * Problems are logged rather than thrown.
 */
#include "warning/sokuho_history.h"

#include "core/datetime.h"
#include "core/log.h"
#include "warning/sokuho_decode.h"

#include <QFile>

QString SokuhoHistoryPath() { return LogFilePath(ltHistory); }

QStringList ReadSokuhoHistory(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (QString line : QString::fromUtf8(f.readAll()).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        lines << line;
    }
    return lines;
}

QStringList MakeHistoryList(const QStringList& lines, int max)
{
    QStringList ids;
    try {
        for (const QString& line : lines)
            if (line.contains(QStringLiteral("ID:")))
                ids << line.mid(23, 14);
        if (ids.size() > max)
            ids = ids.mid(ids.size() - max);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSimulationForm.MakeHistoryList"), QString::fromUtf8(e.what()));
    }
    return ids;
}

void THistoryList::Add(const QString& id)
{
    if (id.isEmpty())
        return;
    // Trims to seven before appending, so the list never exceeds eight entries.
    while (m_ids.size() > kHistoryListMax - 1)
        m_ids.removeFirst();
    m_ids << id;
}

namespace {

QString Body(const QString& line) { return line.mid(kHistoryStampLength); }

void Malformed(const QString& id, int lineNo, const QString& what)
{
    LogError(QStringLiteral("TSimulationForm.ComboBox2Change"),
             QStringLiteral("履歴の行 %1 (ID:%2) を読み飛ばしました: %3").arg(lineNo).arg(id, what));
}

} // namespace

std::optional<THistoryBlock> FindHistoryBlock(const QStringList& lines, const QString& id)
{
    if (id.isEmpty())
        return std::nullopt;
    const QString key = QStringLiteral("ID:") + id;
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines[i].contains(key))
            continue;
        if (i + 1 >= lines.size()) {
            Malformed(id, i + 1, QStringLiteral("no summary"));
            continue;
        }
        // The summary is the line right after the ID line; the n report lines follow it, at i+2 to
        // i+1+n.
        const QStringList summary = Body(lines[i + 1]).split(u',');
        bool ok = false;
        const int n = summary.value(0).toInt(&ok);
        if (summary.size() != 7 || !ok || n < 0) {
            Malformed(id, i + 2, QStringLiteral("not a summary"));
            continue;
        }
        // For example, with 10 lines, an ID line at 3 and n = 6, the last report line would be 10,
        // so the block is skipped as missing 3+2+6-10 = 1 line.
        if (i + 1 + n >= lines.size()) {
            Malformed(id, i + 2, QStringLiteral("%1 report lines missing").arg(i + 2 + n - int(lines.size())));
            continue;
        }
        THistoryBlock b;
        b.ID = id;
        b.Count = n;
        b.OccurTime = summary[1];
        b.Accuracy = summary[2];
        b.AlarmedAreas = summary[3];
        b.EpicenterName = summary[4];
        b.EpicenterCode = summary[5];
        b.MaxShindo = summary[6];
        for (int k = 0; k < n; ++k)
            b.ReportLines << Body(lines[i + 2 + k]);
        if (n > 0)
            b.LastFields = b.ReportLines.last().split(u',').mid(3);
        return b;
    }
    return std::nullopt;
}

THistoryRow HistoryRow(const QString& line)
{
    THistoryRow row;
    try {
        const QStringList f = line.split(u',');
        const QString first = f.value(0);
        // Appends "報" unless the number already contains "終", giving for example "3報" or "5終".
        row.Caption = first.contains(QStringLiteral("終")) ? first : first + QStringLiteral("報");
        bool ok = false;
        const int image = f.value(1).toInt(&ok);
        row.ImageIndex = ok ? image : -1;
        // A malformed time gives S2D0's 0, which is formatted as "00:00:00".
        row.Time = FormatDateTime(QStringLiteral("hh:nn:ss"), S2D0(f.value(2)));
        row.LatLon = f.value(3);
        row.Magnitude = f.value(4);
        row.Depth = f.value(5);
        row.Shindo = f.value(6);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSimulationForm.SetListview"), QString::fromUtf8(e.what()));
    }
    return row;
}

std::optional<TPosReal> HistoryLatLon(const QString& field)
{
    const auto lat = Currency::Parse(field.mid(0, 4));
    // Character 5 is skipped as a separator; note that the result holds longitude first.
    const auto lon = Currency::Parse(field.mid(5, 5));
    if (!lat || !lon)
        return std::nullopt;
    return TPosReal{*lon, *lat};
}
