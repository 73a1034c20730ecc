// The shipped geographic data checked against the reference data they were made from.

#include "core/area_list.h"
#include "core/epicenter.h"
#include "core/geodesy.h"
#include "core/globals.h"
#include "display/sim_map.h"
#include "test_support.h"
#include "core/geo_shapes.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <set>

using testsupport::ReadFile;

namespace {
using testsupport::C;

// Reference files are looked up beside the source tree, under ../shared/data. The tests that use
// them either skip the check or skip the test when a file can't be read.
QString Reference(const QString& name)
{
    return QDir::cleanPath(testsupport::SourceDir() + QStringLiteral("/../shared/data/") + name);
}

// Counts lines with anything but whitespace. A parsed list of the same length kept every such
// line.
int NonEmptyLines(const QByteArray& bytes)
{
    int n = 0;
    for (const QByteArray& l : bytes.split('\n'))
        n += l.trimmed().isEmpty() ? 0 : 1;
    return n;
}

struct Place {
    const char* Name;
    const char* Lon;
    const char* Lat;
};
// Inland places (several kilometres from any coast) and open sea.
const Place kLand[] = {{"Sapporo", "141.35", "43.06"}, {"Morioka", "141.15", "39.70"}, {"Nagano", "138.18", "36.65"},
                       {"Takayama", "137.25", "36.15"}, {"Kyoto", "135.76", "35.02"}, {"Kumamoto", "130.74", "32.80"},
                       {"Tsuyama", "134.00", "35.07"}};
const Place kSea[] = {{"Pacific off Sanriku", "144.0", "39.0"}, {"Sea of Japan", "135.0", "40.0"},
                      {"south of Shikoku", "134.0", "31.5"}, {"East China Sea", "126.0", "30.0"}};

// Projects onto a 480 * mag by 485 * mag map; mag 4 gives 1920 x 1940, the size of the large
// pictures.
TPos MapPixel(const Place& p, int mag = 1)
{
    return LatLon2MapCord(mag, TPos{480 * mag, 485 * mag}, C(p.Lon), C(p.Lat));
}
} // namespace

TEST(ShippedData, AreaListHasEveryLineOfItsSourceWithUniqueCodes)
{
    const QByteArray bytes = ReadFile(ShippedDataPath(QStringLiteral("AreaCode.txt")));
    const TAreaCodeList list = LoadAreaCodeList(ShippedDataPath(QStringLiteral("AreaCode.txt")));
    // One record for each non-blank line, 188 in all, with codes unique and all between 100 and
    // 999.
    ASSERT_EQ(int(list.size()), NonEmptyLines(bytes));
    EXPECT_EQ(list.size(), 188u);
    std::set<int> codes;
    for (const TAreaCodeRec& r : list) {
        EXPECT_TRUE(codes.insert(r.Code).second) << r.Code;
        EXPECT_TRUE(r.Code >= 100 && r.Code <= 999) << r.Code;
        EXPECT_FALSE(r.Name.isEmpty());
    }
    const QByteArray source = ReadFile(Reference(QStringLiteral("jma-codes/derived/eew-area-list.csv")));
    // The byte-for-byte match is only checked when the reference reads as non-empty.
    if (!source.isEmpty()) {
        EXPECT_EQ(bytes, source);
    }
}

TEST(ShippedData, EpicentreTablesHaveUniqueCodesAndCoverTheMesh)
{
    const auto bosai = ReadECTable(ShippedDataPath(QStringLiteral("EpiCenter2.dat")), QStringLiteral("test"));
    const auto catalog = ReadECTable(ShippedDataPath(QStringLiteral("EpiCenter1.dat")), QStringLiteral("test"));
    // Both tables must turn every non-blank line into an entry; only the second table's codes must
    // be unique.
    EXPECT_EQ(int(bosai.size()), NonEmptyLines(ReadFile(ShippedDataPath(QStringLiteral("EpiCenter2.dat")))));
    EXPECT_EQ(int(catalog.size()), NonEmptyLines(ReadFile(ShippedDataPath(QStringLiteral("EpiCenter1.dat")))));
    std::set<int> codes;
    for (const TECRec& r : bosai)
        EXPECT_TRUE(codes.insert(r.Code).second) << r.Code;

    const QByteArray mesh = ReadFile(ShippedDataPath(QStringLiteral("EpicenterMesh.dat")));
    ASSERT_EQ(mesh.size(), kMeshBytes);
    const auto* p = reinterpret_cast<const uint8_t*>(mesh.constData());
    std::set<int> missing;
    // Each cell's code is read low byte first from its first two bytes. A 0 means no region, and
    // any other code must be named in the second table.
    for (qsizetype i = 0; i < mesh.size(); i += kMeshCellBytes) {
        const int code = p[i] | (p[i + 1] << 8);
        if (code != 0 && !codes.count(code))
            missing.insert(code);
    }
    EXPECT_TRUE(missing.empty()) << "first code without a name: " << *missing.begin();
}

TEST(ShippedData, MeshCellsLieInTheirEpicentreRegion)
{
    QString error;
    const auto regions = LoadGeoFeatures(Reference(QStringLiteral("map/epicentre-regions.ep.json")), QStringLiteral("id"), &error);
    // The test is skipped when the reference regions can't be loaded, and the loader's message is
    // reported.
    if (regions.empty())
        GTEST_SKIP() << "reference data not available: " << error.toStdString();
    const QByteArray mesh = ReadFile(ShippedDataPath(QStringLiteral("EpicenterMesh.dat")));
    ASSERT_EQ(mesh.size(), kMeshBytes);
    const auto* p = reinterpret_cast<const uint8_t*>(mesh.constData());
    int checked = 0;
    // Checks every 97th cell at its centre, 120.025 + 0.05 * column east and 20.025 + 0.05 * row
    // north. More than 4000 samples means the mesh has more than 388,000 cells.
    for (int cell = 0; cell < kMeshRows * kMeshCols; cell += 97) {
        const int r = cell / kMeshCols, c = cell % kMeshCols;
        const TGeoFeature* f = FindFeature(regions, 120.025 + 0.05 * c, 20.025 + 0.05 * r);
        const int code = p[cell * 4] | (p[cell * 4 + 1] << 8);
        // A cell outside every region must hold 0; a cell inside one must hold that region's id.
        ASSERT_EQ(code, f ? f->Id : 0) << "row " << r << " column " << c;
        ++checked;
    }
    EXPECT_GT(checked, 4000);
}

TEST(ShippedData, KnownPlacesGetTheirEpicentreNames)
{
    const TCnvPosToEpicenter cnv(ShippedDataPath(QStringLiteral("EpiCenter1.dat")), ShippedDataPath(QStringLiteral("EpiCenter2.dat")),
                                 ShippedDataPath(QStringLiteral("EpicenterMesh.dat")));
    ASSERT_TRUE(cnv.HasMesh());
    const struct {
        const char* Lon;
        const char* Lat;
        const char* Name;
    } cases[] = {{"139.75", "35.69", "東京都２３区"}, {"143.5", "39.0", "三陸沖"}, {"135.5", "34.69", "大阪府北部"},
                 {"141.35", "43.06", "石狩地方中部"}, {"130.40", "33.59", "福岡県福岡地方"}};
    for (const auto& c : cases) {
        // The code is not checked here; only the name must match.
        int code = 0;
        EXPECT_EQ(cnv.GetEpicenter(C(c.Lon), C(c.Lat), code, ectBosai), QString::fromUtf8(c.Name)) << c.Lon << "," << c.Lat;
    }
}

TEST(ShippedData, PicturesHaveTheirSizes)
{
    const struct {
        const char* Name;
        int W, H;
    } pictures[] = {{"Japan480Light", 480, 485}, {"Japan480Dark", 480, 485}, {"Japan480Blue", 480, 485},
                    {"LandMap4CP", 480, 485}, {"Japan1920Light_K", 1920, 1940}, {"Japan1920Dark_K", 1920, 1940},
                    {"Japan300", 300, 303}, {"Epicenter", 16, 16}, {"PlayRed16", 16, 16},
                    {"ScaleTate_0", 40, 132}, {"ScaleTate_1", 40, 132}, {"ScaleTate_2", 40, 132}, {"ScaleTate_3", 40, 132},
                    {"ScaleYoko_0", 132, 40}, {"ScaleYoko_1", 132, 40}, {"ScaleYoko_2", 132, 40}, {"ScaleYoko_3", 132, 40}};
    for (const auto& p : pictures) {
        const QImage image = LoadMapPicture(QString::fromLatin1(p.Name));
        EXPECT_EQ(image.size(), QSize(p.W, p.H)) << p.Name;
    }
}

TEST(ShippedData, MapsAndLandMaskLineUpWithTheProjection)
{
    // Sets the default calibration so the pixels come from the plain projection, whatever an
    // earlier test set.
    SetMapCalibration(TMapCalibration{});
    const QImage mask = LoadMapPicture(QStringLiteral("LandMap4CP"));
    for (const Place& p : kLand)
        EXPECT_FALSE(CanDrawCP(mask, MapPixel(p).X, MapPixel(p).Y)) << p.Name;
    for (const Place& p : kSea)
        EXPECT_TRUE(CanDrawCP(mask, MapPixel(p).X, MapPixel(p).Y)) << p.Name;

    // The corner of every map is open sea; land is drawn exactly where the places are.
    for (const char* name : {"Japan480Light", "Japan480Dark", "Japan480Blue", "Japan1920Light_K", "Japan1920Dark_K"}) {
        const QImage map = LoadMapPicture(QString::fromLatin1(name));
        // The scale comes from the width: 480 gives 1 and 1920 gives 4.
        const int mag = map.width() / 480;
        // The top-left pixel serves as the sea colour. Every inland place must differ from it and
        // every sea place must match it exactly.
        const QRgb sea = map.pixel(0, 0);
        for (const Place& p : kLand)
            EXPECT_NE(map.pixel(MapPixel(p, mag).X, MapPixel(p, mag).Y), sea) << name << " " << p.Name;
        for (const Place& p : kSea)
            EXPECT_EQ(map.pixel(MapPixel(p, mag).X, MapPixel(p, mag).Y), sea) << name << " " << p.Name;
    }
}
