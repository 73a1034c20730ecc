#pragma once
// What the data generators share: the first failure ends the program with a message, and their
// "--name value" options are taken out of the command line in any order.

#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace gentool {

// Prints "<tool>: <message>" to standard error and ends the program with status 1.
[[noreturn]] inline void Fail(const char* tool, const QString& message)
{
    std::fprintf(stderr, "%s: %s\n", tool, qPrintable(message));
    std::exit(1);
}

// Pictures are drawn offscreen unless the environment names a platform.
inline void DrawOffscreenUnlessSet()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The command line after the program's name.
class TGeneratorArgs {
public:
    TGeneratorArgs(const char* tool, QStringList args) : m_tool(tool), m_args(std::move(args)) {}

    // The value after `name`, both taken out; `def` when the option is not there. A name
    // without a value fails.
    QString Option(const QString& name, const QString& def)
    {
        const qsizetype i = m_args.indexOf(name);
        if (i < 0)
            return def;
        if (i + 1 >= m_args.size())
            Fail(m_tool, QStringLiteral("%1 needs a value").arg(name));
        const QString v = m_args[i + 1];
        m_args.remove(i, 2);
        return v;
    }
    // Fails with `usage` when anything is left that no option took.
    void CheckAllTaken(const QString& usage) const
    {
        if (!m_args.isEmpty())
            Fail(m_tool, usage);
    }

private:
    const char* m_tool;
    QStringList m_args;
};

} // namespace gentool
