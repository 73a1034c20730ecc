/*
 * Turns a longitude and latitude into a disaster-prevention region name. It reads the raw mesh
 * file, takes the 16-bit code of the cell, and looks that code up in the second code table. The
 * converter and the flat epicentre list live in process-wide guarded shared pointers, and each is
 * replaced as a whole. Loading errors are logged, never thrown, so a converter may exist with
 * empty tables or no mesh, and then its lookups return empty names.
 */
#include "core/epicenter.h"

#include "core/guarded.h"

#include "core/globals.h"
#include "core/log.h"
#include "core/text.h"

#include <QFile>
#include <QStringList>
#include <exception>
#include <mutex>

namespace {
TGuarded<std::shared_ptr<const TCnvPosToEpicenter>> g_converter;
TGuarded<std::shared_ptr<const TEpiCenterList>> g_epiCenterList;

// On failure *ok is false and the list is empty, so callers must check ok to tell a missing file
// from an empty one.
QStringList ReadTextLines(const QString& path, bool* ok)
{
    QFile f(path);
    *ok = f.open(QIODevice::ReadOnly);
    if (!*ok)
        return {};
    return SplitLines(DecodeTextFile(f.readAll()));
}
} // namespace

std::vector<TECRec> ReadECTable(const QString& path, const QString& location)
{
    std::vector<TECRec> list;
    bool ok = false;
    const QStringList lines = ReadTextLines(path, &ok);
    if (!ok) {
        LogError(location, QStringLiteral("cannot read %1").arg(path));
        return list;
    }
    for (const QString& line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        // Only the first comma splits the line. "101,A,B" gives code 101 and the name "A,B". A
        // line with no comma is all code and has an empty name.
        const qsizetype comma = line.indexOf(u',');
        const auto code = StrToIntStrict(comma < 0 ? line : line.left(comma));
        if (!code) {
            LogError(location, QStringLiteral("'%1' is not a valid code line").arg(line));
            // Stops at the first bad line but keeps the records read before it.
            break;
        }
        list.push_back(TECRec{*code, comma < 0 ? QString() : line.mid(comma + 1)});
    }
    return list;
}

TCnvPosToEpicenter::TCnvPosToEpicenter(const QString& ecList1File, const QString& ecList2File,
                                       const QString& epicenterDataFile)
{
    // Both tables load even when the mesh fails, so ECList1 and ECList2 can be used without a
    // mesh.
    PrepareEpicenterList(ecList1File, ecList2File);
    PrepareEpicenterData(epicenterDataFile);
}

void TCnvPosToEpicenter::PrepareEpicenterList(const QString& ecList1File, const QString& ecList2File)
{
    const QString location = QStringLiteral("TCnvPosToEpicenter.PrepareEpicenterList");
    m_ecList1 = ReadECTable(ecList1File, location);
    m_ecList2 = ReadECTable(ecList2File, location);
}

void TCnvPosToEpicenter::PrepareEpicenterData(const QString& epicenterDataFile)
{
    const QString location = QStringLiteral("TCnvPosToEpicenter.PrepareEpicenterData");
    QFile f(epicenterDataFile);
    if (!f.open(QIODevice::ReadOnly)) {
        LogError(location, QStringLiteral("cannot read %1").arg(epicenterDataFile));
        return;
    }
    QByteArray bytes = f.readAll();
    // A short mesh would leave cells unreadable: keep none, so every lookup fails cleanly.
    if (bytes.size() < kMeshBytes) {
        // A larger file is accepted, and the bytes past the grid are never read.
        LogError(location, QStringLiteral("%1 has %2 bytes, expected %3").arg(epicenterDataFile).arg(bytes.size()).arg(kMeshBytes));
        return;
    }
    m_mem = std::move(bytes);
}

QString TCnvPosToEpicenter::GetEpicenter(Currency lon, Currency lat, int& code, TECNType ecnType) const
{
    try {
        // Any type other than ectBosai returns before `code` is touched.
        if (ecnType != ectBosai)
            return QString();
        // 120.0 <= lon < 155.0 and 20.0 <= lat < 50.0, compared exactly on the fixed-point values.
        const int64_t x = lon.Raw() - 1200000, y = lat.Raw() - 200000;
        if (x < 0 || x >= 350000 || y < 0 || y >= 300000)
            return QString();
        const int64_t r = y / 500, c = x / 500; // 0.05 degree = 500 raw units
        // For lon 130.12 and lat 33.40: x is 101200, so c is 202; y is 134000, so r is 268. The
        // offset is (268 x 700 + 202) x 4 = 751208.
        const qsizetype offset = qsizetype((r * kMeshCols + c) * kMeshCellBytes);
        // With no mesh loaded this throws. The catch below logs it and returns an empty name with
        // `code` unchanged.
        if (offset + 2 > m_mem.size())
            throw std::runtime_error("no epicentre mesh loaded");
        const auto* p = reinterpret_cast<const uint8_t*>(m_mem.constData()) + offset;
        // Reads only the first of the cell's two little-endian u16 values.
        code = int(p[0]) | (int(p[1]) << 8);
        // Codes outside 11..999 give an empty name, but `code` has already been set.
        if (code <= 10 || code > 999)
            return QString();
        // Linear search in which the first record with the code wins. A code absent from the table
        // gives an empty name.
        for (const TECRec& rec : m_ecList2)
            if (rec.Code == code)
                return rec.Name;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TCnvPosToEpicenter.GetEpicenter"), QString::fromStdString(e.what()));
    }
    return QString();
}

std::shared_ptr<const TCnvPosToEpicenter> CnvPosToEpicenter()
{
    return g_converter.Get();
}

void SetCnvPosToEpicenter(std::shared_ptr<const TCnvPosToEpicenter> converter)
{
    g_converter.Set(std::move(converter));
}

void PrepareShippedEpicenterNames(bool list)
{
    try {
        SetCnvPosToEpicenter(std::make_shared<TCnvPosToEpicenter>(ShippedDataPath(QStringLiteral("EpiCenter1.dat")),
                                                                  ShippedDataPath(QStringLiteral("EpiCenter2.dat")),
                                                                  ShippedDataPath(QStringLiteral("EpicenterMesh.dat"))));
    } catch (const std::exception& e) {
        // The list is still built below even when the converter could not be created.
        LogError(QStringLiteral("CnvPosToEpicenter"), QString::fromStdString(e.what()));
    }
    if (list)
        MakeEpiCenterList();
}

void MakeEpiCenterList(const QString& path)
{
    // During loading, and after a failure, readers see an empty list and not the previous one.
    g_epiCenterList.Set(std::make_shared<const TEpiCenterList>()); // the old entries go first
    try {
        const QString file = path.isEmpty() ? ShippedDataPath(QStringLiteral("EpiCenter2.dat")) : path;
        bool ok = false;
        const QStringList lines = ReadTextLines(file, &ok);
        if (!ok)
            throw std::runtime_error(QStringLiteral("cannot read %1").arg(file).toStdString());
        auto list = std::make_shared<TEpiCenterList>();
        for (const QString& raw : lines) {
            const QString line = raw.trimmed();
            if (line.isEmpty())
                continue;
            // Splits on every comma, so "A,B,C" keeps only "B" as the name. A missing field
            // becomes an empty string, and the code is kept as text without being checked as an
            // integer.
            const QStringList fields = line.split(u',');
            TEpiCenterRec rec;
            rec.Code = fields.value(0);
            rec.Name = fields.value(1);
            rec.Enabeled = true;
            list->push_back(std::move(rec));
        }
        g_epiCenterList.Set(std::move(list));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("MakeEpiCenterList"), QString::fromStdString(e.what()));
    }
}

std::shared_ptr<const TEpiCenterList> EpiCenterList()
{
    return g_epiCenterList.Get();
}
