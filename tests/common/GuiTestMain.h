#pragma once
// The main of a folder of widget tests: Qt's offscreen platform and a private runtime folder (so
// Qt never touches the user's), one QApplication for every test, then the tests.

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

inline int RunWidgetTests(int argc, char** argv, const char* name) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Per process: CTest runs the cases side by side, each in a process of its own.
    std::string runtime = "/tmp/zelmora-" + std::string(name) + "-" + std::to_string(getpid());
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    int rc = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        rc = RUN_ALL_TESTS();
    }
    rmdir(runtime.c_str());
    return rc;
}
