#include "platform/core/Classes.h"

#include <gtest/gtest.h>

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
