// The installed program: cmake --install into a temporary prefix and the Debian package made
// by CPack, unpacked into a temporary root (no container: dpkg-deb only).

#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The build folder: the one holding the program folder (bin/) the suite is run against.
QString BuildDir()
{
    // The parent of the program folder: for a BinDir of "/b/bin", QFileInfo's absolutePath gives
    // "/b". Both tests run cmake --install and cpack against that folder.
    return QFileInfo(testsupport::BinDir()).absolutePath();
}

// Status holds the exit code only after a normal exit. It stays -1 after a crash, a timeout or a
// program that never finished, so a check for 0 cannot pass by accident.
struct TRun {
    int Status = -1;
    QByteArray Out;
    QByteArray Err;
};

// Runs one program to its end and collects both output streams. The default wait of 300000 ms is
// five minutes. An empty folder keeps the test's own working folder.
TRun RunProgram(const QString& program, const QStringList& args, const QString& folder = QString(), int timeoutMs = 300000)
{
    QProcess p;
    if (!folder.isEmpty())
        p.setWorkingDirectory(folder);
    p.start(program, args);
    TRun r;
    // A program that fails to start also lands in this branch, because waitForFinished returns
    // false for it; Status then stays -1.
    if (!p.waitForFinished(timeoutMs)) {
        // Kills the child and waits again so that no child outlives the QProcess. Only then is the
        // result returned.
        p.kill();
        p.waitForFinished();
        r.Err = "timed out";
        return r;
    }
    r.Status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // The streams are read only after the child has ended. QProcess buffers them meanwhile, so a
    // long output does not block the child.
    r.Out = p.readAllStandardOutput();
    r.Err = p.readAllStandardError();
    return r;
}

// seismora-cli place at a root: the area of Tokyo's 23 wards, found from the installed data.
void ExpectPlaceWorks(const QString& cli)
{
    // The place command takes a "longitude,latitude" pair. It answers with one JSON object on
    // standard output.
    const TRun r = RunProgram(cli, {QStringLiteral("place"), QStringLiteral("139.6917,35.6894")});
    ASSERT_EQ(r.Status, 0) << r.Err.constData();
    // Output that is not JSON gives an empty object. Each value then reads as an empty string, so
    // the expectations fail instead of crashing.
    const QJsonObject o = QJsonDocument::fromJson(r.Out.trimmed()).object();
    EXPECT_EQ(o.value(QStringLiteral("area_code")).toString(), QStringLiteral("350"));
    EXPECT_EQ(o.value(QStringLiteral("prefecture")).toString(), QStringLiteral("東京都"));
}

// Paths relative to the install prefix. They cover the programs under lib/seismora, their entries
// in bin, the data files, the menu entry, the icon, the metainfo and the attribution document.
const QStringList kInstalled = {
    "lib/seismora/seismora",
    "lib/seismora/seismora-cli",
    "bin/seismora",
    "bin/seismora-cli",
    "share/seismora/data/AreaCode.txt",
    "share/seismora/data/AreaPolygons.geojson",
    "share/seismora/data/Kansokuten.dat",
    "share/seismora/data/Sounds/General/Alert1.ogg",
    "share/applications/org.seismora.Seismora.desktop",
    "share/icons/hicolor/scalable/apps/org.seismora.Seismora.svg",
    "share/metainfo/org.seismora.Seismora.metainfo.xml",
    "share/doc/seismora/ATTRIBUTION.md",
};

} // namespace

TEST(Install, CmakeInstallLaysOutThePrefixAndTheProgramsFindTheirData)
{
    // QTemporaryDir removes the whole tree, installed files included, when the test ends.
    QTemporaryDir root;
    const QString prefix = root.path() + QStringLiteral("/usr");
    // Installs the build folder's targets under a /usr inside the temporary root rather than the
    // configured prefix.
    const TRun install = RunProgram(QStringLiteral("cmake"), {QStringLiteral("--install"), BuildDir(), QStringLiteral("--prefix"), prefix});
    ASSERT_EQ(install.Status, 0) << install.Err.constData() << install.Out.constData();
    // QFileInfo::exists is false for a link whose target is missing. A broken bin link therefore
    // fails here as well.
    for (const QString& f : kInstalled)
        EXPECT_TRUE(QFileInfo::exists(prefix + u'/' + f)) << qPrintable(f);
    // bin/seismora must be a link, not a second copy of the program.
    EXPECT_TRUE(QFileInfo(prefix + QStringLiteral("/bin/seismora")).isSymLink());
    // canonicalFilePath resolves links, so lib/seismora/data must lead to the same folder as
    // share/seismora/data.
    EXPECT_EQ(QFileInfo(prefix + QStringLiteral("/lib/seismora/data")).canonicalFilePath(),
              QFileInfo(prefix + QStringLiteral("/share/seismora/data")).canonicalFilePath());

    // Started through its link in bin, and from the program folder without the data link.
    ExpectPlaceWorks(prefix + QStringLiteral("/bin/seismora-cli"));
    // QFile::remove deletes the link itself, not the data it points to. The first run above
    // therefore still used the link, while the run below must find the data under share without
    // it.
    ASSERT_TRUE(QFile::remove(prefix + QStringLiteral("/lib/seismora/data")));
    ExpectPlaceWorks(prefix + QStringLiteral("/lib/seismora/seismora-cli"));

    // The menu entries and the AppStream data pass the desktop's own validators.
    const QString dfv = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    const QString asv = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
    if (dfv.isEmpty() || asv.isEmpty())
        GTEST_SKIP() << "desktop-file-validate or appstreamcli missing (scripts/install-deps installs them)";
    const QStringList entries = QDir(prefix + QStringLiteral("/share/applications")).entryList({QStringLiteral("*.desktop")});
    // At least one menu entry must be installed, or the loop below would check nothing.
    ASSERT_FALSE(entries.isEmpty());
    for (const QString& e : entries) {
        const TRun v = RunProgram(dfv, {prefix + QStringLiteral("/share/applications/") + e});
        EXPECT_EQ(v.Status, 0) << qPrintable(e) << v.Out.constData() << v.Err.constData();
        EXPECT_TRUE(v.Out.trimmed().isEmpty()) << v.Out.constData(); // no hints either
        const QByteArray text = testsupport::ReadFile(prefix + QStringLiteral("/share/applications/") + e);
        // The leading newline requires the localised key to begin a line of its own, rather than
        // match text inside another key or value.
        EXPECT_TRUE(text.contains("\nName[ja]=")) << qPrintable(e);
    }
    // The --no-net switch keeps appstreamcli from reaching out to check URLs, so validation works
    // offline.
    const TRun meta = RunProgram(asv, {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                prefix + QStringLiteral("/share/metainfo/org.seismora.Seismora.metainfo.xml")});
    EXPECT_EQ(meta.Status, 0) << meta.Out.constData() << meta.Err.constData();
}

TEST(Install, TheDebianPackageHoldsTheProgramAndItsMenuEntryAndRunsFromItsRoot)
{
    const QString cpack = QStandardPaths::findExecutable(QStringLiteral("cpack"));
    const QString dpkgDeb = QStandardPaths::findExecutable(QStringLiteral("dpkg-deb"));
    // The shared-library dependency checked further down needs dpkg-shlibdeps in addition to cpack
    // and dpkg-deb.
    if (cpack.isEmpty() || dpkgDeb.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("dpkg-shlibdeps")).isEmpty())
        GTEST_SKIP() << "cpack, dpkg-deb or dpkg-shlibdeps missing (scripts/install-deps installs dpkg-dev)";
    QTemporaryDir out;
    // The -B switch writes the package into a temporary folder, so the build folder gains no
    // package file.
    const TRun pack = RunProgram(cpack, {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                                  BuildDir() + QStringLiteral("/CPackConfig.cmake"), QStringLiteral("-B"), out.path()});
    ASSERT_EQ(pack.Status, 0) << pack.Out.constData() << pack.Err.constData();
    const QStringList debs = QDir(out.path()).entryList({QStringLiteral("seismora_*.deb")});
    // Exactly one seismora_*.deb is accepted. With none or several, the package under test would
    // be ambiguous.
    ASSERT_EQ(debs.size(), 1) << pack.Out.constData();
    const QString deb = out.path() + u'/' + debs.first();

    // The --contents listing shows a link as "path -> target". The first expected line therefore
    // checks both the bin link and its relative target.
    const TRun contents = RunProgram(dpkgDeb, {QStringLiteral("--contents"), deb});
    ASSERT_EQ(contents.Status, 0);
    for (const char* path : {"./usr/bin/seismora -> ../lib/seismora/seismora", "./usr/lib/seismora/seismora-cli",
                             "./usr/share/applications/org.seismora.Seismora.desktop", "./usr/share/metainfo/org.seismora.Seismora.metainfo.xml",
                             "./usr/share/icons/hicolor/scalable/apps/org.seismora.Seismora.svg", "./usr/share/seismora/data/AreaPolygons.geojson"})
        EXPECT_TRUE(contents.Out.contains(path)) << path;

    // The --field switch prints "Field: value" lines for Package and Depends.
    const TRun info = RunProgram(dpkgDeb, {QStringLiteral("--field"), deb, QStringLiteral("Package"), QStringLiteral("Depends")});
    EXPECT_TRUE(info.Out.contains("Package: seismora")) << info.Out.constData();
    // libqt6widgets6 can only appear in Depends if the shared-library dependencies were worked out
    // from the program.
    EXPECT_TRUE(info.Out.contains("libqt6widgets6")) << "shared-library dependencies: " << info.Out.constData();
    EXPECT_TRUE(info.Out.contains("fonts-noto-cjk")) << info.Out.constData();

    // Unpacked into a temporary root: the programs run and find the packaged data.
    QTemporaryDir root;
    // The -x switch only unpacks the files. No maintainer scripts run and nothing is registered
    // with dpkg.
    ASSERT_EQ(RunProgram(dpkgDeb, {QStringLiteral("-x"), deb, root.path()}).Status, 0);
    // The relative bin link resolves inside the temporary root, so the program runs from there
    // with the data unpacked next to it.
    ExpectPlaceWorks(root.path() + QStringLiteral("/usr/bin/seismora-cli"));

    // The tray program starts (a first start, offscreen, on temporary folders) and ends on
    // SIGTERM as through its own close command, writing its settings.
    QTemporaryDir home;
    const QString runtime = home.path() + QStringLiteral("/runtime");
    // The runtime folder is made owner-only (mode 0700), the permissions Qt expects of
    // XDG_RUNTIME_DIR.
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Every folder the program may write to is redirected under the temporary home, so the test
    // touches no real settings.
    env.insert(QStringLiteral("SEISMORA_HOME"), home.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("SEISMORA_CLIENT_APPDATA"), home.path() + QStringLiteral("/appdata"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // The offscreen platform needs no display server.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess app;
    app.setProcessEnvironment(env);
    app.start(root.path() + QStringLiteral("/usr/bin/seismora"), {QStringLiteral("--installed-test")});
    ASSERT_TRUE(app.waitForStarted());
    const QString infoLog = home.path() + QStringLiteral("/data/EqInfo.log");
    // Polls the info log for up to 30 s until the start message appears. The result is only
    // checked after the program has been stopped.
    const bool started = testsupport::WaitFor([&] { return QString::fromUtf8(testsupport::ReadFile(infoLog)).contains(QStringLiteral("起動")); }, 30000);
    // On Unix, QProcess::terminate sends SIGTERM.
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(30000));
    // This is checked after termination, so a program that never logged its start is still stopped
    // and its stderr is shown.
    EXPECT_TRUE(started) << app.readAllStandardError().constData();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    // The settings file must exist after the SIGTERM exit, which shows the exit path ran to its
    // end.
    EXPECT_TRUE(QFileInfo::exists(home.path() + QStringLiteral("/data/Seismora.ini")));
}
