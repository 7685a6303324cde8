#include "search/PathSequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Paths come back in order, byte for byte: sharing all, part or none of the one before, empty,
// shorter than it, and long enough that their lengths take more than one byte.
TEST(PathSequence, ReadsBackWhatWasAdded) {
    const std::string deep = "/t/" + std::string(300, 'd') + "/";
    const std::vector<std::string> paths{
        "/t/a/x.txt", "/t/a/y.txt",        "/t/a/y.txt", "/t/a/y.txt2",
        "/t/a/y",     "/t/b/\xA4\x5C.txt", "",           "/u",
        deep + "f.h", deep + "g.h",        "/t/a/x.txt", std::string(200, 'z')};
    TPathSequence seq;
    for (const auto& p : paths)
        seq.Add(p);
    EXPECT_EQ(seq.Count(), paths.size());
    // Two readers go on independently.
    TPathSequence::TReader a(seq), b(seq);
    for (const auto& p : paths) {
        ASSERT_TRUE(a.Next());
        EXPECT_EQ(a.Path(), p);
    }
    EXPECT_FALSE(a.Next());
    ASSERT_TRUE(b.Next());
    EXPECT_EQ(b.Path(), paths[0]);
    EXPECT_FALSE(TPathSequence::TReader(TPathSequence()).Next());
}
