/*
 * Runs every registered Google Test inside a Qt application, a widget one under KT9_TEST_GUI.
 */
#include <gtest/gtest.h>

#include <QtGlobal>
#ifdef KT9_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    // Tests never need a display; CI has none.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    // Built after InitGoogleTest, which has already removed its own flags from argv.
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
