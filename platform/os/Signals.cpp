/*
 * Carries SIGTERM and SIGINT over a socket pair that the first call creates: the handler writes at
 * one end, the message loop reads at the other.
 */
#include "platform/os/Signals.h"

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace Os {
namespace {

// [0]: written by the handler; [1]: read by the message loop.
int requestPipe[2] = {-1, -1};

void onTerminate(int) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(requestPipe[0], &byte, 1);
}

} // namespace

int TerminationRequests() {
    if (requestPipe[0] >= 0) return requestPipe[1];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, requestPipe) != 0) {
        requestPipe[0] = requestPipe[1] = -1;
        return -1;
    }
    // Installed only once the pair exists, so the handler never writes to descriptor -1.
    struct sigaction sa {};
    sa.sa_handler = onTerminate;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    return requestPipe[1];
}

void TakeTerminationRequest() {
    if (requestPipe[1] < 0) return;
    char byte;
    // Waits here if no byte has arrived yet.
    [[maybe_unused]] ssize_t n = ::read(requestPipe[1], &byte, 1);
}

} // namespace Os
