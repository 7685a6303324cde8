#include "app/ExtensionItems.h"
#include "platform/core/CodePage.h"

#include <gtest/gtest.h>

namespace {

const CodePage::LeadByteTable& big5() {
    return CodePage::LeadBytes(CodePage::Big5);
}
const CodePage::LeadByteTable& utf8() {
    return CodePage::LeadBytes(CodePage::UTF8);
}

} // namespace

// What an item may be: a dot, at least one character, no further dot, no '=', no "::", no blank
// or control character, and no name already listed (ASCII case folded, never inside a double-byte
// character: the store's own rule).
TEST(ExtensionItemRules, TableOfItems) {
    using R = TItemRefusal;
    const std::vector<AnsiString> listed = {".txt", ".h",   ".pas", ".cpp",
                                            ".hpp", ".dfm", ".py",  ".\xA4\x41"};
    const struct {
        const char* Item;
        const CodePage::LeadByteTable& Lead;
        R Expected;
    } rows[] = {
        {".dpr", utf8(), R::None},
        {".lpr", utf8(), R::None},
        {".a:b", utf8(), R::None}, // one colon is no section mark
        {".c++", utf8(), R::None},
        {".\xE4\xB8\xAD", utf8(), R::None}, // a UTF-8 character
        {".\xA4\x61", big5(), R::None},     // its second byte is no letter of its own
        {".\xA4\x61", utf8(), R::AlreadyListed},
        {"", utf8(), R::NoLeadingDot},
        {"py", utf8(), R::NoLeadingDot},
        {" .py", utf8(), R::NoLeadingDot},
        {".", utf8(), R::NothingAfter},
        {"..", utf8(), R::FurtherDot},
        {".tar.gz", utf8(), R::FurtherDot},
        {".a.", utf8(), R::FurtherDot},
        {".a=b", utf8(), R::EqualsSign},
        {".=", utf8(), R::EqualsSign},
        {".a::b", utf8(), R::DoubleColon},
        {".::", utf8(), R::DoubleColon},
        {".a b", utf8(), R::Blank},
        {".py ", utf8(), R::Blank},
        {".a\tb", utf8(), R::Control},
        {".a\x7F", utf8(), R::Control},
        {".\x01", utf8(), R::Control},
        {".TXT", utf8(), R::AlreadyListed},
        {".Py", utf8(), R::AlreadyListed},
        {".dfm", utf8(), R::AlreadyListed},
        {".cp", utf8(), R::None}, // a leading part of an item is another name
    };
    for (const auto& r : rows)
        EXPECT_EQ(RefuseExtensionItem(r.Item, listed, r.Lead), r.Expected) << '"' << r.Item << '"';
    // The message says which rule, and names the item already there.
    EXPECT_EQ(ExtensionItemMessage(".TXT", R::AlreadyListed, listed, utf8()),
              CodePage::Text("無法加入副檔名「.TXT」：清單中已有「.txt」（不分大小寫）"));
    EXPECT_EQ(ExtensionItemMessage(".a::b", R::DoubleColon, listed, utf8()),
              CodePage::Text("無法加入副檔名「.a::b」：不能含有「::」"));
}
