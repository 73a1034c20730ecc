// check_layers: refuses an include that goes up the layers of the source tree, or a widget
// header in an engine folder. Run by the build (target layer_check) over the whole tree, so a
// wrong include fails the build; prints each offending line as "file:line: reason".
//
//   check_layers SOURCE_DIR [QT_WIDGETS_INCLUDE_DIR...]
//
// The layers, from the bottom (a folder includes only its own and lower folders):
//   core < platform < settings < monitor < warning < alert < analysis < display < views
//        < addons < app
// The programs beside app (cli, loopetta, locapin) include anything below app, never app.
// Engine folders (all but app and the programs) hold no widgets outside their widgets/
// subfolder: no Qt Widgets header and no project header under a widgets/ folder.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <optional>

namespace {

const QStringList kLayers = {
    QStringLiteral("core"),     QStringLiteral("platform"), QStringLiteral("settings"), QStringLiteral("monitor"),
    QStringLiteral("warning"),  QStringLiteral("alert"),    QStringLiteral("analysis"), QStringLiteral("display"),
    QStringLiteral("views"),    QStringLiteral("addons"),   QStringLiteral("app"),
};
const QStringList kPrograms = {QStringLiteral("cli"), QStringLiteral("loopetta"), QStringLiteral("locapin")};

std::optional<int> LayerOf(const QString& folder)
{
    const int i = int(kLayers.indexOf(folder));
    if (i >= 0)
        return i;
    if (kPrograms.contains(folder))
        return int(kLayers.indexOf(QStringLiteral("app")));  // beside app, not above it
    return std::nullopt;
}

bool IsEngineFolder(const QString& folder) { return kLayers.indexOf(folder) >= 0 && folder != QLatin1String("app"); }

struct TChecker {
    QString root;
    QStringList widgetDirs;  // Qt's QtWidgets include folders
    int faults = 0;

    bool IsQtWidgetsHeader(const QString& name) const
    {
        if (name == QLatin1String("QtWidgets") || name.startsWith(QLatin1String("QtWidgets/")))
            return true;
        if (name.contains(QLatin1Char('/')) || !name.startsWith(QLatin1Char('Q')))
            return false;
        for (const QString& dir : widgetDirs)
            if (QFileInfo::exists(dir + QLatin1Char('/') + name))
                return true;
        return false;
    }

    void Report(const QString& file, int line, const QString& why)
    {
        ++faults;
        std::fprintf(stderr, "%s:%d: %s\n", qPrintable(file), line, qPrintable(why));
    }

    void CheckFile(const QString& relPath)
    {
        const QString folder = relPath.section(QLatin1Char('/'), 0, 0);
        const std::optional<int> own = LayerOf(folder);
        if (!own)
            return;
        const bool engine = IsEngineFolder(folder) && !relPath.contains(QLatin1String("/widgets/"));
        const bool program = kPrograms.contains(folder);
        QFile f(root + QLatin1Char('/') + relPath);
        if (!f.open(QIODevice::ReadOnly)) {
            Report(relPath, 0, QStringLiteral("cannot be read"));
            return;
        }
        static const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])"));
        QTextStream in(&f);
        int lineNo = 0;
        while (!in.atEnd()) {
            const QString line = in.readLine();
            ++lineNo;
            const QRegularExpressionMatch m = include.match(line);
            if (!m.hasMatch())
                continue;
            const QString name = m.captured(2);
            if (m.captured(1) == QLatin1String("<")) {
                if (engine && IsQtWidgetsHeader(name))
                    Report(relPath, lineNo, QStringLiteral("widget header <%1> in an engine folder").arg(name));
                continue;
            }
            const QString target = name.section(QLatin1Char('/'), 0, 0);
            const std::optional<int> theirs = LayerOf(target);
            if (!theirs || target == folder) {
                if (engine && name.contains(QLatin1String("/widgets/")))
                    Report(relPath, lineNo, QStringLiteral("widget header \"%1\" in an engine folder").arg(name));
                continue;
            }
            if (*theirs > *own || (program && target == QLatin1String("app")) || kPrograms.contains(target))
                Report(relPath, lineNo, QStringLiteral("\"%1\" is not below %2/").arg(name, folder));
            else if (engine && name.contains(QLatin1String("/widgets/")))
                Report(relPath, lineNo, QStringLiteral("widget header \"%1\" in an engine folder").arg(name));
        }
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: check_layers SOURCE_DIR [QT_WIDGETS_INCLUDE_DIR...]\n");
        return 2;
    }
    TChecker checker;
    checker.root = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    for (int i = 2; i < argc; ++i) {
        const QString dir = QString::fromLocal8Bit(argv[i]);
        if (dir.endsWith(QLatin1String("QtWidgets")))
            checker.widgetDirs << dir;
    }
    if (!QFileInfo(checker.root).isDir()) {
        std::fprintf(stderr, "check_layers: %s is not a folder\n", argv[1]);
        return 2;
    }
    int files = 0;
    const QStringList folders = kLayers + kPrograms;
    for (const QString& folder : folders) {
        QDirIterator it(checker.root + QLatin1Char('/') + folder, {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            checker.CheckFile(QDir(checker.root).relativeFilePath(it.next()));
            ++files;
        }
    }
    if (checker.faults > 0) {
        std::fprintf(stderr, "check_layers: %d include(s) against the layers in %d files\n", checker.faults, files);
        return 1;
    }
    return 0;
}
