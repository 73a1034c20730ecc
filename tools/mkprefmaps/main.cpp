// mkprefmaps: makes the prefecture-map folder data/PrefMaps from the detailed prefecture
// polygons and the shipped station list.
//
//   mkprefmaps [--shared DIR] [--out DIR]
//
// One sub-folder per map (the 47 prefectures, Hokkaido's four regions, the Tokyo islands and
// the Kagoshima islands), each with a PNG of the area and a PrefMap.ini whose projection
// values frame the area's stations; "PrefMaps.idx" lists them. Output is a pure function of
// the inputs.

#include "core/geo_shapes.h"
#include "core/geodesy.h"
#include "core/globals.h"
#include "monitor/station_list.h"
#include "source_dir.h"
#include "tools/common/generator_args.h"
#include "tools/mkgeodata/map_render.h"
#include "views/pref_map.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Marked noreturn, so callers carry on without a return after it.
[[noreturn]] void Fail(const QString& message) { gentool::Fail("mkprefmaps", message); }

// Truncates the file, and fails the run unless every byte was written.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        Fail(QStringLiteral("cannot write %1").arg(path));
}

// One map. Folder names both the output sub-folder and its PNG, Kanji goes into PrefMaps.idx, and
// Name and Code go into PrefMap.ini.
struct TArea {
    const char* Folder;
    const char16_t* Kanji; // shown in the selector
    int Code;              // station prefecture-region code (1: the four Hokkaido regions)
    const char16_t* Name;  // the prefecture name before "/" in station names
};

// In selector order; line 16 (Tokyo) is the default selection.
const TArea kAreas[] = {
    {"Hokkaido", u"北海道", 1, u"北海道"},          {"HokkaidoCentral", u"北海道中部", 10, u"北海道"},
    {"HokkaidoSouth", u"北海道南部", 11, u"北海道"}, {"HokkaidoNorth", u"北海道北部", 12, u"北海道"},
    {"HokkaidoEast", u"北海道東部", 13, u"北海道"},  {"Aomori", u"青森県", 20, u"青森県"},
    {"Iwate", u"岩手県", 21, u"岩手県"},             {"Miyagi", u"宮城県", 22, u"宮城県"},
    {"Akita", u"秋田県", 23, u"秋田県"},             {"Yamagata", u"山形県", 24, u"山形県"},
    {"Fukushima", u"福島県", 25, u"福島県"},         {"Ibaraki", u"茨城県", 30, u"茨城県"},
    {"Tochigi", u"栃木県", 31, u"栃木県"},           {"Gunma", u"群馬県", 32, u"群馬県"},
    {"Saitama", u"埼玉県", 33, u"埼玉県"},           {"Chiba", u"千葉県", 34, u"千葉県"},
    {"Tokyo", u"東京都", 35, u"東京都"},             {"Kanagawa", u"神奈川県", 36, u"神奈川県"},
    {"Niigata", u"新潟県", 37, u"新潟県"},           {"Toyama", u"富山県", 38, u"富山県"},
    {"Ishikawa", u"石川県", 39, u"石川県"},          {"Fukui", u"福井県", 40, u"福井県"},
    {"Yamanashi", u"山梨県", 41, u"山梨県"},         {"Nagano", u"長野県", 42, u"長野県"},
    {"Gifu", u"岐阜県", 43, u"岐阜県"},              {"Shizuoka", u"静岡県", 44, u"静岡県"},
    {"Aichi", u"愛知県", 45, u"愛知県"},             {"Mie", u"三重県", 46, u"三重県"},
    {"Shiga", u"滋賀県", 50, u"滋賀県"},             {"Kyoto", u"京都府", 51, u"京都府"},
    {"Osaka", u"大阪府", 52, u"大阪府"},             {"Hyogo", u"兵庫県", 53, u"兵庫県"},
    {"Nara", u"奈良県", 54, u"奈良県"},              {"Wakayama", u"和歌山県", 55, u"和歌山県"},
    {"Tottori", u"鳥取県", 56, u"鳥取県"},           {"Shimane", u"島根県", 57, u"島根県"},
    {"Okayama", u"岡山県", 58, u"岡山県"},           {"Hiroshima", u"広島県", 59, u"広島県"},
    {"Tokushima", u"徳島県", 60, u"徳島県"},         {"Kagawa", u"香川県", 61, u"香川県"},
    {"Ehime", u"愛媛県", 62, u"愛媛県"},             {"Kochi", u"高知県", 63, u"高知県"},
    {"Yamaguchi", u"山口県", 70, u"山口県"},         {"Fukuoka", u"福岡県", 71, u"福岡県"},
    {"Saga", u"佐賀県", 72, u"佐賀県"},              {"Nagasaki", u"長崎県", 73, u"長崎県"},
    {"Kumamoto", u"熊本県", 74, u"熊本県"},          {"Oita", u"大分県", 75, u"大分県"},
    {"Miyazaki", u"宮崎県", 76, u"宮崎県"},          {"Kagoshima", u"鹿児島県", 77, u"鹿児島県"},
    {"Kagoshima2", u"鹿児島県 (島嶼部)", 77, u"鹿児島県"}, {"Okinawa", u"沖縄県", 80, u"沖縄県"},
    {"TokyoIslands", u"東京都 (島嶼部)", 91, u"東京都"},
};

// kMaxSide less twice kPad, 408 pixels, is the room that the stations' span must fit into.
constexpr int kMaxSide = 480; // pixels of the longer side
constexpr int kPad = 36;      // pixels around the stations (room for labels)

// The stations the map shows (the same rule as the window's).
std::vector<const TKyoshinRec*> AreaStations(const TKyoshinList& stations, const TArea& a)
{
    std::vector<const TKyoshinRec*> out;
    // Kagoshima and Kagoshima2 share code 77, so only the folder name tells the islands map apart.
    const bool islands = QString::fromLatin1(a.Folder).contains(QStringLiteral("Kagoshima2"));
    for (const TKyoshinRec& r : stations) {
        // A station is kept when its prefecture-region code equals the area's code. For code 1 it
        // is kept when its code lies in 10..13. The Tokyo and Kagoshima areas then trim by
        // latitude.
        if (!(r.PrefCode == a.Code || (a.Code == 1 && r.PrefCode >= 10 && r.PrefCode <= 13)))
            continue;
        const double lat = r.LonLat.Lat.ToDouble();
        // The Tokyo map drops stations south of 35.42 degrees; code 91 has its own entry.
        if (a.Code == 35 && lat < 35.42)
            continue;
        // Kagoshima keeps latitudes at or above 30.94 and Kagoshima2 those at or below, so a
        // station at exactly 30.94 is on both maps.
        if (a.Code == 77 && (islands ? lat > 30.94 : lat < 30.94))
            continue;
        out.push_back(&r);
    }
    return out;
}

// The projection is rounded to the four decimals written to PrefMap.ini, so the picture is
// rendered with exactly the values a reader of that file gets.
double Round4(double v) { return std::round(v * 10000.0) / 10000.0; }

// The Mercator ordinate of the program's projection.
double MercatorY(double latDeg) { return std::asinh(std::tan(latDeg * 0.0174532925)); }

} // namespace

int main(int argc, char** argv)
{
    gentool::DrawOffscreenUnlessSet();
    QGuiApplication app(argc, argv);
    gentool::TGeneratorArgs args("mkprefmaps", app.arguments().mid(1));
    const QString source = QString::fromUtf8(SeismoraSourceDir());
    const QString shared = args.Option(QStringLiteral("--shared"), source + QStringLiteral("/../shared/data"));
    const QString out = args.Option(QStringLiteral("--out"), source + QStringLiteral("/data/PrefMaps"));
    args.CheckAllTaken(QStringLiteral("usage: mkprefmaps [--shared DIR] [--out DIR]"));

    QFile stationFile(source + QStringLiteral("/data/Kansokuten.dat"));
    if (!stationFile.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("cannot read the station list"));
    // The station list is always read from the source tree, whatever --shared or --out say.
    const TKansokutenParse parsed = ParseKansokuten(stationFile.readAll(), TPos{480, 485});
    if (!parsed.HeaderOk)
        Fail(QStringLiteral("the station list cannot be read"));
    QString error;
    const auto shapes = LoadGeoFeatures(shared + QStringLiteral("/map/prefectures-detailed.json"), QStringLiteral("pref"), &error);
    if (shapes.empty())
        Fail(error);

    // The map colours of the main display's light map.
    const TMapStyle style{QColor(0xD4, 0xE3, 0xEE), QColor(0xF7, 0xF4, 0xEC), QColor(0x4F, 0x66, 0x7C), QColor(0xBC, 0xB4, 0xA4), 1.2, 1.0};
    // Output folders are created as needed, and files of the same names are replaced.
    QDir().mkpath(out);
    QByteArray index;
    for (const TArea& a : kAreas) {
        const auto stations = AreaStations(parsed.Stations, a);
        // An area without stations stops the run. PrefMaps.idx is written only after the loop, so
        // in that case it is not written.
        if (stations.empty())
            Fail(QStringLiteral("no stations for %1").arg(QString::fromLatin1(a.Folder)));
        double minLon = 1e9, maxLon = -1e9, minLat = 1e9, maxLat = -1e9;
        // The bounding box of the area's stations, not of its polygons, frames the map.
        for (const TKyoshinRec* r : stations) {
            minLon = std::min(minLon, r->LonLat.Lng.ToDouble());
            maxLon = std::max(maxLon, r->LonLat.Lng.ToDouble());
            minLat = std::min(minLat, r->LonLat.Lat.ToDouble());
            maxLat = std::max(maxLat, r->LonLat.Lat.ToDouble());
        }
        // The floors on the spans keep a single station, or a row of stations, from giving a zero
        // span and an infinite zoom.
        const double lonSpan = std::max(maxLon - minLon, 0.2);
        const double mercSpan = std::max(MercatorY(maxLat) - MercatorY(minLat), 0.004);
        // The smaller of the two ratios fits both spans into 408 pixels. For example, a longitude
        // span of 1.0 and a Mercator span of 0.02 give ratios of about 575.05 and 500.69. The zoom
        // is then 500.6913, and the picture is 428 x 480: 356 + 72 wide and 408 + 72 high.
        const double zoom = Round4(std::min((kMaxSide - 2 * kPad) / (lonSpan * 0.709505), (kMaxSide - 2 * kPad) / (mercSpan * 40.743664)));
        // Width and height never fall below 240 and 200 pixels, even when the zoom gives the
        // stations a smaller span.
        const int width = std::max(240, int(std::ceil(lonSpan * zoom * 0.709505)) + 2 * kPad);
        const int height = std::max(200, int(std::ceil(mercSpan * zoom * 40.743664)) + 2 * kPad);
        const double centerLon = Round4((minLon + maxLon) / 2);
        // The latitude whose Mercator ordinate is midway.
        const double centerLat = Round4(std::atan(std::sinh((MercatorY(minLat) + MercatorY(maxLat)) / 2)) / 0.0174532925);

        const TMapProjection proj{centerLon, centerLat, zoom, 1, TPos{width, height}};
        const QImage picture = RenderMap(ProjectFeatures(shapes, proj), proj, style);
        const QString folder = out + u'/' + QString::fromLatin1(a.Folder);
        QDir().mkpath(folder);
        const QString png = QString::fromLatin1(a.Folder) + QStringLiteral(".png");
        if (!picture.save(folder + u'/' + png, "PNG"))
            Fail(QStringLiteral("cannot write %1").arg(png));
        // The ini takes Name, not Kanji, so the four Hokkaido regions all carry 北海道 and differ
        // only by Code. Its lines end in CRLF.
        const QString ini = QStringLiteral("[PrefMap]\r\nName=%1\r\nCode=%2\r\nMapCenterX=%3\r\nMapCenterY=%4\r\nMapZoom=%5\r\nMap=%6\r\n")
                                .arg(QString::fromUtf16(a.Name)).arg(a.Code)
                                .arg(QString::number(centerLon, 'f', 4), QString::number(centerLat, 'f', 4), QString::number(zoom, 'f', 4), png);
        WriteAll(folder + QStringLiteral("/PrefMap.ini"), ini.toUtf8());
        // Index lines follow kAreas order as Folder,Kanji with CRLF, and the whole index is
        // written once, after every map.
        index += QString::fromLatin1(a.Folder).toUtf8() + ',' + QString::fromUtf16(a.Kanji).toUtf8() + "\r\n";
        std::printf("%s: %d stations, %dx%d, zoom %.4f\n", a.Folder, int(stations.size()), width, height, zoom);
    }
    WriteAll(out + QStringLiteral("/PrefMaps.idx"), index);
    return 0;
}
