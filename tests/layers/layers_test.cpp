// The layer check over small trees: what it must refuse and what it must let through.

#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace testsupport;

namespace {

struct TCase {
    const char* file;
    const char* text;
    bool refused;
};

// Runs the check over a tree holding one file; a fake QtWidgets folder holds QLabel.
QProcess* RunOver(QTemporaryDir& dir, const TCase& c, QByteArray& err)
{
    const QString path = dir.filePath(QString::fromLatin1(c.file));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.text);
    f.close();
    QDir().mkpath(dir.filePath("qt/QtWidgets"));
    QFile label(dir.filePath("qt/QtWidgets/QLabel"));
    EXPECT_TRUE(label.open(QIODevice::WriteOnly));
    label.close();
    auto* p = new QProcess;
    p->start(BinDir() + "/check_layers", {dir.filePath("tree"), dir.filePath("qt/QtWidgets")});
    EXPECT_TRUE(p->waitForFinished(30000));
    err = p->readAllStandardError();
    return p;
}

} // namespace

TEST(Layers, RefusesUpwardIncludesAndWidgetsInEngines)
{
    const TCase cases[] = {
        {"tree/core/a.h", "#include \"core/b.h\"\n#include <QString>\n", false},
        {"tree/warning/a.cpp", "#include \"monitor/x.h\"\n#include \"settings/settings.h\"\n", false},
        {"tree/display/widgets/f.cpp", "#include <QLabel>\n#include \"display/x.h\"\n", false},
        {"tree/app/m.cpp", "#include <QLabel>\n#include \"display/widgets/f.h\"\n", false},
        {"tree/cli/c.cpp", "#include \"addons/x.h\"\n", false},
        {"tree/standins/s.cpp", "#include \"app/anything.h\"\n", false},
        {"tree/core/a.cpp", "#include \"app/settings.h\"\n", true},
        {"tree/warning/e.cpp", "  #  include \"display/x.h\"\n", true},
        {"tree/monitor/m.h", "#include <QLabel>\n", true},
        {"tree/analysis/d.cpp", "#include <QtWidgets/QLabel>\n", true},
        {"tree/display/s.cpp", "#include \"display/widgets/f.h\"\n", true},
        {"tree/loopetta/l.cpp", "#include \"app/main_form.h\"\n", true},
        {"tree/app/m.cpp", "#include \"locapin/x.h\"\n", true},
    };
    for (const TCase& c : cases) {
        QTemporaryDir dir;
        QByteArray err;
        std::unique_ptr<QProcess> p(RunOver(dir, c, err));
        EXPECT_EQ(p->exitCode(), c.refused ? 1 : 0) << c.file << ": " << c.text << err.constData();
        if (c.refused) {
            EXPECT_TRUE(err.contains(QByteArray(c.file).mid(5) + ":")) << err.constData();
        }
    }
}

TEST(Layers, TheProjectItselfPasses)
{
    QProcess p;
    p.start(BinDir() + "/check_layers", {SourceDir()});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
}

namespace {

// Runs the check over a tree of several files; returns its exit code, its errors in `err`.
int RunOverTree(const std::vector<std::pair<const char*, const char*>>& files, QByteArray& err)
{
    QTemporaryDir dir;
    for (const auto& [name, text] : files) {
        const QString path = dir.filePath(QStringLiteral("tree/") + QString::fromLatin1(name));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QProcess p;
    p.start(BinDir() + "/check_layers", {dir.filePath("tree")});
    EXPECT_TRUE(p.waitForFinished(30000));
    err = p.readAllStandardError();
    return p.exitCode();
}

} // namespace

TEST(Layers, RefusesIncludeCircles)
{
    QByteArray err;
    // A header and its source are one unit: the event's source including the controller,
    // whose header includes the event's, is a circle even though no header includes itself.
    EXPECT_EQ(RunOverTree({{"warning/eq.h", "#include \"warning/view.h\"\n"},
                           {"warning/eq.cpp", "#include \"warning/eq.h\"\n#include \"warning/eq_ctrl.h\"\n"},
                           {"warning/eq_ctrl.h", "#include \"warning/eq.h\"\n"},
                           {"warning/view.h", ""}},
                          err),
              1);
    EXPECT_TRUE(err.contains("warning/eq.cpp:2: include circle: warning/eq -> warning/eq_ctrl -> warning/eq"))
        << err.constData();

    // Three units around, one written beside the including file.
    EXPECT_EQ(RunOverTree({{"core/a.h", "#include \"core/b.h\"\n"},
                           {"core/b.cpp", "#include \"c.h\"\n"},
                           {"core/b.h", ""},
                           {"core/c.h", "#include \"core/a.h\"\n"}},
                          err),
              1);
    EXPECT_TRUE(err.contains("include circle: core/a -> core/b -> core/c -> core/a")) << err.constData();
    EXPECT_EQ(err.count("include circle"), 1) << err.constData();

    // The same files with the circle broken by an interface of its own.
    EXPECT_EQ(RunOverTree({{"warning/eq.h", "#include \"warning/eq_host.h\"\n"},
                           {"warning/eq.cpp", "#include \"warning/eq.h\"\n"},
                           {"warning/eq_host.h", ""},
                           {"warning/eq_ctrl.h", "#include \"warning/eq.h\"\n#include \"warning/eq_host.h\"\n"},
                           {"warning/eq_ctrl.cpp", "#include \"warning/eq_ctrl.h\"\n"}},
                          err),
              0)
        << err.constData();
}
