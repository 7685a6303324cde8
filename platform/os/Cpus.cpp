/*
 * Works out a CPU count from the affinity mask and then lowers it to the control group's quota, if
 * there is one. The quota comes from small kernel files whose text, v1 or v2, goes through the
 * same CpusOfQuota. A file that cannot be read counts as no quota.
 */
#include "platform/os/Cpus.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <string>
#include <thread>

namespace Os {
namespace {

// Gives "" for a file that cannot be opened, the same as for an empty one.
std::string readSmallFile(const char* path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The whole text must be the number, so "max" fails here and ends up as no quota.
bool parseNumber(std::string_view text, long long& n) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    return error == std::errc() && end == text.data() + text.size();
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.remove_suffix(1);
    return s;
}

// The process's group in the v2 hierarchy ("0::/path" in /proc/self/cgroup), "" when none.
std::string v2Group() {
    std::istringstream lines(readSmallFile("/proc/self/cgroup"));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("0::", 0) == 0) return line.substr(3);
    return "";
}

// The smallest quota of the process's control group and the groups above it (v2), else its v1
// quota.
std::optional<unsigned> quotaCpus() {
    std::optional<unsigned> least;
    std::string group = v2Group();
    // Climbs from the group to the root, since a quota at any level binds those below: "/a/b",
    // then "/a", then "".
    for (;;) {
        const std::string max = readSmallFile(("/sys/fs/cgroup" + group + "/cpu.max").c_str());
        if (const std::optional<unsigned> cpus = CpusOfQuota(max))
            least = least ? std::min(*least, *cpus) : *cpus;
        const size_t slash = group.rfind('/');
        if (group.empty() || slash == std::string::npos) break;
        group.resize(slash);
    }
    if (least) return least;
    const std::string quota = readSmallFile("/sys/fs/cgroup/cpu/cpu.cfs_quota_us");
    const std::string period = readSmallFile("/sys/fs/cgroup/cpu/cpu.cfs_period_us");
    // v1 writes -1 for no quota, which CpusOfQuota turns away as not positive.
    if (quota.empty() || period.empty()) return std::nullopt;
    return CpusOfQuota(std::string(trimmed(quota)) + " " + std::string(trimmed(period)));
}

} // namespace

std::optional<unsigned> CpusOfQuota(std::string_view cpuMax) {
    cpuMax = trimmed(cpuMax);
    const size_t space = cpuMax.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    long long quota = 0, period = 0;
    if (!parseNumber(cpuMax.substr(0, space), quota) ||
        !parseNumber(cpuMax.substr(space + 1), period) || quota <= 0 || period <= 0)
        return std::nullopt;
    // Rounds up: 150000 over 100000 gives 249999 / 100000 = 2, and 50000 gives 1.
    return static_cast<unsigned>(std::max(1LL, (quota + period - 1) / period));
}

unsigned UsableCpus() {
    unsigned cpus = 0;
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        cpus = static_cast<unsigned>(CPU_COUNT(&set));
    // Reached when the affinity call fails; hardware_concurrency may itself answer 0 for unknown.
    if (cpus == 0) cpus = std::max(1u, std::thread::hardware_concurrency());
    if (const std::optional<unsigned> quota = quotaCpus()) cpus = std::min(cpus, *quota);
    return std::max(1u, cpus);
}

} // namespace Os
