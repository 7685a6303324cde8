/*
 * Decides which names may join the extension list, words the refusals, and loads and saves the
 * added names as one settings value. Loading puts each stored item through the same
 * RefuseExtensionItem as a new one, against a list that grows as items are accepted, so duplicates
 * within the stored value fall out too. Item texts are handled as ANSI code page bytes, so the
 * message literals go through CodePage::Text before they are joined to them.
 */
#include "app/ExtensionItems.h"

#include <algorithm>

namespace {

const char* const AddedKey = "Added Extensions";
const char* const Blanks = " \t";

// Takes an unsigned char so that bytes from 0x80 up, which are negative where char is signed, do
// not compare as below 0x20.
bool isControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// The reason's text, after "無法加入副檔名「item」：".
const char* reasonText(TItemRefusal why) {
    switch (why) {
    case TItemRefusal::NoLeadingDot:
        return "必須以點（.）開頭";
    case TItemRefusal::NothingAfter:
        return "點之後至少要有一個字元";
    case TItemRefusal::FurtherDot:
        return "開頭的點之後不能再有點";
    case TItemRefusal::EqualsSign:
        return "不能含有「=」";
    case TItemRefusal::DoubleColon:
        return "不能含有「::」";
    case TItemRefusal::Blank:
        return "不能含有空白";
    case TItemRefusal::Control:
        return "不能含有控制字元";
    case TItemRefusal::AlreadyListed:
        return "清單中已有「%s」（不分大小寫）";
    case TItemRefusal::NotInCodePage:
        return "含有系統字碼頁無法表示的字元";
    case TItemRefusal::None:
        break;
    }
    return "";
}

// The listed item that is the same name as `item`, if any.
const AnsiString* sameNameIn(std::string_view item, const std::vector<AnsiString>& listed,
                             const CodePage::LeadByteTable& lead) {
    // Folded once, outside the search. The pointer returned points into `listed` and holds only
    // while that vector is unchanged.
    const std::string folded = CodePage::FoldedName(item, lead);
    auto at = std::find_if(listed.begin(), listed.end(), [&](const AnsiString& l) {
        return CodePage::FoldedName(l, lead) == folded;
    });
    return at == listed.end() ? nullptr : &*at;
}

} // namespace

const std::vector<AnsiString>& FixedExtensionItems() {
    // Built on the first call, so another file may call this while its own globals are being
    // initialized.
    static const std::vector<AnsiString> items = {".txt", ".h", ".pas", ".cpp", ".hpp", ".dfm"};
    return items;
}

TItemRefusal RefuseExtensionItem(std::string_view item, const std::vector<AnsiString>& listed,
                                 const CodePage::LeadByteTable& lead) {
    if (item.empty() || item[0] != '.') return TItemRefusal::NoLeadingDot;
    if (item.size() == 1) return TItemRefusal::NothingAfter;
    // Byte by byte: none of these bytes is ever the second byte of a double-byte character, and
    // the settings file reads them as bytes.
    const std::string_view rest = item.substr(1);
    if (rest.find('.') != std::string_view::npos) return TItemRefusal::FurtherDot;
    if (rest.find('=') != std::string_view::npos) return TItemRefusal::EqualsSign;
    if (rest.find("::") != std::string_view::npos) return TItemRefusal::DoubleColon;
    // Only a space is refused here; a tab (0x09) falls to the control test below.
    if (rest.find(' ') != std::string_view::npos) return TItemRefusal::Blank;
    if (std::any_of(rest.begin(), rest.end(),
                    [](char c) { return isControl(static_cast<unsigned char>(c)); }))
        return TItemRefusal::Control;
    if (sameNameIn(item, listed, lead)) return TItemRefusal::AlreadyListed;
    return TItemRefusal::None;
}

AnsiString ExtensionItemMessage(std::string_view item, TItemRefusal why,
                                const std::vector<AnsiString>& listed,
                                const CodePage::LeadByteTable& lead) {
    AnsiString reason = CodePage::Text(reasonText(why));
    // The placeholder is filled before the item is joined on, so a "%s" in the item itself stays
    // as it is. If no equal item is found, the item's own text is used.
    if (const size_t at = reason.find("%s"); at != AnsiString::npos) {
        const AnsiString* same = sameNameIn(item, listed, lead);
        reason.replace(at, 2, same ? *same : AnsiString(item));
    }
    return CodePage::Text("無法加入副檔名「") + AnsiString(item) + CodePage::Text("」：") + reason;
}

std::vector<AnsiString> ReadAddedExtensions(TIni& ini) {
    const AnsiString stored = ini.Get(AddedKey, AnsiString());
    const CodePage::LeadByteTable& lead = CodePage::LeadBytes();
    std::vector<AnsiString> listed = FixedExtensionItems();
    std::vector<AnsiString> added;
    for (size_t at = stored.find_first_not_of(Blanks); at != AnsiString::npos;) {
        // For the last item find_first_of gives npos, which min turns into the string's size; the
        // next search from there finds nothing and ends the loop.
        const size_t end = std::min(stored.find_first_of(Blanks, at), stored.size());
        const AnsiString item = stored.substr(at, end - at);
        // ".md .log .MD" gives .md and .log: by the third item `listed` holds .md, which folds to
        // the same name.
        if (RefuseExtensionItem(item, listed, lead) == TItemRefusal::None) {
            listed.push_back(item);
            added.push_back(item);
        }
        at = stored.find_first_not_of(Blanks, end);
    }
    return added;
}

// Takes the items as already checked: one with a blank in it would be split when read back.
void WriteAddedExtensions(TIni& ini, const std::vector<AnsiString>& added) {
    AnsiString text;
    for (const AnsiString& item : added)
        text += (text.empty() ? "" : " ") + item;
    if (!text.empty())
        ini.Put(AddedKey, text);
    else
        ini.EraseIfStored(AddedKey);
}
