#pragma once

// The main() of a test program that draws or prints: Qt needs a QGuiApplication for fonts,
// images and printers, and the tests run without a display.

#include <QGuiApplication>
#include <gtest/gtest.h>

namespace testsupport {

//! Runs every test of the program inside a QGuiApplication on the offscreen platform.
inline int runGuiTests(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace testsupport
