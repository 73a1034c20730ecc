#pragma once
// What a program with sub-commands ("program NAME ARGS...") shares: the commands its sources
// register before main, listed by name, and the application a command runs in.

#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

// The sub-commands of one program; TCommand has a `name`.
template <class TCommand>
class TSubCommands {
public:
    static bool Register(TCommand command)
    {
        All().push_back(std::move(command));
        return true;
    }
    // Every registered command, sorted by name.
    static const std::vector<TCommand>& ByName()
    {
        auto& all = All();
        std::sort(all.begin(), all.end(), [](const TCommand& a, const TCommand& b) { return a.name < b.name; });
        return all;
    }
    // The command called `name`; null when there is none.
    static const TCommand* Find(const QString& name)
    {
        for (const TCommand& c : ByName())
            if (c.name == name)
                return &c;
        return nullptr;
    }

private:
    static std::vector<TCommand>& All()
    {
        static std::vector<TCommand> commands;
        return commands;
    }
};

// The application a command runs in: a QGuiApplication for one that draws (offscreen when
// there is no display and no platform is named), else a core one. argc must outlive it.
std::unique_ptr<QCoreApplication> MakeCommandApplication(bool gui, int& argc, char** argv);
