#include "platform/os/Cpus.h"

#include <gtest/gtest.h>

#include <sched.h>

// A quota as cgroup v2 writes it: "max" is none, and a share of a CPU rounds up to a whole one.
TEST(Cpus, ReadsAQuotaAsWholeCpusRoundedUp) {
    const struct {
        const char* Text;
        std::optional<unsigned> Cpus;
    } cases[] = {
        {"max 100000\n", std::nullopt}, {"200000 100000\n", 2u},      {"150000 100000", 2u},
        {"50000 100000\n", 1u},         {"-1 100000", std::nullopt},  {"", std::nullopt},
        {"100000", std::nullopt},       {"abc 100000", std::nullopt}, {"100000 0", std::nullopt},
        {"1600000 100000\n", 16u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Os::CpusOfQuota(c.Text), c.Cpus) << '"' << c.Text << '"';
}

// Pinned to fewer CPUs, the process counts those, not the machine's.
TEST(Cpus, CountsTheCpusOfTheAffinityMask) {
    cpu_set_t before;
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    const unsigned all = Os::UsableCpus();
    EXPECT_LE(all, static_cast<unsigned>(CPU_COUNT(&before)));
    int first = 0;
    while (!CPU_ISSET(first, &before))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned pinned = Os::UsableCpus();
    ::sched_setaffinity(0, sizeof before, &before);
    EXPECT_EQ(pinned, 1u);
}
