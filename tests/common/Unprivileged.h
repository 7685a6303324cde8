#pragma once
// Runs a check with root's privileges given up, so that mode bits hold as for any user.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

// Whether a check can run without root's rights: always for another user; for root, when a child
// process can give them up (not so where the system keeps it from changing its user).
inline bool canRunUnprivileged() {
    if (::geteuid() != 0) return true;
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) std::_Exit(::setegid(65534) == 0 && ::seteuid(65534) == 0 ? 0 : 1);
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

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
