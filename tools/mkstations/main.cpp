// mkstations - writes the station list Kansokuten.dat.
//
//   mkstations STATIONS.csv OUT.dat
//
// Input: the derived station table (header line, then
//   code,network,suspended,name,prefecture,lon,lat,x,y,dx,dy,area_code,area_name,area_match,
//   eew_local_code,pref_region_code), UTF-8.
// Output: UTF-8 with byte-order mark, LF, header "v5 ...", one station a line:
//   code, in use (1/0), network, name, prefecture, area code, prefecture-region code,
//   longitude, latitude, X, Y, dX, dY, time-slider row.
//
// Rules:
// - In use = not suspended and on the picture (the table has a pixel for it).
// - The pixels are those of today's pictures. Version-3 readers add 4 rows for stations
//   south of 29.147364 degrees, so those stations are stored 4 rows higher.
// - Stations without a prefecture (offshore cable stations) get the prefix "海域".
// - Time-slider row: the stations in use ordered by prefecture-region code, then north to
//   south (latitude descending), then west to east, then by code; rank r of N gets row
//   r * 100 / N (0..99). Stations not in use get -1 (not drawn).

#include "core/currency.h"
#include "core/text.h"

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Station {
    QStringList f; // the input fields
    bool inUse = false;
    int y = 0;
    int trace = -1;
};

enum Col { Code, Network, Suspended, Name, Pref, Lon, Lat, X, Y, DX, DY, Area, AreaName, AreaMatch, EewLocal, PrefRegion, ColCount };

int Fail(const QString& message)
{
    std::fprintf(stderr, "mkstations: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return Fail(QStringLiteral("usage: mkstations STATIONS.csv OUT.dat"));
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly))
        return Fail(in.fileName() + QStringLiteral(": ") + in.errorString());
    const QStringList lines = SplitLines(DecodeTextFile(in.readAll()));
    if (lines.isEmpty() || !lines[0].startsWith(QStringLiteral("code,network,suspended,name")))
        return Fail(QStringLiteral("unexpected header"));

    std::vector<Station> stations;
    for (int n = 1; n < lines.size(); ++n) {
        if (lines[n].trimmed().isEmpty())
            continue;
        Station s;
        s.f = lines[n].split(u',');
        if (s.f.size() != ColCount)
            return Fail(QStringLiteral("line %1: %2 fields").arg(n + 1).arg(s.f.size()));
        const auto lat = Currency::Parse(s.f[Lat]);
        if (!lat || !Currency::Parse(s.f[Lon]) || !StrToIntStrict(s.f[Area]) || !StrToIntStrict(s.f[PrefRegion]))
            return Fail(QStringLiteral("line %1: bad number").arg(n + 1));
        const bool onPicture = !s.f[X].isEmpty();
        if (onPicture) {
            for (int c : {int(X), int(Y), int(DX), int(DY)})
                if (!StrToIntStrict(s.f[c]))
                    return Fail(QStringLiteral("line %1: bad pixel").arg(n + 1));
            s.y = *StrToIntStrict(s.f[Y]);
            if (lat->Raw() * 100 < 29147364)
                s.y -= 4;
        }
        s.inUse = onPicture && s.f[Suspended] == QStringLiteral("0");
        if (s.f[Pref] == QStringLiteral("-"))
            s.f[Pref] = QStringLiteral("海域");
        stations.push_back(std::move(s));
    }

    std::vector<Station*> order;
    for (Station& s : stations)
        if (s.inUse)
            order.push_back(&s);
    std::stable_sort(order.begin(), order.end(), [](const Station* a, const Station* b) {
        const int pa = *StrToIntStrict(a->f[PrefRegion]), pb = *StrToIntStrict(b->f[PrefRegion]);
        if (pa != pb)
            return pa < pb;
        const Currency la = *Currency::Parse(a->f[Lat]), lb = *Currency::Parse(b->f[Lat]);
        if (la != lb)
            return la > lb;
        const Currency oa = *Currency::Parse(a->f[Lon]), ob = *Currency::Parse(b->f[Lon]);
        if (oa != ob)
            return oa < ob;
        return a->f[Code] < b->f[Code];
    });
    for (std::size_t r = 0; r < order.size(); ++r)
        order[r]->trace = int(r * 100 / order.size());

    QByteArray out = "\xEF\xBB\xBF";
    out += "v5 Seismora station list: made by tools/mkstations, sources in data/ATTRIBUTION.md\n";
    for (const Station& s : stations) {
        const QStringList& f = s.f;
        const QStringList fields = {
            f[Code], s.inUse ? QStringLiteral("1") : QStringLiteral("0"), f[Network], f[Name], f[Pref],
            f[Area], f[PrefRegion], f[Lon], f[Lat],
            f[X], f[X].isEmpty() ? QString() : QString::number(s.y), f[DX], f[DY], QString::number(s.trace)};
        out += fields.join(u',').toUtf8() + '\n';
    }
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(out) != out.size())
        return Fail(file.fileName() + QStringLiteral(": ") + file.errorString());
    std::printf("mkstations: %zu stations, %zu in use\n", stations.size(), order.size());
    return 0;
}
