// seismora: the program a user starts. One copy per user runs unless a command-line argument
// is given; the windows are created in their fixed order (the main window first: it opens
// the settings file the others read), and the program ends only through the main window's
// closing sequence - from its menu or button, from the session ending, or from SIGTERM or
// SIGINT.
//
// Floating-point exceptions are left as the C library and Qt start them: all masked, so a
// division by zero gives an infinity or NaN instead of a trap. Nothing is changed here.

#include "app/first_start_form.h"
#include "app/main_form.h"
#include "app/window_table.h"
#include "core/globals.h"
#include "platform/signal_handler.h"
#include "platform/single_instance.h"

#include <QApplication>
#include <QPointer>
#include <csignal>

int main(int argc, char** argv)
{
    // A second copy without arguments ends at once, silently.
    TSingleInstance instance;
    if (!instance.TryLock() && instance.OtherCopyRunning() && argc < 2)
        return 0;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Seismora"));
    QApplication::setApplicationVersion(QStringLiteral(SEISMORA_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);
    SetProgramFolder(QCoreApplication::applicationDirPath());

    TSignalHandler signalHandler({SIGTERM, SIGINT});
    TSeismoraMainForm mainForm;
    TAppWindows windows;
    TWindowContext context{mainForm.Settings(), mainForm};
    windows.CreateAll(context);
    mainForm.SetWindows(&windows);

    QObject::connect(&signalHandler, &TSignalHandler::Received, &mainForm, &TSeismoraMainForm::CloseProgram);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &mainForm, &TSeismoraMainForm::CloseProgram);
    QObject::connect(&mainForm, &TSeismoraMainForm::Closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    mainForm.Start();
    // No settings file: the first-start window, beside the running watch.
    QPointer<TFirstStartForm> firstStart = OfferFirstStart(mainForm);
    const int result = app.exec();
    mainForm.CloseProgram(); // nothing when it already ran
    delete firstStart.data(); // still open at the end (none when it was finished or cancelled)
    mainForm.SetWindows(nullptr);
    windows.DestroyAll();
    return result;
}
