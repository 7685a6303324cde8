#include "platform/os/FileReader.h"

#include "tests/common/ScopedEnv.h"

#include <gtest/gtest.h>

#include <filesystem>

// The first second of a day in the zones that make it hard. XST5XDT moves its clocks at local
// midnight, forward in March (00:00 XST becomes 01:00 XDT: the day has no midnight) and back in
// November (01:00 XDT becomes 00:00 XST: its first hour comes twice); Pacific/Apia skipped
// 2011-12-30 altogether. The POSIX rules need no zone files; Apia is looked at where they are.
TEST(LocalDay, StartsAtTheFirstSecondTheDayHas) {
    const struct {
        const char* Zone;
        int Year, Month, Day;
        int64_t Utc; // seconds since the epoch
    } rows[] = {
        {"UTC0", 1970, 1, 1, 0},
        {"UTC0", 2026, 12, 18, 1797552000},
        {"CST-8", 2026, 12, 18, 1797523200},                     // 16:00 UTC the day before
        {"XST5XDT,M3.2.0/0,M11.1.0/1", 2026, 3, 7, 1772859600},  // 00:00 XST = 05:00 UTC
        {"XST5XDT,M3.2.0/0,M11.1.0/1", 2026, 3, 8, 1772946000},  // no midnight: 01:00 XDT
        {"XST5XDT,M3.2.0/0,M11.1.0/1", 2026, 3, 9, 1773028800},  // 00:00 XDT = 04:00 UTC
        {"XST5XDT,M3.2.0/0,M11.1.0/1", 2026, 11, 1, 1793505600}, // the first 00:00, in XDT
        {"Pacific/Apia", 2011, 12, 30, 1325239200},              // skipped: where 2011-12-31 starts
        {"Pacific/Apia", 2011, 12, 31, 1325239200},
    };
    for (const auto& r : rows) {
        if (r.Zone[0] == 'P' && !std::filesystem::exists("/usr/share/zoneinfo/Pacific/Apia"))
            continue;
        const ScopedEnv zone("TZ", r.Zone);
        EXPECT_EQ(Os::LocalDayStartNs(r.Year, r.Month, r.Day), r.Utc * 1000000000)
            << r.Zone << " " << r.Year << "-" << r.Month << "-" << r.Day;
    }
}
