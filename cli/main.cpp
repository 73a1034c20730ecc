// seismora-cli: command-line access to the engine for users and scripts.

#include "cli/command.h"
#include "core/sub_commands.h"

#include <QCoreApplication>
#include <cstdio>

namespace cli {

// Both calls forward to the shared TSubCommands registry, which the command macro fills during
// static initialisation.
bool Register(Command command) { return TSubCommands<Command>::Register(std::move(command)); }

const std::vector<Command>& Commands() { return TSubCommands<Command>::ByName(); }

void Out(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Every message gets the "seismora-cli: " prefix and a newline, and goes out as UTF-8.
void Err(const QString& message)
{
    const QByteArray b = message.toUtf8();
    std::fprintf(stderr, "seismora-cli: %s\n", b.constData());
}

// Only the first match is taken. A "--name" in last place with no value is left in args, def is
// returned, and the caller then reports it as unexpected. "--name=" gives an empty value.
QString TakeOption(QStringList& args, const QString& name, const QString& def)
{
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == name && i + 1 < args.size()) {
            const QString v = args[i + 1];
            args.remove(i, 2);
            return v;
        }
        if (args[i].startsWith(name + u'=')) {
            const QString v = args[i].mid(name.size() + 1);
            args.removeAt(i);
            return v;
        }
    }
    return def;
}

// Removes every occurrence, so "--play --play" counts as one flag.
bool TakeFlag(QStringList& args, const QString& name)
{
    return args.removeAll(name) > 0;
}

} // namespace cli

// Prints one synopsis line per registered command, in the order Commands returns them.
static void Usage(std::FILE* to)
{
    std::fprintf(to, "usage: seismora-cli COMMAND [ARGS...]\n\ncommands:\n");
    for (const cli::Command& c : cli::Commands())
        std::fprintf(to, "  %s\n", c.synopsis.toUtf8().constData());
}

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // With no arguments, usage goes to standard error with status 2. An explicit help request
    // prints it to standard output with status 0.
    if (args.isEmpty() || args[0] == u"help" || args[0] == u"--help" || args[0] == u"-h") {
        Usage(args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 2 : 0;
    }
    const QString name = args.takeFirst();
    // The command is looked up before any application object is made, so an unknown name never
    // creates one.
    const cli::Command* command = TSubCommands<cli::Command>::Find(name);
    if (!command) {
        cli::Err(QStringLiteral("unknown command '%1'").arg(name));
        Usage(stderr);
        return 2;
    }
    // needsGui picks the application type. app lives until run returns, so the command can run an
    // event loop.
    const auto app = MakeCommandApplication(command->needsGui, argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Seismora"));
    return command->run(args);
}
