#pragma once
// Pins the calling thread to the first CPU it may run on, for one scope, and puts its affinity
// mask back at its end: a test then sees the process as a machine of one CPU.

#include <sched.h>

class PinnedToOneCpu {
public:
    PinnedToOneCpu() {
        Ok = ::sched_getaffinity(0, sizeof FBefore, &FBefore) == 0;
        if (!Ok) return;
        int first = 0;
        while (!CPU_ISSET(first, &FBefore))
            ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        Ok = ::sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~PinnedToOneCpu() { ::sched_setaffinity(0, sizeof FBefore, &FBefore); }
    PinnedToOneCpu(const PinnedToOneCpu&) = delete;
    PinnedToOneCpu& operator=(const PinnedToOneCpu&) = delete;
    // The CPUs the process could run on before.
    int CpusBefore() const { return CPU_COUNT(&FBefore); }
    bool Ok = false; // the mask was read and set

private:
    cpu_set_t FBefore;
};
