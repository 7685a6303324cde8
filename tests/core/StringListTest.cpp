#include "platform/core/Classes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

// The stream form: CR LF after each item; reading splits at CR LF, lone CR and lone LF, stops at
// NUL.
TEST(StringList, StreamFormRoundTrip) {
    TStringList list{"a", "", "b"};
    EXPECT_EQ(list.Text(), "a\r\n\r\nb\r\n");
    TMemoryStream s;
    list.SaveToStream(s);
    EXPECT_EQ(s.Size(), 8);
    s.SetPosition(0);
    TStringList back;
    back.LoadFromStream(s);
    EXPECT_EQ(back, list);
}

TEST(StringList, LoadSplitsEveryLineEnd) {
    struct Row {
        const char* name;
        std::string bytes;
        std::vector<std::string> items;
    } rows[] = {
        {"empty", "", {}},
        {"no final end", "x", {"x"}},
        {"lone cr and lf", "a\rb\nc\r\n", {"a", "b", "c"}},
        {"lf then cr", "a\n\rb", {"a", "", "b"}},
        {"nul ends", std::string("a\r\nb\0c\r\n", 8), {"a", "b"}},
        {"final end only", "\r\n", {""}},
    };
    for (const auto& r : rows) {
        TStringList l;
        l.SetText(r.bytes);
        EXPECT_EQ(l.Items(), r.items) << r.name;
    }
}

TEST(StringList, IndexErrors) {
    TStringList l{"a"};
    EXPECT_THROW(l[1], EStringListError);
    EXPECT_THROW(l.Insert(3, "x"), EStringListError);
    l.Insert(1, "b");
    EXPECT_EQ(l[1], "b");
}

namespace {

// Items that share prefixes of every length with their neighbours, the empty item, and items
// past 127 and 16,383 bytes (whose lengths take two and three bytes in the encoding).
std::string randomItem(std::mt19937& rng) {
    static const std::string parts[] = {"/", "a", "ab", "abc/", "d001/", "f.txt", "\xA4\x5C"};
    std::string s;
    switch (rng() % 16) {
    case 0:
        return s;
    case 1:
        return std::string(200 + rng() % 100, 'x');
    case 2:
        return std::string(16384 + rng() % 10, 'y') + "z";
    default:
        for (unsigned n = rng() % 6; n > 0; --n)
            s += parts[rng() % std::size(parts)];
        return s;
    }
}

// Everything the list gives must be the reference's: by index, by a reader from any index, by
// iteration, as a copy, by search, and as bytes equal to a list built afresh by Add.
void expectSame(const TStringList& list, const std::vector<std::string>& ref, std::mt19937& rng,
                int step) {
    ASSERT_EQ(list.Count(), static_cast<int>(ref.size())) << step;
    EXPECT_EQ(list.Items(), ref) << step;
    std::vector<std::string> iterated(list.begin(), list.end());
    EXPECT_EQ(iterated, ref) << step;
    TStringList fresh;
    for (const std::string& s : ref)
        fresh.Add(s);
    EXPECT_TRUE(list == fresh) << step;
    if (ref.empty()) return;
    const int from = static_cast<int>(rng() % ref.size());
    EXPECT_EQ(list[from], ref[from]) << step;
    TStringList::TReader reader(list, from);
    for (size_t i = from; i < ref.size(); ++i) {
        ASSERT_TRUE(reader.Next()) << step;
        EXPECT_EQ(reader.Item(), ref[i]) << step << " at " << i;
    }
    EXPECT_FALSE(reader.Next()) << step;
    const std::string& probe = ref[rng() % ref.size()];
    EXPECT_EQ(list.IndexOf(probe), std::find(ref.begin(), ref.end(), probe) - ref.begin()) << step;
}

} // namespace

// Random edits against a vector of strings, checked after every one. Budget: 2 s or 3,000 steps.
TEST(StringList, EditsGiveTheSameItemsAsAVector) {
    std::mt19937 rng(20261218);
    TStringList list;
    std::vector<std::string> ref;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int step = 0; step < 3000 && std::chrono::steady_clock::now() < until; ++step) {
        const int n = static_cast<int>(ref.size());
        switch (rng() % 10) {
        case 0:
        case 1:
        case 2:
        case 3: { // several at the end, across the whole items every 16
            for (unsigned k = rng() % 20; k > 0; --k) {
                std::string s = randomItem(rng);
                EXPECT_EQ(list.Add(s), static_cast<int>(ref.size()));
                ref.push_back(s);
            }
            break;
        }
        case 4: {
            const int at = static_cast<int>(rng() % (n + 1));
            std::string s = randomItem(rng);
            list.Insert(at, s);
            ref.insert(ref.begin() + at, s);
            break;
        }
        case 5:
            if (n) {
                const int at = static_cast<int>(rng() % n);
                list.Delete(at);
                ref.erase(ref.begin() + at);
            }
            break;
        case 6:
            if (n) {
                const int at = static_cast<int>(rng() % n);
                std::string s = randomItem(rng);
                list.Set(at, s);
                ref[at] = s;
            }
            break;
        case 7: {
            std::vector<bool> keep;
            std::vector<std::string> kept;
            for (int i = 0; i < n; ++i) {
                keep.push_back(rng() % 3 != 0);
                if (keep.back()) kept.push_back(ref[i]);
            }
            list.KeepOnly(keep);
            ref = kept;
            break;
        }
        case 8: { // copies and moves keep the items and leave the source as it should be
            TStringList copy(list);
            TStringList moved(std::move(copy));
            EXPECT_EQ(copy.Count(), 0);
            list = moved;
            break;
        }
        case 9:
            if (rng() % 8 == 0) {
                list.Clear();
                ref.clear();
            }
            break;
        }
        expectSame(list, ref, rng, step);
        if (HasFailure()) return;
    }
}

// A reader finds its place again by index after any change but an Add, and reads on through
// items added after it reached the end.
TEST(StringList, ReaderFollowsTheListAsItChanges) {
    TStringList list;
    for (int i = 0; i < 40; ++i)
        list.Add("/tree/d" + std::to_string(i / 10) + "/f" + std::to_string(i) + ".txt");
    TStringList::TReader reader(list, 20);
    ASSERT_TRUE(reader.Next());
    EXPECT_EQ(reader.Item(), "/tree/d2/f20.txt");
    list.Delete(0); // what was item 22 is item 21 now
    ASSERT_TRUE(reader.Next());
    EXPECT_EQ(reader.Index(), 21);
    EXPECT_EQ(reader.Item(), "/tree/d2/f22.txt");
    EXPECT_EQ(reader.At(5), list[5]);   // back
    EXPECT_EQ(reader.At(38), list[38]); // to the last
    EXPECT_FALSE(reader.Next());
    list.Add("/tree/d9/new.txt");
    ASSERT_TRUE(reader.Next());
    EXPECT_EQ(reader.Item(), "/tree/d9/new.txt");
    list.Clear();
    list.Add("other");
    EXPECT_EQ(reader.At(0), "other");
    EXPECT_THROW(reader.At(1), EStringListError);
    EXPECT_THROW(reader.At(-1), EStringListError);
}

// A walk's paths share their folders: what each takes beyond its name is a few bytes, not a heap
// block of its own.
TEST(StringList, WalkPathsTakeAFewBytesBeyondTheirNames) {
    TStringList list;
    size_t names = 0;
    for (int d = 0; d < 100; ++d)
        for (int f = 0; f < 1000; ++f) {
            std::string path = "/dev/shm/zelmora-million-abcdefgh/d";
            path += std::to_string(d);
            const size_t folder = path.size();
            path += "/f";
            path += std::to_string(f);
            path += ".txt";
            list.Add(path);
            names += path.size() - folder - 1;
        }
    EXPECT_LT(list.StorageBytes(), 2 * names);
}
