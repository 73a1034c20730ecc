/*
 * Indexes a folder tree of monitor pictures named by a 14-digit time stamp and a kind, such as
 * <stamp>.<kind>.gif. Files are grouped by kind and then by Unix second, and the earliest and
 * latest seconds overall are kept. At looks up the newest picture at or before a moment. Read
 * decodes one file into a copy of the station list and stamps each record with the given kind and
 * time.
 */
#include "views/picture_folder.h"

#include "core/wall_time.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

TPictureFolder::TPictureFolder(const QString& folder)
{
    static const QRegularExpression name(QStringLiteral(R"(^(\d{14})\.(\w+)\.gif$)"));
    QDirIterator it(folder, {QStringLiteral("*.gif")}, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    bool any = false;
    while (it.hasNext()) {
        it.next();
        const auto m = name.match(it.fileName());
        if (!m.hasMatch())
            continue;
        const std::optional<TDateTime> t = ParseSecondStamp(m.capturedView(1));
        if (!t)
            continue;
        const int64_t second = DateTimeToUnixWall(*t);
        // Two files with the same kind and second keep whichever the iterator reaches last.
        m_byKind[m.captured(2)][second] = it.filePath();
        m_first = any ? std::min(m_first, second) : second;
        m_last = any ? std::max(m_last, second) : second;
        any = true;
    }
}

QString TPictureFolder::At(const QString& kind, int64_t second, int64_t maxAgeSeconds) const
{
    const auto k = m_byKind.find(kind);
    if (k == m_byKind.end())
        return QString();
    // upper_bound finds the first entry after the second, so stepping back gives the newest at or
    // before it. Example: with pictures at 100 and 105, a query for 107 with maxAge 1 finds 105,
    // but 2 > 1 gives empty text.
    auto it = k->second.upper_bound(second);
    if (it == k->second.begin())
        return QString();
    --it;
    return second - it->first <= maxAgeSeconds ? it->second : QString();
}

std::optional<TKyoshinList> TPictureFolder::Read(const QString& path, const TKyoshinList& stations, TKyoshinKind kind,
                                                 TDateTime time, TPictureReader& reader, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return std::nullopt;
    }
    // The reader writes into a copy, so the caller's station list is never changed.
    TKyoshinList list = stations;
    TPictureReadOptions options;
    const TPictureReadResult r = reader.Read(f.readAll(), list, options);
    if (!r.Ok) {
        if (error)
            *error = r.Error;
        return std::nullopt;
    }
    for (TKyoshinRec& rec : list) {
        rec.Kind = kind;
        rec.Time = time;
    }
    return list;
}
