#include "search/MatchRules.h"

#include <gtest/gtest.h>

using MatchRules::EndsWithDelimiter;
using MatchRules::ExtractFileExt;
using MatchRules::TextMatches;

// In Big5 (and the other double-byte pages) a lead byte and the byte after it are one character,
// so a needle may not start on that second byte. "\xA5\\" is a Big5 character whose second byte is
// a backslash; "\xA4a" one whose second byte is 'a'.
TEST(MatchRules, TextMatchesTable) {
    struct Row {
        const char* name;
        int page;
        std::string needle, haystack;
        bool matches;
    } rows[] = {
        {"plain", CodePage::Latin1, "lo", "hello", true},
        {"case sensitive", CodePage::Latin1, "Lo", "hello", false},
        {"empty needle", CodePage::Latin1, "", "hello", false},
        {"empty haystack", CodePage::Latin1, "a", "", false},
        {"needle longer", CodePage::Latin1, "hello!", "hello", false},
        {"whole", CodePage::Latin1, "hello", "hello", true},
        {"backslash trail, single-byte page", CodePage::Latin1, "\\", "\xA5\\", true},
        {"backslash trail, Big5", CodePage::Big5, "\\", "\xA5\\", false},
        {"backslash after the pair", CodePage::Big5, "\\", "\xA5\\\\", true},
        {"letter trail", CodePage::Big5, "a",
         "\xA4"
         "a",
         false},
        {"letter after the pair", CodePage::Big5, "a",
         "\xA4"
         "aa",
         true},
        {"the character itself", CodePage::Big5, "\xA5\\", "x\xA5\\y", true},
        {"pair across two characters", CodePage::Big5, "\xA4\xA5", "\xA4\xA4\xA5\x40", false},
        {"lead-valued run, even offset", CodePage::Big5, "\xA4\xA4", "x\xA4\xA5\xA4\xA4", true},
        {"lone lead byte at the end", CodePage::Big5, "\xA4", "ab\xA4", true},
        {"UTF-8: every byte a start", CodePage::UTF8, "\xB8\xAD", "\xE4\xB8\xAD", true},
        {"Shift-JIS trail", CodePage::ShiftJIS, "\\", "\x83\\", false},
        {"Shift-JIS single-byte kana", CodePage::ShiftJIS, "\\", "\xA4\\", true},
        {"GBK trail", CodePage::GBK, "@", "\xB0@", false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(TextMatches(r.needle, r.haystack, CodePage::LeadBytes(r.page)), r.matches)
            << r.name;
}

// The platform's delimiter here is '/'; backslash and colon are ordinary bytes of a name.
TEST(MatchRules, ExtractFileExtTable) {
    struct Row {
        int page;
        std::string path, ext;
    } rows[] = {
        {CodePage::Latin1, "/src/a.tar.gz", ".gz"},
        {CodePage::Latin1, "/src/name.", "."},
        {CodePage::Latin1, "/src/readme", ""},
        {CodePage::Latin1, "/src.old/readme", ""},
        {CodePage::Latin1, "readme", ""},
        {CodePage::Latin1, "", ""},
        {CodePage::Latin1, "/src/.profile", ".profile"},
        {CodePage::Latin1, "x.y\\readme", ".y\\readme"},
        {CodePage::Latin1, "/src/a\xA4.txt", ".txt"},
        {CodePage::Latin1, "/src/a\xA4.", "."},
        {CodePage::Big5, "/src/a\xA4.", ""}, // the dot is the second byte of a character
        {CodePage::Big5, "/s.d/a\xA4.", ""}, // ... and the scan stops at the delimiter
        {CodePage::Big5, "/src/a.\xA4", ".\xA4"},
        {CodePage::Big5, "/src/\xA4\xA4.h", ".h"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ExtractFileExt(r.path, CodePage::LeadBytes(r.page)), r.ext)
            << r.path << " in " << r.page;
}

TEST(MatchRules, EndsWithDelimiter) {
    const auto& big5 = CodePage::LeadBytes(CodePage::Big5);
    const auto& latin = CodePage::LeadBytes(CodePage::Latin1);
    EXPECT_TRUE(EndsWithDelimiter("/tmp/", latin));
    EXPECT_TRUE(EndsWithDelimiter("/", big5));
    EXPECT_FALSE(EndsWithDelimiter("/tmp", latin));
    EXPECT_FALSE(EndsWithDelimiter("", latin));
    EXPECT_TRUE(EndsWithDelimiter("/tmp/x\xA4/", latin));
    EXPECT_FALSE(EndsWithDelimiter("/tmp/x\xA4/", big5)); // read as one character
    EXPECT_TRUE(EndsWithDelimiter("/tmp/\xA4\xA4/", big5));
}
