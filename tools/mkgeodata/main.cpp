// mkgeodata: makes the geographic data files under data/ from the licensed reference data.
//
//   mkgeodata [--shared DIR] [--out DIR] [--docs FILE]
//
// DIR defaults: --shared <source>/../shared/data, --out <source>/data. Every output is a pure
// function of the inputs, so running it again reproduces the committed files byte for byte.

#include "core/geo_shapes.h"
#include "core/geodesy.h"
#include "core/globals.h"
#include "source_dir.h"
#include "tools/common/generator_args.h"
#include "tools/mkgeodata/map_render.h"
#include "tools/mkgeodata/monitor_masks.h"
#include "tools/mkgeodata/small_pictures.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <QTextStream>
#include <cstdio>
#include <functional>
#include <optional>

namespace {

// Every failure in this program passes through here, so each message starts with "mkgeodata: " and
// the exit status is 1.
[[noreturn]] void Fail(const QString& message) { gentool::Fail("mkgeodata", message); }

// A failed open ends the program, so a caller either gets the whole file or never returns.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("cannot read %1").arg(path));
    return f.readAll();
}

// Parent directories are made first, so a fresh --out directory works. A short write counts as a
// failure, and the printed byte count is the run's log of each output.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        Fail(QStringLiteral("cannot write %1").arg(path));
    std::printf("wrote %s (%lld bytes)\n", qPrintable(path), static_cast<long long>(bytes.size()));
}

// A null image is treated as a write failure, so a renderer that returns nothing ends the run
// instead of leaving an old picture in place.
void SavePng(const QImage& image, const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (image.isNull() || !image.save(path, "PNG"))
        Fail(QStringLiteral("cannot write %1").arg(path));
    std::printf("wrote %s (%dx%d)\n", qPrintable(path), image.width(), image.height());
}

// The non-empty lines of a CSV file with LF ends, each checked by `valid` (given the fields).
QByteArray CheckedLines(const QString& csvPath, const std::function<bool(const QStringList&)>& valid)
{
    // trimmed() also strips a trailing CR, so CRLF input comes out with LF ends. Surrounding
    // spaces are removed too, and blank lines are dropped.
    const QStringList lines = QString::fromUtf8(ReadAll(csvPath)).split(u'\n');
    QByteArray out;
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        // Fields are split at every comma with no quoting, so a name that contains a comma adds a
        // field and fails the count check. For example, "101,name" gives two fields with a number
        // first and passes IsCodeLine.
        if (!valid(line.split(u',')))
            Fail(QStringLiteral("%1: bad line '%2'").arg(csvPath, line));
        // Each kept line is written back with exactly one LF, so a non-empty output always ends in
        // a newline.
        out += line.toUtf8() + '\n';
    }
    return out;
}

// Only toInt's success flag is used; the parsed value is thrown away.
bool IsNumber(const QString& text)
{
    bool ok = false;
    text.toInt(&ok);
    return ok;
}

// Epicentre tables: "code,name".
bool IsCodeLine(const QStringList& f) { return f.size() == 2 && IsNumber(f[0]); }
// The area list: name, three-digit area code and prefecture-region code.
bool IsAreaLine(const QStringList& f) { return f.size() == 3 && f[1].size() == 3 && IsNumber(f[1]) && IsNumber(f[2]); }

// The mesh: each 0.05-degree cell gets the code of the epicentre region under its centre.
QByteArray EpicenterMesh(const std::vector<TGeoFeature>& regions)
{
    // 600 rows by 700 columns of 0.05 degree span latitudes 20 to 50 and longitudes 120 to 155.
    // The cells are stored row by row, south to north and west to east, at 4 bytes each, which
    // makes 1,680,000 bytes.
    constexpr int rows = 600, cols = 700;
    QByteArray mesh(rows * cols * 4, '\0');
    auto* out = reinterpret_cast<uint8_t*>(mesh.data());
    int empty = 0;
    for (int r = 0; r < rows; ++r) {
        // The 0.025 offset samples each cell at its centre: row 0 is tested at 20.025 and row 599
        // at 49.975.
        const double lat = 20.025 + 0.05 * r;
        // Only the regions whose box spans this latitude are tested along the row.
        std::vector<const TGeoFeature*> band;
        for (const TGeoFeature& f : regions)
            if (lat >= f.Box.MinLat && lat <= f.Box.MaxLat)
                band.push_back(&f);
        for (int c = 0; c < cols; ++c) {
            const double lon = 120.025 + 0.05 * c;
            int code = 0;
            // The first region in input order that contains the point wins, so where regions
            // overlap, their order in the file decides.
            for (const TGeoFeature* f : band)
                if (f->Contains(lon, lat)) {
                    code = f->Id;
                    break;
                }
            // A code that is zero, negative or too large for two bytes is stored as 0 and counted
            // with the points outside every region.
            if (code <= 0 || code > 0xFFFF)
                code = 0, ++empty;
            uint8_t* cell = out + (r * cols + c) * 4;
            // The code is stored low byte first: 300 becomes 0x2C and then 0x01.
            cell[0] = uint8_t(code & 0xFF);
            cell[1] = uint8_t(code >> 8);
            // Bytes 2..3 (catalog code) stay 0: no catalog regions are drawn on the mesh.
        }
    }
    std::printf("mesh: %d of %d cells lie in no region\n", empty, rows * cols);
    return mesh;
}

struct TNamedStyle {
    const char* Name;
    TMapStyle Style;
};

// Light, dark and blue colour schemes: the station dots (blue to red) stay visible on each.
const TNamedStyle kStyles[] = {
    {"Light", {QColor(0xD4, 0xE3, 0xEE), QColor(0xF7, 0xF4, 0xEC), QColor(0x4F, 0x66, 0x7C), QColor(0xBC, 0xB4, 0xA4)}},
    {"Dark", {QColor(0x0E, 0x14, 0x1D), QColor(0x2B, 0x32, 0x3C), QColor(0x8C, 0x9D, 0xB2), QColor(0x4E, 0x58, 0x66)}},
    {"Blue", {QColor(0x17, 0x3F, 0x70), QColor(0xE9, 0xEF, 0xF4), QColor(0x9F, 0xC3, 0xE6), QColor(0xA3, 0xB4, 0xC6)}},
};

// The first of these families that is installed supplies the intensity legend's Japanese unit
// text. If none is installed, the default font's family is used.
QString CjkFamily()
{
    const QStringList families = QFontDatabase::families();
    for (const char* name : {"Noto Sans CJK JP", "Noto Serif CJK JP", "IPAGothic", "VL Gothic"})
        if (families.contains(QString::fromLatin1(name)))
            return QString::fromLatin1(name);
    return QFont().family();
}

// The three maps side by side with a few cities placed by the program's projection.
QImage OverviewPicture(const std::vector<QImage>& maps)
{
    struct City {
        const char* Name;
        const char* Lon;
        const char* Lat;
    };
    // The coordinates are text that goes through Currency::Parse and is dereferenced, so each
    // literal must parse.
    const City cities[] = {{"Sapporo", "141.3544", "43.0621"}, {"Sendai", "140.8719", "38.2682"},
                           {"Tokyo", "139.6917", "35.6894"},  {"Nagoya", "136.9066", "35.1815"},
                           {"Osaka", "135.5023", "34.6937"},  {"Fukuoka", "130.4017", "33.5902"},
                           {"Naha", "127.6809", "26.2124"}};
    // The picture is 3 × 480 + 4 × 12 = 1488 pixels wide and 485 + 24 + 18 = 527 high. That gives
    // a 12-pixel gap around and between the maps, plus an 18-pixel title band.
    const int gap = 12, w = 480, h = 485;
    QImage out(3 * w + 4 * gap, h + 2 * gap + 18, QImage::Format_RGB32);
    out.fill(QColor(0xF0, 0xF0, 0xF0));
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    p.setFont(font);
    for (int i = 0; i < 3; ++i) {
        // Map i starts at x0 = 12 + i × 492, that is at 12, 504 and 996, and every map starts at y
        // 30, below the title band.
        const int x0 = gap + i * (w + gap), y0 = gap + 18;
        p.setPen(Qt::black);
        // maps must hold at least three images in kStyles order, because each title is taken from
        // kStyles[i].
        p.drawText(QRect(x0, gap - 2, w, 16), Qt::AlignLeft, QStringLiteral("Japan480%1").arg(QString::fromLatin1(kStyles[i].Name)));
        p.drawImage(x0, y0, maps[i]);
        for (const City& c : cities) {
            // The city is projected at magnification 1 into 480 × 485, the size of the saved main
            // maps, and shifted by 0.5 like ProjectFeatures, so each dot lands on the pixel the
            // projection gives for that city.
            const TPos px = LatLon2MapCord(1, TPos{w, h}, *Currency::Parse(QString::fromLatin1(c.Lon)),
                                           *Currency::Parse(QString::fromLatin1(c.Lat)));
            const QPointF at(x0 + px.X + 0.5, y0 + px.Y + 0.5);
            p.setPen(QPen(Qt::white, 1.5));
            p.setBrush(QColor(0xD0, 0x20, 0x20));
            p.drawEllipse(at, 3.5, 3.5);
            // Dark text on a light halo reads on every scheme.
            QPainterPath label;
            label.addText(at + QPointF(6, 4), font, QString::fromLatin1(c.Name));
            p.strokePath(label, QPen(QColor(255, 255, 255, 220), 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.fillPath(label, Qt::black);
        }
    }
    p.end();
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    // This must run before the QGuiApplication is built, because the platform plugin is chosen
    // when the application starts.
    gentool::DrawOffscreenUnlessSet();
    QGuiApplication app(argc, argv);
    // arguments() begins with the program's name, hence mid(1).
    gentool::TGeneratorArgs args("mkgeodata", app.arguments().mid(1));
    const QString source = QString::fromUtf8(SeismoraSourceDir());
    const QString shared = args.Option(QStringLiteral("--shared"), source + QStringLiteral("/../shared/data"));
    const QString out = args.Option(QStringLiteral("--out"), source + QStringLiteral("/data"));
    // An empty --docs value means the overview picture is not made.
    const QString docs = args.Option(QStringLiteral("--docs"), QString());
    // This must come after every Option call. Each call removes its name and value, so anything
    // left over is unknown or misplaced.
    args.CheckAllTaken(QStringLiteral("usage: mkgeodata [--shared DIR] [--out DIR] [--docs FILE]"));

    // Text tables.
    WriteAll(out + QStringLiteral("/AreaCode.txt"), CheckedLines(shared + QStringLiteral("/jma-codes/derived/eew-area-list.csv"), IsAreaLine));
    // EpiCenter2.dat comes from the plain epicentre list and EpiCenter1.dat from the detailed one,
    // each keeping only "code,name" lines.
    WriteAll(out + QStringLiteral("/EpiCenter2.dat"), CheckedLines(shared + QStringLiteral("/jma-codes/AreaEpicenter.csv"), IsCodeLine));
    WriteAll(out + QStringLiteral("/EpiCenter1.dat"), CheckedLines(shared + QStringLiteral("/jma-codes/AreaEpicenterDetail.csv"), IsCodeLine));

    // Epicentre mesh.
    QString error;
    // The regions are keyed by their "id" property. An empty result ends the run with the loader's
    // error text.
    const auto regions = LoadGeoFeatures(shared + QStringLiteral("/map/epicentre-regions.ep.json"), QStringLiteral("id"), &error);
    if (regions.empty())
        Fail(error);
    WriteAll(out + QStringLiteral("/EpicenterMesh.dat"), EpicenterMesh(regions));

    // Maps at the default calibration.
    const TMapCalibration cal;
    // The main maps take their centre and zoom from this default calibration, so changing it moves
    // every 480-pixel map.
    SetMapCalibration(cal);
    const auto prefs = LoadGeoFeatures(shared + QStringLiteral("/map/AreaInformationPrefectureEarthquake_GIS_20190125_01.geojson"),
                                       QStringLiteral("code"), &error);
    if (prefs.empty())
        Fail(error);
    const auto detailed = LoadGeoFeatures(shared + QStringLiteral("/map/prefectures-detailed.json"), QStringLiteral("pref"), &error);
    if (detailed.empty())
        Fail(error);
    const QString maps = out + QStringLiteral("/maps/");
    // The saved 480 × 485 maps, the land mask and the overview picture all share this projection.
    TMapProjection x1{cal.X_Center.ToDouble(), cal.Y_Center.ToDouble(), cal.Zoom, 1, TPos{480, 485}};
    const QPainterPath land1 = ProjectFeatures(prefs, x1);
    std::vector<QImage> mainMaps;
    // The images are kept in kStyles order because OverviewPicture indexes them that way.
    for (const TNamedStyle& s : kStyles) {
        mainMaps.push_back(RenderMap(land1, x1, s.Style));
        SavePng(mainMaps.back(), maps + QStringLiteral("Japan480%1.png").arg(QString::fromLatin1(s.Name)));
    }
    // The land mask uses the same projected path as the main maps, so mask and map match pixel for
    // pixel.
    SavePng(RenderLandMask(land1, x1), maps + QStringLiteral("LandMap4CP.png"));

    // The 1920 × 1940 maps use x1 at four times the magnification and size, drawn from the
    // detailed prefecture outlines.
    TMapProjection x4 = x1;
    x4.Mag = 4;
    x4.Size = TPos{1920, 1940};
    const QPainterPath land4 = ProjectFeatures(detailed, x4);
    // Only the first two styles, Light and Dark, get a large map, drawn with wider lines than
    // their defaults.
    for (int i = 0; i < 2; ++i) {
        TMapStyle style = kStyles[i].Style;
        style.CoastWidth = 1.4;
        style.BorderWidth = 1.1;
        SavePng(RenderMap(land4, x4, style), maps + QStringLiteral("Japan1920%1_K.png").arg(QString::fromLatin1(kStyles[i].Name)));
    }

    // The small map of the report history and diagnosis windows.
    const TMapProjection small{135.6, 35.6, 15.3125, 1, TPos{300, 303}};
    // The small map is drawn in the Light style from the plain prefecture outlines, not the
    // detailed ones used for the large maps.
    SavePng(RenderMap(ProjectFeatures(prefs, small), small, kStyles[0].Style), maps + QStringLiteral("Japan300.png"));

    // The animation's map masks, in the monitor picture's projection.
    TMonitorProjection monitor;
    // The run ends if the station table cannot be read, lacks the lon, lat, x and y columns, or
    // has too few stations on the picture.
    if (!FitMonitorProjection(shared + QStringLiteral("/stations/stations-derived.csv"), monitor, &error))
        Fail(error);
    std::printf("monitor picture: x = %.4f + %.4f lon, y = %.4f + %.4f lat (%d stations, rms %.2f px); "
                "inset of %d stations shifted by (%.2f, %.2f)\n",
                monitor.X0, monitor.XPerLon, monitor.Y0, monitor.YPerLat, monitor.Stations, monitor.RmsPixels,
                monitor.InsetStations, monitor.InsetDX, monitor.InsetDY);
    // The masks are drawn from the detailed outlines through the fitted linear projection, not the
    // map projection used above.
    const TMonitorMasks masks = RenderMonitorMasks(detailed, monitor);
    SavePng(masks.Land, maps + QStringLiteral("MapJapan.png"));
    SavePng(masks.Borders, maps + QStringLiteral("Kenkyou.png"));
    SavePng(masks.Frame, maps + QStringLiteral("MapFrame.png"));

    // Legends and marks.
    const QString cjk = CjkFamily();
    // Groups 0 to 3 are acceleration, intensity, velocity and displacement. Each group gets a
    // vertical ScaleTate and a horizontal ScaleYoko picture, eight in all.
    for (int g = 0; g < 4; ++g) {
        SavePng(RenderScaleLegend(g, true, cjk), maps + QStringLiteral("ScaleTate_%1.png").arg(g));
        SavePng(RenderScaleLegend(g, false, cjk), maps + QStringLiteral("ScaleYoko_%1.png").arg(g));
    }
    SavePng(RenderEpicenterMark(), maps + QStringLiteral("Epicenter.png"));
    SavePng(RenderPlayIcon(), maps + QStringLiteral("PlayRed16.png"));

    // mainMaps was filled above in kStyles order, which is the order OverviewPicture expects.
    if (!docs.isEmpty())
        SavePng(OverviewPicture(mainMaps), docs);
    return 0;
}
