#include "platform/os/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

// Faulting memory in ahead must never change what it holds: not the heap's blocks in use when
// the heap grows, not a block that is prefaulted while filled.
TEST(Memory, PrefaultingKeepsWhatMemoryHolds) {
    Os::PrefaultHeap(); // before TuneHeap only notes where the heap ends
    Os::TuneHeap();
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < 4000; ++i) {
        blocks.emplace_back(new char[700]);
        std::memset(blocks.back().get(), i % 251, 700);
        if (i % 97 == 0) Os::PrefaultHeap();
    }
    Os::PrefaultHeap();
    for (int i = 0; i < 4000; ++i)
        for (int k = 0; k < 700; k += 99)
            ASSERT_EQ(static_cast<unsigned char>(blocks[i][k]), i % 251) << i;

    std::vector<char> block(1 << 20, 'x');
    Os::Prefault(block.data() + 3, block.size() - 5);
    Os::Prefault(block.data(), 0);
    for (size_t k = 0; k < block.size(); k += 4093)
        ASSERT_EQ(block[k], 'x');
}
