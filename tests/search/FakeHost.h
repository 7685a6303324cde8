#pragma once
// The engine's caller as the tests play it: it counts the pumps and keeps the running flag set for
// the first `runningPumps` of them, then clear, so a test can stop a search at any one pump.

#include "search/FileSearch.h"

#include <climits>

namespace SearchTest {

class FakeHost : public TSearchHost {
public:
    explicit FakeHost(int runningPumps = INT_MAX) : FLimit(runningPumps) {}
    void ProcessMessages() override { ++Pumps; }
    bool Running() const override { return Pumps <= FLimit; }
    int Pumps = 0;

private:
    int FLimit;
};

} // namespace SearchTest
