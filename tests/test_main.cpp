// Test entry: a Qt application object exists for every test, because fonts,
// measuring and painting need one.
#include <QApplication>
#include <gtest/gtest.h>

#include "platform/engine/Fonts.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's fonts, as the program sees them.
    orv::UseOwnFontConfiguration();
    QApplication app(argc, argv);
    orv::InstallFonts();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
