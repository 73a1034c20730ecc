#pragma once
// loopetta sub-commands (loopetta NAME ARGS...): each lives in a source compiled into the
// program that registers itself with LOOPETTA_COMMAND; the engines add theirs from their own
// folders through the LOOPETTA_PROGRAM_SOURCES property (loopetta/CMakeLists.txt), so main
// needs no edit. Without a sub-command loopetta runs as the add-on program.

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace loopetta {

struct Command {
    QString name;     // first argument, e.g. "make"
    QString synopsis; // one usage line for "loopetta help"
    bool needsGui = false; // a QGuiApplication (offscreen without a display) instead of a core one
    std::function<int(const QStringList& args)> run; // arguments after the name; exit status
};

bool RegisterCommand(Command command);
const std::vector<Command>& Commands();

} // namespace loopetta

#define LOOPETTA_CMD_CAT2(a, b) a##b
#define LOOPETTA_CMD_CAT(a, b) LOOPETTA_CMD_CAT2(a, b)
#define LOOPETTA_COMMAND(...) \
    static const bool LOOPETTA_CMD_CAT(s_command_, __LINE__) = ::loopetta::RegisterCommand(__VA_ARGS__)
