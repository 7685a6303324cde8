#pragma once
// Runs out of file descriptors on purpose, for checks of what code does without them.

#include <fcntl.h>
#include <sys/resource.h>

// Lowers the soft limit on open files so that exactly `free` more descriptors can be opened (a
// descriptor's number must stay below the limit, and the ones in use may leave holes). For a
// child process: the limit stays lowered.
inline void LeaveDescriptors(int free) {
    int limit = 0;
    for (int left = free;; ++limit) {
        if (::fcntl(limit, F_GETFD) != -1) continue;
        if (left-- == 0) break;
    }
    struct rlimit r;
    ::getrlimit(RLIMIT_NOFILE, &r);
    r.rlim_cur = static_cast<rlim_t>(limit);
    ::setrlimit(RLIMIT_NOFILE, &r);
}
