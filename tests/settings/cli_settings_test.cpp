// seismora-cli settings normalize run as a real process.

#include "core/ini_file.h"
#include "test_support.h"
#include "write_file.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {
struct CliRun {
    // -1 stays only when no result is filled; a finished process overwrites it with its exit code.
    int status = -1;
    QByteArray err;
};

CliRun Cli(const QStringList& args)
{
    QProcess p;
    p.start(BinDir() + "/seismora-cli", args);
    // A run longer than 60 s fails the test, but the partial result is still returned.
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), p.readAllStandardError()};
}
} // namespace

TEST(CliSettings, NormalizesAHandEditedFile)
{
    QTemporaryDir dir;
    // The hand-edited fixture, with a sound inside the program folder (the one of seismora-cli).
    QByteArray edited = ReadFile(FixturePath("settings/hand-edited.ini"));
    ASSERT_FALSE(edited.isEmpty());
    // The placeholder puts the sound path inside the program folder; normalizing rewrites it to
    // the $(EXEPATH) form checked below.
    edited.replace("@PROGRAM@", BinDir().toUtf8());
    const QString in = dir.filePath("in.ini");
    ASSERT_TRUE(WriteFile(in, edited));

    const QString out = dir.filePath("out.ini");
    const CliRun r = Cli({"settings", "normalize", in, out});
    ASSERT_EQ(r.status, 0) << r.err.constData();
    // The mask 0xF0FF drops the QFileDevice "user" bits (0x0F00), which repeat the owner bits for
    // the current user, so owner, group and other must be exactly owner read and write.
    EXPECT_EQ(QFile::permissions(out) & 0xF0FF, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    TMemIniFile ini;
    ASSERT_TRUE(ini.LoadFromFile(out));
    EXPECT_EQ(ini.ReadSections().mid(0, 3), QStringList({"MainForm", "My notes", "PC Popup"}));
    EXPECT_EQ(ini.ReadString("My notes", "Remember"), QString::fromUtf8("震度 4 で鳴らす"));
    EXPECT_EQ(ini.ReadString("PC Popup", "ShindoValue"), "3.5");
    EXPECT_EQ(ini.ReadString("PC Popup", "MagnitudeValue"), "0");
    EXPECT_EQ(ini.ReadString("Sound", "Volume"), "-1000");
    EXPECT_EQ(ini.ReadString("Sound", "Sound_1_File"), "$(EXEPATH)/Sounds/popup.wav");
    EXPECT_EQ(ini.ReadString("Kyoshin", "KyoshinVersion"), "3");
    EXPECT_EQ(ini.ReadString("Kyoshin", "LoopCount"), "12");
    // A key absent from the hand-edited file is written with its default.
    EXPECT_EQ(ini.ReadString("SimulationForm", "SnapBuffer"), "30"); // filled in
    EXPECT_EQ(ini.ReadString("MainForm", "DebugMode"), "1");

    // A normalized file is a fixed point.
    const QString again = dir.filePath("again.ini");
    // Normalizing the output again must reproduce it byte for byte.
    ASSERT_EQ(Cli({"settings", "normalize", out, again}).status, 0);
    EXPECT_EQ(ReadFile(again), ReadFile(out));
}

TEST(CliSettings, ReportsUnreadableInputAndUnwritableOutput)
{
    QTemporaryDir dir;
    const QString in = dir.filePath("in.ini");
    ASSERT_TRUE(WriteFile(in, "[MainForm]\n"));

    const struct {
        QStringList args;
        const char* message;
    } cases[] = {
        {{"settings", "normalize", dir.filePath("missing.ini"), dir.filePath("o.ini")}, "cannot read"},
        {{"settings", "normalize", in, dir.filePath("no/such/folder/o.ini")}, "cannot write"},
        {{"settings", "normalize", in}, "usage"},
        {{"settings", "check", in, dir.filePath("o.ini")}, "usage"},
    };
    // Each bad input or unknown subcommand must exit with status 2 and name the problem on
    // standard error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliRun r = Cli(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.constData();
    }
    // No failing case may leave an output file behind.
    EXPECT_FALSE(QFile::exists(dir.filePath("o.ini")));
}

TEST(CliSettings, WithoutAKeychainThePasswordStaysInTheFile)
{
    QTemporaryDir dir;
    const QString in = dir.filePath("in.ini");
    ASSERT_TRUE(WriteFile(in, "[Proxy]\nEnabled=1\nBasicAuth=1\nUsername=u\nPassword=czVpzpE7WIHry0b3\n"));
    const QString out = dir.filePath("out.ini");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The bus address points at a socket that does not exist, DISPLAY is removed and the home
    // folder is redirected, so no keychain can be reached.
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.filePath("no-bus"));
    env.insert("SEISMORA_HOME", dir.filePath("home"));
    env.remove("DISPLAY");
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(BinDir() + "/seismora-cli", {"settings", "normalize", in, out});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QByteArray err = p.readAllStandardError();
    ASSERT_EQ(p.exitCode(), 0) << err.constData();
    // Standard error must say the password stays in the file and must not ask for it to be entered
    // again.
    EXPECT_TRUE(err.contains("it stays in")) << err.constData();
    EXPECT_FALSE(err.contains("entered again")) << err.constData();
    TMemIniFile ini;
    ASSERT_TRUE(ini.LoadFromFile(out));
    // The stored value comes out exactly as written in the input.
    EXPECT_EQ(ini.ReadString("Proxy", "Password"), "czVpzpE7WIHry0b3");
    EXPECT_EQ(QFile::permissions(out) & 0xF0FF, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
