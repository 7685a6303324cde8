#include "platform/settings/IniDocument.h"
#include "platform/core/CodePage.h"

#include <gtest/gtest.h>

namespace {

// The INI rules over bytes in memory, no file involved: a second block of [Main] that is not
// read, a line end missing at the very end, and a double-byte section name whose second byte is
// ']' (0x5D), which must not end the name.
const std::string Document = "[Main]\r\n"
                             " Name = old \r\n"
                             "\r\n"
                             "[main]\r\n"
                             "late=x\r\n"
                             "[\xA5]]\n"
                             "k='q'";

class IniDocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        Saved = CodePage::GetACP();
        CodePage::SetACP(CodePage::Big5);
    }
    void TearDown() override { CodePage::SetACP(Saved); }
    int Saved = 0;
};

TEST_F(IniDocumentTest, ReadsAndEditsInMemory) {
    const TIniDocument doc(Document);
    AnsiString v;
    EXPECT_TRUE(doc.Read("MAIN", " name ", v));
    EXPECT_EQ(v, "old");
    EXPECT_FALSE(doc.Read("Main", "late", v));
    EXPECT_TRUE(doc.Read("\xA5]", "K", v));
    EXPECT_EQ(v, "q");
    TStringList sections;
    doc.ReadSections(sections);
    ASSERT_EQ(sections.Count(), 2);
    EXPECT_EQ(sections[1], "\xA5]");

    struct Row {
        const char* name;
        std::string section, ident, value, expected;
    } rows[] = {
        {"value replaced, blanks kept", "main", "NAME", "new", "[Main]\r\n Name = new \r\n\r\n"},
        {"new ident after the block's last line", "Main", "b", " x", "old \r\nb=\" x\"\r\n\r\n"},
        {"line end added at the end", "\xA5]", "z", "1", "k='q'\r\nz=1\r\n"},
        {"new section at the end", "New", "a", "1", "k='q'\r\n[New]\r\na=1\r\n"},
    };
    for (const auto& r : rows) {
        const std::string out = doc.Written(r.section, r.ident, r.value);
        EXPECT_NE(out.find(r.expected), std::string::npos) << r.name << ": " << out;
        EXPECT_TRUE(TIniDocument(out).Read(r.section, r.ident, v)) << r.name;
        EXPECT_EQ(v, r.value) << r.name;
        EXPECT_EQ(doc.Content(), Document) << r.name << ": the document itself is left alone";
    }

    std::string out;
    EXPECT_FALSE(doc.Deleted("Main", "late", out));
    ASSERT_TRUE(doc.Deleted("Main", "name", out));
    EXPECT_EQ(out, "[Main]\r\n\r\n[main]\r\nlate=x\r\n[\xA5]]\nk='q'");
}

} // namespace
