/*
 * Turns the station-list text into TKyoshinRec records and fills the shared pool with copies of
 * them. ParseKansokuten decodes the bytes, checks the header and converts each in-use line,
 * collecting one message per rejected line. PrepareKyoshinQueue reads the file and logs those
 * messages, lets NearestKansokuten order the list, records the first eight stations' Index values,
 * and then pushes KyoshinListPoolSize lists onto the pool. Each station keeps its file-order Index
 * whatever order the list ends up in.
 */
#include "monitor/station_list.h"

#include "core/geodesy.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/text.h"

#include <QFile>
#include <QStringList>
#include <exception>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

namespace {

// Every error is logged under this one source name, even when PrepareKyoshinQueue is called
// directly with another path.
const QString kWhere = QStringLiteral("TSimulationForm.PrepareKyoshinQueue2");

// Degrees as fixed-point: exact decimal text when possible, any C-locale float otherwise,
// 0 when the field is not a number.
Currency ParseDegrees(const QString& field)
{
    // Decimal text goes through Currency::Parse first, so a value such as 135.5 is taken exactly
    // and never passes through a double.
    if (const auto c = Currency::Parse(field))
        return *c;
    // Values of magnitude 1e9 or more are not converted; they fall through to 0, like text that is
    // not a number.
    if (const auto d = StrToFloatStrict(field); d && std::abs(*d) < 1e9)
        return Currency::FromDouble(*d);
    return Currency();
}

// The sum is taken in 64 bits so that it cannot overflow; for example 2147483647 + 1 = 2147483648
// is above the int32 maximum and yields nullopt.
std::optional<int32_t> SumInt32(int64_t a, int64_t b)
{
    const int64_t s = a + b;
    if (s < std::numeric_limits<int32_t>::min() || s > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return int32_t(s);
}

} // namespace

TKansokutenParse ParseKansokuten(const QByteArray& bytes, TPos mapSize)
{
    TKansokutenParse out;
    const QStringList lines = SplitLines(DecodeTextFile(bytes));
    // Only the first two characters are compared, after lower-casing, so "V5" or "v5 extra" also
    // pass. An empty file fails here and leaves HeaderOk false.
    if (lines.isEmpty() || lines[0].trimmed().left(2).toLower() != QStringLiteral("v5"))
        return out;
    out.HeaderOk = true;

    // n starts at 1 to skip the header, and messages print n + 1 so that they show 1-based file
    // line numbers.
    for (int n = 1; n < lines.size(); ++n) {
        const QString line = lines[n].trimmed();
        QStringList f = line.split(u',');
        // value(1) gives an empty string when the line has a single field, so blank lines are
        // skipped without any out-of-range index.
        if (f.value(1) != QStringLiteral("1"))
            continue;
        // A line with nothing from field 4 on, such as "a,1,b,,,", is dropped silently and adds no
        // problem message.
        if (f.size() <= 3 || f.mid(3).join(u',').isEmpty())
            continue;
        // Padding to 14 fields makes every index read below exist; a missing integer field becomes
        // empty text and goes through the strict check like any other text.
        while (f.size() < 14)
            f.append(QString());

        // Fields 6, 7, 10..14 (1-based) are whole numbers.
        static constexpr int kIntFields[] = {6, 7, 10, 11, 12, 13, 14};
        // values is indexed by the 1-based field number, so slots 0..5, 8 and 9 are never written.
        int values[15] = {};
        int bad = 0;
        // The check stops at the first bad field, and bad keeps that field's number for the
        // message.
        for (int k : kIntFields) {
            const auto v = StrToIntStrict(f[k - 1]);
            if (!v) {
                bad = k;
                break;
            }
            values[k] = *v;
        }
        // The sampled pixel is X + dX and Y + dY; for example X 300 and dX 5 give 305.
        const auto x = bad ? std::nullopt : SumInt32(values[10], values[12]);
        const auto y = bad ? std::nullopt : SumInt32(values[11], values[13]);
        if (bad || !x || !y) {
            out.Problems << (bad ? QStringLiteral("line %1: field %2 is not a whole number: %3").arg(n + 1).arg(bad).arg(line)
                                 : QStringLiteral("line %1: pixel out of range: %2").arg(n + 1).arg(line));
            continue;
        }

        TKyoshinRec rec;
        // Index is the position among the stations kept so far, and it stays fixed when the list
        // is reordered later.
        rec.Index = int32_t(out.Stations.size());
        QString name = f[3];
        if (name == QStringLiteral("烏海"))
            name = QStringLiteral("鳥海");
        rec.Name = f[4] + u'/' + name;
        rec.AreaCode = values[6];
        rec.PrefCode = values[7];
        // f[7] and f[8] are fields 8 and 9: longitude, then latitude.
        rec.LonLat = TPosReal{ParseDegrees(f[7]), ParseDegrees(f[8])};
        rec.OrgSpot = TPos{*x, *y};
        rec.DispSpot = LatLon2MapCord(1, mapSize, rec.LonLat.Lng, rec.LonLat.Lat);
        rec.DispSpot4 = LatLon2MapCord(4, KyoshinLargeMapSize, rec.LonLat.Lng, rec.LonLat.Lat);
        rec.Trace64Index = values[14];
        rec.Color = 0;
        rec.Scale = 0;
        rec.NRScale = 0;
        rec.Distance = 0;
        out.Stations.push_back(std::move(rec));
        // A code is appended only for a station that was kept, so Codes stays parallel to
        // Stations.
        out.Codes << f[0];
    }
    return out;
}

TKyoshinListSet PrepareKyoshinQueue(const QString& path, TPos mapSize, TKyoshinListQueue& pool)
{
    TKyoshinListSet set;
    try {
        QFile file(path);
        // A missing file returns Loaded false and logs nothing.
        if (!file.exists())
            return set;
        if (!file.open(QIODevice::ReadOnly)) {
            LogError(kWhere, path + QStringLiteral(": ") + file.errorString());
            return set;
        }
        TKansokutenParse parsed = ParseKansokuten(file.readAll(), mapSize);
        if (!parsed.HeaderOk) {
            LogError(kWhere, path + QStringLiteral(": not a v5 station list"));
            return set;
        }
        for (const QString& problem : parsed.Problems)
            LogError(kWhere, problem);

        TKyoshinList& list = parsed.Stations;
        NearestKansokuten(list); // keeps the file order when the user's place is not set
        // When there are fewer than eight stations, the remaining entries stay -1.
        for (int k = 0; k < NearestSpotCount && k < int(list.size()); ++k)
            set.NearestSpotIndex[std::size_t(k)] = list[std::size_t(k)].Index;
        set.StationCount = int(list.size());

        for (int i = 0; i < KyoshinListPoolSize - 1; ++i)
            pool.Push(std::make_unique<TKyoshinList>(list));
        pool.Push(std::make_unique<TKyoshinList>(std::move(list)));
        set.Loaded = true;
    } catch (const std::exception& e) {
        // After an exception the set is returned as far as it was filled; Loaded becomes true only
        // once every push has finished.
        LogError(kWhere, QString::fromLocal8Bit(e.what()));
    }
    return set;
}

TKyoshinListSet PrepareKyoshinQueue2(TPos mapSize, TKyoshinListQueue& pool)
{
    return PrepareKyoshinQueue(ShippedDataPath(QStringLiteral("Kansokuten.dat")), mapSize, pool);
}

QString KyoshinShortName(const QString& name)
{
    // Only the first slash counts: "A/B/C" gives "B/C".
    const qsizetype slash = name.indexOf(u'/');
    return slash < 0 ? name : name.mid(slash + 1);
}
