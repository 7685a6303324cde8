#include "platform/core/CodePage.h"
#include "tests/common/CodePageScope.h"

#include <gtest/gtest.h>

using namespace CodePage;

TEST(CodePage, LeadByteTables) {
    struct Row {
        int page;
        unsigned char byte;
        bool lead;
    } rows[] = {
        {Big5, 0x80, false},     {Big5, 0x81, true},      {Big5, 0xA4, true},
        {Big5, 0xFE, true},      {Big5, 0xFF, false},     {Big5, '\\', false},
        {GBK, 0x81, true},       {Korean, 0xB0, true},    {ShiftJIS, 0x81, true},
        {ShiftJIS, 0x9F, true},  {ShiftJIS, 0xA0, false}, {ShiftJIS, 0xA4, false},
        {ShiftJIS, 0xDF, false}, {ShiftJIS, 0xE0, true},  {ShiftJIS, 0xFC, true},
        {ShiftJIS, 0xFD, false}, {UTF8, 0xE4, false},     {Latin1, 0xA4, false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(LeadBytes(r.page)[r.byte], r.lead) << r.page << " " << int(r.byte);
    for (int page : {ShiftJIS, GBK, Korean, Big5})
        EXPECT_TRUE(HasLeadBytes(page)) << page;
    for (int page : {UTF8, Latin1, 28591})
        EXPECT_FALSE(HasLeadBytes(page)) << page;
    for (int b = 0; b < 0x80; ++b)
        EXPECT_FALSE(LeadBytes(Big5)[b]) << b;
}

// Characters are read from the text's start; a lead byte at the very end stands alone.
TEST(CodePage, IsCharStartTable) {
    const auto& big5 = LeadBytes(Big5);
    struct Row {
        std::string text;
        size_t index;
        bool start;
    } rows[] = {
        {"a\xA5\\b", 0, true},         {"a\xA5\\b", 1, true},
        {"a\xA5\\b", 2, false},        {"a\xA5\\b", 3, true},
        {"\xA4\xA4\xA4\xA4", 2, true}, {"\xA4\xA4\xA4\xA4", 3, false},
        {"ab\xA4", 2, true},           {"\xA4", 0, true},
    };
    for (const auto& r : rows)
        EXPECT_EQ(IsCharStart(r.text, r.index, big5), r.start) << r.text << " @" << r.index;
    EXPECT_TRUE(IsCharStart("\xA5\\", 1, LeadBytes(Latin1)));
}

// The boundary rule every scanner uses: where the next character starts, and where the character
// holding a byte starts, scanning back from that byte to a start known before it. The runs of
// lead-valued bytes are what make a scan back hard: 0xA4 is a lead byte and a trail byte alike.
TEST(CodePage, BoundaryTable) {
    const auto& big5 = LeadBytes(Big5);
    struct Row {
        std::string text;
        size_t index;
        size_t known;
        size_t charStart; // CharStart(text, index, known)
    } rows[] = {
        {"a\xA5\\b", 2, 0, 1},         {"a\xA5\\b", 3, 0, 3},
        {"\xA4\xA4\xA4\xA4", 3, 0, 2}, {"\xA4\xA4\xA4\xA4", 4, 0, 4},
        {"\xA4\xA4\xA4\xA4", 3, 1, 3}, {"\xA4\xA4\xA4\xA4", 3, 3, 3},
        {"x\xA4\xA4\xA4", 3, 0, 3},    {"x\xA4\xA4\xA4", 4, 0, 3}, // a lead byte cut at the end
        {"\xA4@\xA4@", 3, 2, 2},       {"ab", 0, 0, 0},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(CharStart(r.text, r.index, big5, r.known), r.charStart)
            << r.text << " @" << r.index << " from " << r.known;
        EXPECT_EQ(IsCharStart(r.text, r.index, big5, r.known), r.charStart == r.index);
    }
    struct Next {
        std::string text;
        size_t index;
        size_t next;
    } nexts[] = {
        {"a\xA5\\", 0, 1},
        {"a\xA5\\", 1, 3},
        {"a\xA5", 1, 2},
        {"\xA5\\", 1, 2},
    };
    for (const auto& n : nexts)
        EXPECT_EQ(NextChar(n.text, n.index, big5), n.next) << n.text << " @" << n.index;
    EXPECT_EQ(NextChar("\xA5\\", 0, LeadBytes(Latin1)), 1u);
    EXPECT_EQ(CharStart("\xA5\\", 1, LeadBytes(UTF8)), 1u);
}

TEST(CodePage, SetACPOverridesTheLocale) {
    const int old = GetACP();
    const CodePageScope restore(old); // puts the page back should a check below stop the test
    SetACP(Big5);
    EXPECT_EQ(GetACP(), Big5);
    EXPECT_TRUE(LeadBytes()[0xA4]);
    SetACP(UTF8);
    EXPECT_FALSE(LeadBytes()[0xA4]);
    SetACP(old);
    EXPECT_EQ(GetACP(), old);
}

TEST(CodePage, ConversionsThroughBig5) {
    const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87"; // two Chinese characters in UTF-8
    const std::string big5 = FromUtf8(utf8, Big5);
    EXPECT_EQ(big5, "\xA4\xA4\xA4\xE5");
    EXPECT_EQ(ToUtf8(big5, Big5), utf8);
    EXPECT_EQ(ToUtf16(big5, Big5), u"\u4E2D\u6587");
    EXPECT_EQ(FromUtf16(u"\u4E2D\u6587", Big5), big5);
    EXPECT_EQ(IconvName(Big5), "CP950");
    EXPECT_EQ(ToUtf8("abc", UTF8), "abc");
}

// A strict conversion gives the text only when every character has a form in the target page:
// no '?' in place of one, and no half of a character cut at the end.
TEST(CodePage, StrictConversionRefusesWhatThePageLacks) {
    struct Case {
        std::string in;
        int from, to;
        bool converts;
        std::string out;
    } cases[] = {
        {"\xE4\xB8\xAD", UTF8, Big5, true, "\xA4\xA4"},
        {"\xA4\xA4", Big5, UTF8, true, "\xE4\xB8\xAD"},
        {"caf\xC3\xA9", UTF8, Latin1, true, "caf\xE9"},
        {"caf\xC3\xA9", UTF8, Big5, false, ""},      // é is not in Big5
        {"\xF0\x9F\x98\x80", UTF8, Big5, false, ""}, // nor is an emoji
        {"\xE4\xB8", UTF8, Big5, false, ""},         // a cut sequence
        {"\xA4", Big5, UTF8, false, ""},             // a lone lead byte
        {"?", UTF8, Big5, true, "?"},
        {"", UTF8, Big5, true, ""},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(ConvertStrict(c.in, c.from, c.to, out), c.converts) << c.in;
        if (c.converts) EXPECT_EQ(out, c.out) << c.in;
    }
    EXPECT_TRUE(IsKnown(Big5));
    EXPECT_TRUE(IsKnown(Latin1));
    EXPECT_FALSE(IsKnown(12345));
}

// Names fold their ASCII letters only where a letter is a character of its own: in Big5 the
// second byte of a double-byte character may be a letter (A4 61 is one character), and it stays.
// A lead byte at the very end stands alone, so a letter can't follow it.
TEST(CodePage, FoldedNameTable) {
    struct Row {
        int page;
        std::string name, folded;
    } rows[] = {
        {CodePage::Big5, "TForm1::width", "TFORM1::WIDTH"},
        {CodePage::Big5, "\xA4\x61x", "\xA4\x61X"},
        {CodePage::Big5, "a\xA4", "A\xA4"},
        {CodePage::Latin1, "\xA4\x61x", "\xA4\x41X"},
        {CodePage::UTF8, "\xC3\xA9z", "\xC3\xA9Z"},
        {CodePage::Big5, "", ""},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(CodePage::FoldedName(r.name, CodePage::LeadBytes(r.page)), r.folded)
            << r.page << " " << r.name;
    }
}

TEST(CodePage, FallbackFollowsTheLocalesLanguage) {
    const struct {
        const char* locale;
        int page;
    } cases[] = {
        {"zh_TW.UTF-8", CodePage::Big5},
        {"zh_HK.UTF-8", CodePage::Big5},
        {"zh_TW.Big5", CodePage::Big5},
        {"zh_CN.UTF-8", CodePage::GBK},
        {"zh_SG", CodePage::GBK},
        {"ja_JP.UTF-8", CodePage::ShiftJIS},
        {"ko_KR.EUC-KR", CodePage::Korean},
        {"en_US.UTF-8", CodePage::Latin1},
        {"C", CodePage::Latin1},
        {"", CodePage::Latin1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodePage::FallbackForLanguage(c.locale), c.page) << c.locale;
}
