// The seismora program as a process, on temporary folders: one copy without arguments, a
// further copy with one; SIGTERM and SIGINT end it through its closing sequence (settings
// written with mode 0600, "終了" logged, exit status 0); under Xvfb with a tray host its icon
// is embedded in the tray.

#include "sink_recorder.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// Runs the built seismora binary as child processes, each test inside its own temporary tree, so
// copies started by one test share state with each other but not with other tests. TProgram
// creates home, client, config and runtime folders under one QTemporaryDir and points every copy
// at them through environment variables. It keeps each started QProcess so its destructor can kill
// any copy still running. Tests wait on lines in home/EqInfo.log through InfoLines and
// WaitForInfo, and end copies with Stop, which sends a signal and expects a normal exit with code
// 0. The tray and pop-up checks read the Xvfb window tree with xwininfo and run only when
// SEISMORA_XVFB_DISPLAY is set.
class TProgram {
public:
    TProgram()
    {
        QDir(m_dir.path()).mkpath("home");
        QDir(m_dir.path()).mkpath("client");
        QDir(m_dir.path()).mkpath("config");
        QDir(m_dir.path()).mkpath("runtime");
        // The folder is handed to the program as XDG_RUNTIME_DIR, and Qt expects such a folder to
        // be readable only by its owner (mode 0700).
        QFile::setPermissions(m_dir.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Kills copies still running when a test fails before Stop. The body runs before the members
    // are destroyed, and m_processes is destroyed before m_dir, so every copy is reaped before its
    // folders are deleted.
    ~TProgram()
    {
        for (auto& p : m_processes)
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(2000);
            }
    }

    static QString XvfbDisplay() { return qEnvironmentVariable("SEISMORA_XVFB_DISPLAY"); }

    // Each copy gets the system environment with its folders overridden. With onXvfb it uses the
    // xcb platform on the Xvfb display; otherwise it uses offscreen. Its error output goes to the
    // test log and its standard output is discarded. The returned reference stays valid while
    // later copies are added, because the vector holds unique_ptrs and the QProcess objects never
    // move.
    QProcess& Start(const QStringList& args = {}, bool onXvfb = false)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SEISMORA_HOME", m_dir.filePath("home"));
        env.insert("SEISMORA_CLIENT_APPDATA", m_dir.filePath("client"));
        env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", m_dir.filePath("runtime"));
        if (onXvfb) {
            env.insert("QT_QPA_PLATFORM", "xcb");
            env.insert("DISPLAY", XvfbDisplay());
        } else {
            env.insert("QT_QPA_PLATFORM", "offscreen");
        }
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->setStandardOutputFile(QProcess::nullDevice());
        p->start(testsupport::BinDir() + "/seismora", args);
        // EXPECT rather than ASSERT because the function returns a reference: a copy that fails to
        // start is still kept and returned.
        EXPECT_TRUE(p->waitForStarted(5000));
        m_processes.push_back(std::move(p));
        return *m_processes.back();
    }

    QString Home(const QString& name) const { return m_dir.filePath("home/" + name); }
    QString ClientRoot() const { return m_dir.filePath("client"); }

    // Lines of the info log that end with text.
    int InfoLines(const QString& text) const
    {
        int n = 0;
        for (const QByteArray& line : testsupport::ReadFile(Home("EqInfo.log")).split('\n'))
            if (QString::fromUtf8(line).trimmed().endsWith(text))
                ++n;
        return n;
    }
    bool WaitForInfo(const QString& text, int count) const
    {
        // Polls while processing events and gives up after 15 s, returning false.
        return QTest::qWaitFor([&] { return InfoLines(text) >= count; }, 15000);
    }

    // The titles of the program's top-level windows on the Xvfb display.
    static QStringList WindowTitles()
    {
        // xwininfo -tree prints each window as its id, its quoted name, then ("instance" "class").
        // Lines whose instance is seismora are kept, and the text between the first and second
        // quote is the window title.
        QProcess x;
        x.start(QStandardPaths::findExecutable("xwininfo"), {"-display", XvfbDisplay(), "-root", "-tree"});
        x.waitForFinished(5000);
        QStringList titles;
        for (const QString& line : QString::fromUtf8(x.readAllStandardOutput()).split('\n'))
            if (line.contains("(\"seismora\""))
                titles << line.section('"', 1, 1);
        return titles;
    }

private:
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

// ASSERT_TRUE here returns only from Stop, not from the calling test. A normal exit with code 0
// shows the signal went through the program's closing sequence rather than killing it.
void Stop(QProcess& p, int signal)
{
    ::kill(p.processId(), signal);
    ASSERT_TRUE(p.waitForFinished(10000)) << "the program did not end after the signal";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

} // namespace

TEST(Program, OneCopyWithoutArgumentsAFurtherOneWithAnArgument)
{
    TProgram program;
    QProcess& first = program.Start();
    // The first copy has started once its single "起動" line appears.
    ASSERT_TRUE(program.WaitForInfo("起動", 1));

    QProcess& second = program.Start();
    // With a copy already running, a copy without arguments must end at once with status 0.
    ASSERT_TRUE(second.waitForFinished(10000)) << "a second copy without arguments must end at once";
    EXPECT_EQ(second.exitCode(), 0);
    // The count still being 1 shows the second copy never reached its own start line.
    EXPECT_EQ(program.InfoLines("起動"), 1);

    QProcess& third = program.Start({"--again"});
    ASSERT_TRUE(program.WaitForInfo("起動", 2)) << "a copy with an argument runs";
    EXPECT_EQ(third.state(), QProcess::Running);

    // Different signals for the two copies, so each signal's path to the closing sequence is
    // exercised.
    Stop(third, SIGINT);
    Stop(first, SIGTERM);
    // Two "終了" lines, one from each copy that ran.
    EXPECT_TRUE(program.WaitForInfo("終了", 2));
    const QFileInfo ini(program.Home("Seismora.ini"));
    ASSERT_TRUE(ini.exists());
    // All nine permission bits are masked, so anything beyond owner read and write fails the
    // check.
    EXPECT_EQ(ini.permissions() & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFile::ReadOwner | QFile::WriteOwner);
}

TEST(Program, AfterACopyEndsTheNextStartRuns)
{
    TProgram program;
    QProcess& first = program.Start();
    ASSERT_TRUE(program.WaitForInfo("起動", 1));
    // Once the first copy has ended, nothing it left behind may stop the next start.
    Stop(first, SIGTERM);
    QProcess& next = program.Start();
    ASSERT_TRUE(program.WaitForInfo("起動", 2));
    Stop(next, SIGTERM);
}

TEST(Program, IconAppearsInTheTray)
{
    const QString xwininfo = QStandardPaths::findExecutable("xwininfo");
    // Skips unless an Xvfb display is named and xwininfo is installed.
    if (TProgram::XvfbDisplay().isEmpty() || xwininfo.isEmpty())
        GTEST_SKIP() << "needs Xvfb with a tray host and xwininfo (run under scripts/with-services)";
    TProgram program;
    QProcess& seismora = program.Start({}, true);
    ASSERT_TRUE(program.WaitForInfo("起動", 1));

    // The tray host ("panel" of class "trayer") holds the program's icon window.
    const auto embedded = [&] {
        QProcess x;
        x.start(xwininfo, {"-display", TProgram::XvfbDisplay(), "-root", "-tree"});
        x.waitForFinished(5000);
        const QStringList lines = QString::fromUtf8(x.readAllStandardOutput()).split('\n');
        int trayIndent = -1;
        for (const QString& line : lines) {
            // trimmed() drops whitespace at both ends, so this length difference serves as the
            // line's indentation.
            const int indent = int(line.size() - line.trimmed().size());
            if (line.contains("\"trayer\")") && line.contains("\"panel\"")) {
                trayIndent = indent;
                continue;
            }
            if (trayIndent >= 0 && indent <= trayIndent && !line.trimmed().isEmpty() && !line.trimmed().endsWith("children:") &&
                !line.trimmed().endsWith("child:"))
                trayIndent = -1;
            if (trayIndent >= 0 && line.contains("(\"seismora\""))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(embedded, 15000)) << "the icon was not embedded in the tray";
    Stop(seismora, SIGTERM);
}

TEST(Program, ReportOfTheClientPopsUpTheDisplayAndEndsInTheHistoryLog)
{
    // Decided once, so both the program's platform and the pop-up check follow it. Without Xvfb
    // the copy runs offscreen and only the history log is checked.
    const bool onXvfb = !TProgram::XvfbDisplay().isEmpty() && !QStandardPaths::findExecutable("xwininfo").isEmpty();
    TProgram program;
    // Watch the client from the start; pop up for any magnitude.
    QFile ini(program.Home("Seismora.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The pop-up level sounds its alert.
    ini.write("[MainForm]\nSNMonitor=1\n\n[PC Popup]\nMagnitude=1\nMagnitudeValue=0\n\n[Sound]\nSound_1_Enabled=1\n");
    ini.close();
    // The client folder the watcher looks in must exist before start.
    ASSERT_TRUE(QDir().mkpath(program.ClientRoot() + "/SignalNowExpress"));
    // What the program plays goes to the null sink when there is one.
    testsupport::TSinkRecorder recorder;
    // Start is called only when a recorder is available; otherwise no sound is checked.
    const bool recording = testsupport::TSinkRecorder::Available() && recorder.Start();

    QProcess& seismora = program.Start({}, onXvfb);
    // The watcher's start is taken from an info line ending with "SignalNowExpress".
    ASSERT_TRUE(program.WaitForInfo("SignalNowExpress", 1)) << "the watcher did not start";

    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.setStandardOutputFile(QProcess::nullDevice());
    // The client writes into the same client folder the program watches and replays
    // final-report.json at once.
    client.start(testsupport::BinDir() + "/snclient",
                 {"--appdata", program.ClientRoot(), "--scenario", "final-report.json", "--now"});
    ASSERT_TRUE(client.waitForStarted(5000));

    if (onXvfb) {
        EXPECT_TRUE(QTest::qWaitFor([] { return TProgram::WindowTitles().join('|').contains("緊急地震速報受信中"); }, 30000))
            << "the main display did not pop up";
    }

    // The event ends 30 s after its final report and writes its block, headed by its ID line.
    const QString history = program.Home("EqSokuhoHistory.log");
    // Waits up to 90 s, which leaves room for the 30 s the event stays open after its final
    // report.
    ASSERT_TRUE(QTest::qWaitFor([&] { return testsupport::ReadFile(history).contains("-ID:"); }, 90000))
        << "no history block: " << testsupport::ReadFile(history).toStdString();
    if (recording) {
        recorder.Stop();
        EXPECT_GT(recorder.AudibleSeconds(), 0.2) << "the report's alert sound was not played";
    }
    // The client's own ending is waited for but not checked.
    client.waitForFinished(5000);
    Stop(seismora, SIGTERM);
}
