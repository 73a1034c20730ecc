#pragma once
// seismora-cli sub-commands. Each lives in a file cmd_<name>.cpp of this folder and
// registers itself with SEISMORA_CLI_COMMAND; main.cpp dispatches on the first argument.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace cli {

struct Command {
    QString name;     // first argument, e.g. "decode"
    QString synopsis; // one usage line shown by "seismora-cli help"
    bool needsGui = false; // a QGuiApplication (offscreen when no display) instead of a core one
    std::function<int(const QStringList& args)> run; // args after the name; returns the exit status
};

bool Register(Command command);
const std::vector<Command>& Commands();

// Output helpers: whole lines to standard output (flushed, so a pipe sees each line at
// once) and messages to standard error.
void Out(const QByteArray& line);
void Err(const QString& message);

// Takes "--name value" (or "--name=value") out of args; returns the value or def.
QString TakeOption(QStringList& args, const QString& name, const QString& def = QString());
// Takes a flag "--name" out of args; true when it was there.
bool TakeFlag(QStringList& args, const QString& name);

} // namespace cli

#define SEISMORA_CLI_CAT2(a, b) a##b
#define SEISMORA_CLI_CAT(a, b) SEISMORA_CLI_CAT2(a, b)
#define SEISMORA_CLI_COMMAND(...) \
    static const bool SEISMORA_CLI_CAT(s_registered_, __LINE__) = ::cli::Register(__VA_ARGS__)
