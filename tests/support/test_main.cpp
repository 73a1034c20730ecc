// Test main: a Qt application object (tests run offscreen unless a display is given),
// then GoogleTest.

#include <gtest/gtest.h>

#ifdef SEISMORA_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
#ifdef SEISMORA_TEST_GUI
    // Suites that want a real X server (SEISMORA_TEST_X11=1) use the Xvfb the test command
    // started; without one they run offscreen.
    if (qgetenv("SEISMORA_TEST_X11") == "1" && !qEnvironmentVariableIsEmpty("SEISMORA_XVFB_DISPLAY")) {
        qputenv("DISPLAY", qgetenv("SEISMORA_XVFB_DISPLAY"));
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    TestApplication app(argc, argv);
    TestApplication::setApplicationName(QStringLiteral("SeismoraTest"));
    return RUN_ALL_TESTS();
}
