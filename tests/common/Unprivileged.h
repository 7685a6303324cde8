#pragma once
// Runs a check with root's privileges given up, so that mode bits hold as for any user.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <unistd.h>

// Runs `check` (0 = passed) as an unprivileged user: root reads and lists whatever the mode
// bits say, so under root the check runs in a child process that gave up root first.
inline void runUnprivileged(const std::function<int()>& check) {
    if (::geteuid() != 0) {
        EXPECT_EQ(check(), 0);
        return;
    }
    EXPECT_EXIT(
        {
            if (::setegid(65534) != 0 || ::seteuid(65534) != 0) std::_Exit(77);
            std::_Exit(check());
        },
        ::testing::ExitedWithCode(0), "");
}
