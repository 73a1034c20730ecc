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
// Nor may files include each other in a circle: a header and its source ("eq.h", "eq.cpp")
// count as one unit, and a unit that reaches itself through the includes of other units is
// refused (break the circle with an interface or a callback in a header of its own).
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

#include <map>
#include <set>

#include <cstdio>
#include <algorithm>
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

// A header and its source are one unit: the path without its extension.
QString UnitOf(const QString& relPath) { return relPath.left(relPath.lastIndexOf(QLatin1Char('.'))); }

struct TIncludeSite {
    QString file;
    int line = 0;
};

struct TChecker {
    QString root;
    QStringList widgetDirs;  // Qt's QtWidgets include folders
    int faults = 0;
    // unit -> the units it includes, with the first line that does
    std::map<QString, std::map<QString, TIncludeSite>> units;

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
        const QString unit = UnitOf(relPath);
        units[unit];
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
            NoteUnitInclude(unit, relPath, lineNo, name);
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

    // A project header (named from the root, or beside the including file) becomes an edge
    // between two units.
    void NoteUnitInclude(const QString& unit, const QString& relPath, int lineNo, const QString& name)
    {
        QString path = QDir::cleanPath(name);
        if (!QFileInfo::exists(root + QLatin1Char('/') + path)) {
            path = QDir::cleanPath(QFileInfo(relPath).path() + QLatin1Char('/') + name);
            if (path.startsWith(QLatin1String("../")) || !QFileInfo::exists(root + QLatin1Char('/') + path))
                return;
        }
        const QString to = UnitOf(path);
        if (to != unit)
            units[unit].try_emplace(to, TIncludeSite{relPath, lineNo});
    }

    // Every circle among the units (each strongly connected group of more than one unit is
    // reported once, with one circle through it).
    void CheckCircles()
    {
        std::map<QString, int> index, low;
        std::vector<QString> stack;
        std::set<QString> onStack;
        int next = 0;
        std::vector<std::vector<QString>> groups;
        // Tarjan's algorithm with an explicit stack of (unit, next neighbour).
        for (const auto& [start, _] : units) {
            if (index.count(start))
                continue;
            std::vector<std::pair<QString, std::map<QString, TIncludeSite>::const_iterator>> work;
            auto enter = [&](const QString& u) {
                index[u] = low[u] = next++;
                stack.push_back(u);
                onStack.insert(u);
                work.emplace_back(u, units[u].cbegin());
            };
            enter(start);
            while (!work.empty()) {
                auto& [u, it] = work.back();
                if (it != units[u].cend()) {
                    const QString v = it->first;
                    ++it;
                    if (!index.count(v)) {
                        enter(v);
                    } else if (onStack.count(v)) {
                        low[u] = std::min(low[u], index[v]);
                    }
                    continue;
                }
                const QString done = u;
                work.pop_back();
                if (!work.empty())
                    low[work.back().first] = std::min(low[work.back().first], low[done]);
                if (low[done] == index[done]) {
                    std::vector<QString> group;
                    QString w;
                    do {
                        w = stack.back();
                        stack.pop_back();
                        onStack.erase(w);
                        group.push_back(w);
                    } while (w != done);
                    if (group.size() > 1)
                        groups.push_back(group);
                }
            }
        }
        for (auto& group : groups) {
            std::sort(group.begin(), group.end());
            ReportCircle(group);
        }
    }

    // The shortest circle from the group's first unit back to itself, named at the include
    // that leaves that unit.
    void ReportCircle(const std::vector<QString>& group)
    {
        const std::set<QString> members(group.begin(), group.end());
        const QString first = group.front();
        std::map<QString, QString> cameFrom;
        std::vector<QString> queue{first};
        for (size_t i = 0; i < queue.size() && !cameFrom.count(first); ++i)
            for (const auto& [v, _] : units[queue[i]])
                if (members.count(v) && !cameFrom.count(v)) {
                    cameFrom[v] = queue[i];
                    queue.push_back(v);
                }
        QStringList path{first};
        for (QString at = cameFrom[first]; at != first; at = cameFrom[at])
            path.prepend(at);
        path.prepend(first);
        const TIncludeSite& site = units[first][path.at(1)];
        Report(site.file, site.line, QStringLiteral("include circle: %1").arg(path.join(QStringLiteral(" -> "))));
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
    checker.CheckCircles();
    if (checker.faults > 0) {
        std::fprintf(stderr, "check_layers: %d include(s) against the layers or in a circle in %d files\n", checker.faults, files);
        return 1;
    }
    return 0;
}
