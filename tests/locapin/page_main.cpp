// Test main of the map page suite: the web engine wants its OpenGL contexts shared before the
// application exists, and its sandbox off when the tests run as root.

#include <QApplication>
#include <gtest/gtest.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer: Qt WebEngine (Debian's build of its browser engine) frees objects of
// its own with a sized delete of another size when a page is closed (seen: allocation and
// deletion both inside libQt6WebEngineCore, under ~WebContentsAdapter). That check cannot be
// suppressed by a file, so it is off for this suite only; every other check stays on, and the
// engine's own leaks are in scripts/sanitizers/lsan.supp.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("LocapinTest"));
    return RUN_ALL_TESTS();
}
