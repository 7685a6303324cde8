#pragma once
// How many CPUs this process can keep busy: those its affinity mask lets it run on, fewer when a
// control group's quota gives it less CPU time than that.

#include <optional>
#include <string_view>

namespace Os {

// The CPUs the process may run on (its affinity mask), at least 1, capped by its control group's
// CPU quota (cgroup v2 `cpu.max`, or v1 `cpu.cfs_quota_us` over `cpu.cfs_period_us`), rounded up.
// Read afresh at every call: the mask may change while the process runs.
unsigned UsableCpus();

// The CPUs a quota allows, rounded up: `quota` and `period` as cgroup v2 writes them in
// `cpu.max` ("max 100000", "150000 100000"); none when there is no quota or the text is not one.
std::optional<unsigned> CpusOfQuota(std::string_view cpuMax);

} // namespace Os
