#include "platform/os/Signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>

namespace {

// True when a byte waits on `fd` within a second.
bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 1000) == 1 && (p.revents & POLLIN);
}

// A request to end no longer ends the process: each one leaves one byte to take, and the
// descriptor stays the same however often it is asked for.
TEST(TerminationRequests, EachSignalLeavesOneByteToTake) {
    const int fd = Os::TerminationRequests();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Os::TerminationRequests(), fd);
    for (int signal : {SIGTERM, SIGINT}) {
        ASSERT_EQ(::raise(signal), 0);
        ASSERT_TRUE(readable(fd)) << signal;
        Os::TakeTerminationRequest();
        pollfd p{fd, POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 0), 0) << signal; // taken: nothing left
    }
}

} // namespace
