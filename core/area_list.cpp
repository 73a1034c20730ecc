/*
 * Parses area list text into records and publishes one list process-wide through a guarded shared
 * pointer. It also looks up area names and prefecture-region codes in that list. Each lookup takes
 * its own snapshot through AreaCodeList. A list replaced by SetAreaCodeList in the meantime
 * therefore stays alive until that lookup ends.
 */
#include "core/area_list.h"

#include "core/log.h"
#include "core/text.h"

#include <QFile>
#include <QStringList>
#include "core/guarded.h"

namespace {
TGuarded<std::shared_ptr<const TAreaCodeList>> g_list;
} // namespace

TAreaCodeList ParseAreaCodeList(const QString& text)
{
    TAreaCodeList list;
    const QStringList lines = SplitLines(text);
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        // A line is split at its first two commas. "Foo,350,35" gives Code 350 and PrefCode 35.
        // "Foo,350" fails because it has no prefecture code, and a line without a comma fails
        // outright.
        const qsizetype c1 = line.indexOf(u',');
        TAreaCodeRec rec;
        bool ok = true;
        if (c1 < 0) {
            rec.Name = line;
            rec.Code = 0;
            ok = false; // no region code either
        } else {
            rec.Name = line.left(c1);
            const qsizetype c2 = line.indexOf(u',', c1 + 1);
            const QString code = c2 < 0 ? line.mid(c1 + 1) : line.mid(c1 + 1, c2 - c1 - 1);
            const auto codeValue = StrToIntStrict(code);
            const auto pref = c2 < 0 ? std::optional<int>() : StrToIntStrict(line.mid(c2 + 1));
            ok = codeValue && pref;
            if (ok) {
                rec.Code = *codeValue;
                rec.PrefCode = *pref;
            }
        }
        if (!ok) {
            LogError(QStringLiteral("TSeismoraMainForm.SetAreaCodeList"),
                     QStringLiteral("'%1' is not a valid area line").arg(line));
            // break, not continue, so the first bad line ends parsing and the records before it
            // are returned.
            break;
        }
        list.push_back(rec);
    }
    return list;
}

TAreaCodeList LoadAreaCodeList(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives an empty list, and nothing is logged.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return ParseAreaCodeList(DecodeTextFile(f.readAll()));
}

std::shared_ptr<const TAreaCodeList> AreaCodeList()
{
    return g_list.Get();
}

void SetAreaCodeList(std::shared_ptr<const TAreaCodeList> list)
{
    g_list.Set(std::move(list));
}

QString FindAreaCode(const QString& code)
{
    const auto list = AreaCodeList();
    // No published list or an empty code gives an empty name without logging. Only a non-integer
    // code is logged.
    if (!list || code.isEmpty())
        return QString();
    const auto value = StrToIntStrict(code);
    if (!value) {
        LogError(QStringLiteral("FindAreaCode"), QStringLiteral("'%1' is not a valid integer value").arg(code));
        return QString();
    }
    for (const TAreaCodeRec& rec : *list)
        if (rec.Code == *value)
            return rec.Name;
    return QString();
}

int32_t GetPrefCode(const QString& areaCode)
{
    // An empty code is read as "350". A non-integer code, a missing list or an unmatched code all
    // give 35.
    QString code = areaCode.trimmed();
    if (code.isEmpty())
        code = QStringLiteral("350");
    const auto list = AreaCodeList();
    const auto value = StrToIntStrict(code);
    if (!value) {
        LogError(QStringLiteral("GetPrefCode"), QStringLiteral("'%1' is not a valid integer value").arg(code));
        return 35;
    }
    if (!list)
        return 35;
    for (const TAreaCodeRec& rec : *list)
        if (rec.Code == *value)
            return rec.PrefCode;
    return 35;
}
