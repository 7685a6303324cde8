#include "platform/os/Cpus.h"
#include "tests/common/PinnedToOneCpu.h"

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
    const unsigned all = Os::UsableCpus();
    unsigned pinned = 0;
    {
        const PinnedToOneCpu one;
        ASSERT_TRUE(one.Ok);
        EXPECT_LE(all, static_cast<unsigned>(one.CpusBefore()));
        pinned = Os::UsableCpus();
    }
    EXPECT_EQ(pinned, 1u);
}
