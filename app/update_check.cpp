/*
 * Fetches a published version file and decides whether the running version is older.
 * CheckPublishedVersion does the HTTP GET; a transport failure becomes Failed with the client's
 * description. Otherwise JudgeVersionText takes the text after the first space and compares it
 * with CompareVersions, which works on VersionParts' numeric lists. Message turns the outcome into
 * label text.
 */
#include "app/update_check.h"

#include "platform/http.h"

#include <QStringList>
#include <algorithm>
#include <vector>

namespace {

std::optional<std::vector<qulonglong>> VersionParts(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    std::vector<qulonglong> parts;
    for (const QString& p : t.split(u'.')) {
        // Rejects empty parts ("1..2", a trailing dot) and non-digits; the 9-digit cap keeps each
        // part far inside qulonglong.
        if (p.isEmpty() || p.size() > 9 || !std::all_of(p.begin(), p.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return std::nullopt;
        parts.push_back(p.toULongLong());
    }
    return parts;
}

} // namespace

std::optional<int> CompareVersions(const QString& a, const QString& b)
{
    auto pa = VersionParts(a), pb = VersionParts(b);
    if (!pa || !pb)
        return std::nullopt;
    const size_t n = std::max(pa->size(), pb->size());
    // Zero padding makes "1.2" equal "1.2.0".
    pa->resize(n, 0);
    pb->resize(n, 0);
    for (size_t i = 0; i < n; ++i)
        if ((*pa)[i] != (*pb)[i])
            return (*pa)[i] < (*pb)[i] ? -1 : 1;
    return 0;
}

QString TVersionCheck::Message() const
{
    switch (Outcome) {
    case Newer:
        return QStringLiteral("新しいバージョンに更新ができます。\r\n下記サイトからダウンロードしてください。");
    case Current:
        return QStringLiteral("最新のバージョンのファイルを使用中です。");
    case Garbage:
        return QStringLiteral("サイト上のバージョン情報を読み取れませんでした。");
    case Failed:
        break;
    }
    return QStringLiteral("更新情報を取得できませんでした。") + (Error.isEmpty() ? QString() : QStringLiteral("(") + Error + u')');
}

TVersionCheck JudgeVersionText(const QByteArray& body, const QString& ownVersion)
{
    TVersionCheck r;
    const QString text = QString::fromUtf8(body).trimmed();
    const qsizetype space = text.indexOf(u' ');
    // Without a space Latest stays empty, which VersionParts rejects, so the outcome is Garbage.
    r.Latest = space < 0 ? QString() : text.mid(space + 1).trimmed();
    const std::optional<int> order = CompareVersions(r.Latest, ownVersion);
    if (!order) {
        r.Outcome = TVersionCheck::Garbage;
        r.Error = QStringLiteral("unreadable version file: ") + text.left(80);
        r.Latest.clear();
        return r;
    }
    // A published version equal to or older than the running one is Current, never Newer.
    r.Outcome = *order > 0 ? TVersionCheck::Newer : TVersionCheck::Current;
    return r;
}

TVersionCheck CheckPublishedVersion(const QString& url, const QString& ownVersion, int timeoutMs)
{
    THttpClient client;
    client.SetFollowRedirects(true);
    client.SetConnectTimeout(timeoutMs);
    client.SetReadTimeout(timeoutMs);
    const THttpResult res = client.Get(url);
    if (!res.Ok()) {
        TVersionCheck r;
        r.Outcome = TVersionCheck::Failed;
        r.Error = res.Describe();
        return r;
    }
    return JudgeVersionText(res.Body, ownVersion);
}
