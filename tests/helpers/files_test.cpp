// Folders, shortcuts and file helpers on real files in a temporary folder.

#include "core/files.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testsupport::ScopedEnv;

namespace {

// True only when the file opens and every byte of the content is written.
bool Touch(const QString& path, const QByteArray& content = "x")
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// Gives an empty string when the file can't be opened.
QString ReadText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(Files, ShortcutIsADesktopEntryWithEscapedArguments)
{
    QTemporaryDir dir;
    const QString link = dir.filePath("autostart/Seismora.desktop"); // the folder does not exist yet
    // The arguments hold a space, quotes, a dollar sign, backticks, a percent sign and a
    // backslash, each of which needs escaping in Exec.
    ASSERT_TRUE(MakeShortcutFile("/opt/Seismora 1/seismora",
                                 {"--tray", "say \"hi\" $x `y` 100%", "C:\\dir"}, "/opt/Seismora 1", link));
    const QString text = ReadText(link);
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    EXPECT_TRUE(text.contains("\nName=Seismora\n"));
    // Each argument is double-quoted. A quote, dollar or backtick gets a backslash and a backslash
    // becomes two; then every backslash is doubled again and % becomes %%. So C:\dir ends as
    // C:\\\\dir, and "hi" as \\"hi\\".
    const QString exec = QString::fromUtf8(R"("/opt/Seismora 1/seismora" "--tray" "say \\"hi\\" \\$x \\`y\\` 100%%" "C:\\\\dir")");
    EXPECT_TRUE(text.contains("\nExec=" + exec + "\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nPath=/opt/Seismora 1\n"));
    // The written entry must be executable by its owner.
    EXPECT_TRUE(QFile::permissions(link) & QFileDevice::ExeOwner);

    // Written again over the old one.
    ASSERT_TRUE(MakeShortcutFile("/usr/bin/seismora", {}, {}, link));
    EXPECT_TRUE(ReadText(link).contains("\nExec=\"/usr/bin/seismora\"\n"));
}

TEST(Files, ShortcutFailsWhereNoFileCanBeWritten)
{
    QTemporaryDir dir;
    ASSERT_TRUE(Touch(dir.filePath("plainfile")));
    // The parent path is a plain file, so no folder can be made there and the call returns false.
    EXPECT_FALSE(MakeShortcutFile("/usr/bin/seismora", {}, {}, dir.filePath("plainfile/x.desktop")));
}

TEST(Files, StartUpDesktopAndAppDataFolders)
{
    QTemporaryDir dir;
    const ScopedEnv config("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    const ScopedEnv data("XDG_DATA_HOME", dir.filePath("data").toUtf8());
    const ScopedEnv user("USER", "tester");
    // The start-up folder follows XDG_CONFIG_HOME plus autostart.
    EXPECT_EQ(getStartUpPath(), dir.filePath("config/autostart"));
    EXPECT_FALSE(getDesktopPath().isEmpty());

    const ScopedEnv wine("WINEPREFIX", dir.filePath("wine").toUtf8());
    // While the Wine prefix has no AppData/Roaming folder for USER, the XDG data folder is used.
    // Once that folder exists it is preferred.
    EXPECT_EQ(getAppDataPath(), dir.filePath("data")); // no prefix yet
    const QString roaming = dir.filePath("wine/drive_c/users/tester/AppData/Roaming");
    ASSERT_TRUE(QDir().mkpath(roaming));
    EXPECT_EQ(getAppDataPath(), roaming);
}

TEST(Files, FileSizeIsSixtyFourBitAndZeroForAnythingButAFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(Touch(dir.filePath("five"), "12345"));
    EXPECT_EQ(GetFileSize(dir.filePath("five")), 5);
    EXPECT_EQ(GetFileSize(dir.filePath("missing")), 0);
    // A folder reports 0, the same as a missing file.
    EXPECT_EQ(GetFileSize(dir.path()), 0);

    QFile big(dir.filePath("big"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // 5 << 30 bytes lies beyond 32 bits. If the file system won't make a sparse file that size,
    // the test is skipped.
    if (!big.resize(qint64(5) << 30))
        GTEST_SKIP() << "no sparse 5 GB file here";
    big.close();
    EXPECT_EQ(GetFileSize(big.fileName()), qint64(5) << 30);
}

TEST(Files, DeleteAllFilesInDirDeletesFilesOnlyAndNeverFollowsLinks)
{
    QTemporaryDir dir, outside;
    const QString folder = dir.filePath("capture");
    ASSERT_TRUE(QDir().mkpath(folder + "/sub"));
    ASSERT_TRUE(Touch(folder + "/a.png") && Touch(folder + "/.hidden") && Touch(folder + "/sub/keep"));
    ASSERT_TRUE(Touch(outside.filePath("precious")));
    ASSERT_TRUE(QFile::link(outside.filePath("precious"), folder + "/link-to-file"));
    ASSERT_TRUE(QFile::link(outside.path(), folder + "/link-to-dir"));
    ASSERT_TRUE(QFile::link(outside.filePath("gone"), folder + "/dangling"));

    // Plain files, hidden files and the links themselves (to a file or dangling) are deleted. The
    // subfolder, its file, the link to a folder and the file outside all remain.
    EXPECT_TRUE(DeleteAllFilesInDir(folder));
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList({"link-to-dir", "sub"}));
    EXPECT_TRUE(QFile::exists(folder + "/sub/keep"));
    EXPECT_TRUE(QFile::exists(outside.filePath("precious")));
}

TEST(Files, DeleteAllFilesInDirRefusesDangerousFolders)
{
    QTemporaryDir dir, outside;
    ASSERT_TRUE(Touch(outside.filePath("precious")));
    const QString linked = dir.filePath("linked");
    ASSERT_TRUE(QFile::link(outside.path(), linked));
    const QString relative = QDir::current().relativeFilePath(outside.path());

    // An empty path, a relative path and a path that is a link to a folder are all refused with
    // false; the file behind the link survives.
    for (const QString& folder : {QString(), relative, linked}) {
        SCOPED_TRACE(folder.toStdString());
        EXPECT_FALSE(DeleteAllFilesInDir(folder));
    }
    EXPECT_TRUE(QFile::exists(outside.filePath("precious")));
    // A missing folder counts as success.
    EXPECT_TRUE(DeleteAllFilesInDir(dir.filePath("missing"))); // nothing there: nothing to do
}

} // namespace
