#include "standins/kmoni/kmoni_recording.h"

#include "core/wall_time.h"
#include "monitor/monitor_recorder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QRegularExpression& Stamp()
{
    // The last path segment must be exactly 14 digits, then any number of ".word" suffixes. A name
    // with other characters, such as a hyphen or a space, does not match and counts as unstamped.
    static const QRegularExpression re(QStringLiteral(R"(^(\d{14})(?:\.[A-Za-z0-9_]+)*$)"));
    return re;
}

std::optional<QByteArray> ReadWhole(const QString& path)
{
    QFile f(path);
    // A directory or a file that cannot be opened gives none rather than an empty body.
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

} // namespace

std::optional<TDateTime> TKmoniRecording::SecondOf(const QString& path)
{
    // Only the text after the last slash is matched, so folder names never supply the stamp.
    const auto m = Stamp().match(path.section(u'/', -1));
    if (!m.hasMatch())
        return std::nullopt;
    return ParseSecondStamp(m.capturedView(1));
}

std::optional<TKmoniRecording::TSpan> TKmoniRecording::Span() const
{
    TSpan span;
    int64_t first = 0, last = 0;
    QDirIterator it(m_folder, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const auto second = SecondOf(it.fileName());
        if (!second)
            continue;
        // Minimum and maximum are kept as integer Unix seconds. The Files == 0 tests seed both
        // from the first stamped file, since the zero start values mean nothing.
        const int64_t s = DateTimeToUnixWall(*second);
        if (span.Files == 0 || s < first)
            first = s;
        if (span.Files == 0 || s > last)
            last = s;
        ++span.Files;
    }
    if (span.Files == 0)
        return std::nullopt;
    span.First = UnixWallToDateTime(first);
    span.Last = UnixWallToDateTime(last);
    return span;
}

std::optional<QByteArray> TKmoniRecording::Answer(const QString& path, int64_t shiftSeconds) const
{
    const QString relative = TMonitorRecorder::RelativePath(path);
    const auto asked = SecondOf(relative);
    // An empty relative path means the path is not one the recorder writes.
    if (relative.isEmpty() || !asked)
        return std::nullopt;
    // The recorded second is the asked second minus the shift. With a shift of 3600, a request
    // stamped one hour later reads the file recorded an hour earlier.
    const TDateTime recorded = UnixWallToDateTime(DateTimeToUnixWall(*asked) - shiftSeconds);
    const QString askedStamp = FormatDateTime(QStringLiteral("yyyymmddhhnnss"), *asked);
    const QString recordedStamp = FormatDateTime(QStringLiteral("yyyymmddhhnnss"), recorded);
    QStringList parts = relative.split(u'/');
    // A segment equal to the asked day (the stamp's first 8 characters) becomes the recorded day.
    // A segment starting with the full asked stamp keeps its suffix after the recorded stamp. A
    // shift across midnight therefore changes both the date folder and the file name.
    for (QString& part : parts) {
        if (part == askedStamp.left(8))
            part = recordedStamp.left(8);
        else if (part.startsWith(askedStamp))
            part = recordedStamp + part.mid(askedStamp.size());
    }
    const QString moved = parts.join(u'/');
    const QDir folder(m_folder);
    if (auto body = ReadWhole(folder.filePath(moved)))
        return body;
    static const QString v2 = QStringLiteral("v2/RealTimeImg/");
    static const QString v3 = QStringLiteral("data/map_img/RealTimeImg/");
    // The "v2/RealTimeImg/" and "data/map_img/RealTimeImg/" prefixes are swapped, keeping the rest
    // of the path, so a picture recorded in one layout also answers the other.
    if (moved.startsWith(v2))
        return ReadWhole(folder.filePath(v3 + moved.mid(v2.size())));
    if (moved.startsWith(v3))
        return ReadWhole(folder.filePath(v2 + moved.mid(v3.size())));
    return std::nullopt;
}
