/*
 * Sets QT_QPA_PLATFORM to offscreen before constructing QGuiApplication, because the platform
 * plugin is chosen at construction; a platform already named is kept.
 */
#include "core/sub_commands.h"

#include <QGuiApplication>

std::unique_ptr<QCoreApplication> MakeCommandApplication(bool gui, int& argc, char** argv)
{
    if (!gui)
        return std::make_unique<QCoreApplication>(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(argc, argv);
}
