// loopetta: the animation add-on. Seismora starts it without arguments; it runs in the
// notification area, one copy per user, and ends through its main window's close (menu
// "終了", Seismora's close message, SIGTERM or SIGINT).
//
//   loopetta                         run (a second copy ends at once)
//   loopetta --request "yyyy/mm/dd hh:nn:ss>>yyyy/mm/dd hh:nn:ss"
//                                    ask the running copy for an animation of the span, or
//                                    start one that runs it
//   loopetta NAME ARGS...            a sub-command (loopetta help lists them)

#include "addons/time_span.h"
#include "core/globals.h"
#include "core/sub_commands.h"
#include "loopetta/commands.h"
#include "loopetta/main_form.h"
#include "platform/message_ipc.h"
#include "platform/messages.h"
#include "platform/signal_handler.h"
#include "platform/single_instance.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <optional>

namespace loopetta {

bool RegisterCommand(Command command) { return TSubCommands<Command>::Register(std::move(command)); }

const std::vector<Command>& Commands() { return TSubCommands<Command>::ByName(); }

} // namespace loopetta

namespace {

constexpr char kMutexName[] = "Loopetta-3E7B2C41-9F0A-4D65-8B1E-5C2A7D940F13";

void Usage(std::FILE* to)
{
    std::fprintf(to, "usage: loopetta [--request \"yyyy/mm/dd hh:nn:ss>>yyyy/mm/dd hh:nn:ss\"]\n"
                     "       loopetta COMMAND [ARGS...]\n\ncommands:\n"
                     "  help   this text\n");
    for (const loopetta::Command& c : loopetta::Commands())
        std::fprintf(to, "  %s\n", c.synopsis.toUtf8().constData());
}

// Loopetta's data folder: $LOOPETTA_HOME, else "Loopetta" inside $SEISMORA_HOME, else
// ~/.local/share/Loopetta.
QString LoopettaDataFolder()
{
    const QString own = qEnvironmentVariable("LOOPETTA_HOME");
    if (!own.isEmpty())
        return own;
    const QString seismora = qEnvironmentVariable("SEISMORA_HOME");
    if (!seismora.isEmpty())
        return seismora + QStringLiteral("/Loopetta");
    return QDir::homePath() + QStringLiteral("/.local/share/Loopetta");
}

int RunCommand(int argc, char** argv, const QStringList& args)
{
    const QString name = args.front();
    if (name == u"help" || name == u"--help" || name == u"-h") {
        Usage(stdout);
        return 0;
    }
    const loopetta::Command* command = TSubCommands<loopetta::Command>::Find(name);
    if (!command) {
        std::fprintf(stderr, "loopetta: unknown command '%s'\n", name.toUtf8().constData());
        Usage(stderr);
        return 2;
    }
    const auto app = MakeCommandApplication(command->needsGui, argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Loopetta"));
    SetProgramFolder(QCoreApplication::applicationDirPath());
    SetDataFolder(LoopettaDataFolder());
    return command->run(args.mid(1));
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (!args.isEmpty() && !args.front().startsWith(u"--request"))
        return RunCommand(argc, argv, args);

    std::optional<TTimeSpan> request;
    if (!args.isEmpty()) {
        QString text;
        if (args.front().startsWith(u"--request="))
            text = args.front().mid(10);
        else if (args.size() >= 2)
            text = args[1];
        request = ParseTimeSpan(text);
        if (!request || args.size() > (args.front().contains(u'=') ? 1 : 2)) {
            std::fprintf(stderr, "loopetta: --request needs \"yyyy/mm/dd hh:nn:ss>>yyyy/mm/dd hh:nn:ss\"\n");
            return 2;
        }
    }
    // A running copy takes the request.
    const auto postToRunning = [&request] {
        return PostMessage(Captions::Loopetta, AddonMsg::MakeAnimation, request->Start, request->End);
    };
    if (request && FindWindow(Captions::Loopetta))
        return postToRunning() ? 0 : 1;

    TSingleInstance instance{QString(), QLatin1String(kMutexName)};
    if (!instance.TryLock() && instance.OtherCopyRunning()) {
        if (!request)
            return 0;
        // The other copy is starting: give it a moment to open its window.
        for (int i = 0; i < 50 && !FindWindow(Captions::Loopetta); ++i)
            QThread::msleep(100);
        return postToRunning() ? 0 : 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Loopetta"));
    QApplication::setQuitOnLastWindowClosed(false);
    SetProgramFolder(QCoreApplication::applicationDirPath());
    SetDataFolder(LoopettaDataFolder());

    TSignalHandler signalHandler({SIGTERM, SIGINT});
    TMainForm mainForm;
    QObject::connect(&signalHandler, &TSignalHandler::Received, &mainForm, &TMainForm::CloseProgram);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &mainForm, &TMainForm::CloseProgram);
    QObject::connect(&mainForm, &TMainForm::Closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    mainForm.Start();
    if (request)
        PostMessage(&mainForm, AddonMsg::MakeAnimation, request->Start, request->End);
    const int result = app.exec();
    mainForm.CloseProgram();
    return result;
}
