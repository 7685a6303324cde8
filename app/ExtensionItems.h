#pragma once
// The items of the extension list: the six the window always has, then the ones the user added,
// in the order added. An item's tick is stored under "Read " + the item, so an item must make a
// settings name of its own that reads back as itself: a dot followed by at least one character,
// with no further dot (an extension runs from the last dot), no '=' (it would end an INI ident),
// no "::" (it would end a section), no blank or control character (names are trimmed, lines
// end), and not the same name as an item already there (names compare ignoring ASCII case).
//
// The added items are stored in the main section beside their ticks, under "Added Extensions":
// the items separated by one blank, and no value at all while there are none.

#include "components/Ini.h"
#include "platform/core/CodePage.h"
#include "platform/core/SysUtils.h"

#include <string_view>
#include <vector>

// Why an item can't join the list; None when it can.
enum class TItemRefusal {
    None,
    NoLeadingDot,  // it does not start with a dot
    NothingAfter,  // the dot is all there is
    FurtherDot,    // a dot after the first
    EqualsSign,    // '='
    DoubleColon,   // "::"
    Blank,         // a space
    Control,       // a byte below 0x20, or 0x7F
    AlreadyListed, // the same name as an item in the list
    NotInCodePage, // typed with a character the ANSI code page can't hold (the window's test)
};

// The six items every extension list starts with, in their order; they cannot be removed.
const std::vector<AnsiString>& FixedExtensionItems();

// The first rule `item` breaks against the items `listed`, in the order of the enum.
TItemRefusal RefuseExtensionItem(std::string_view item, const std::vector<AnsiString>& listed,
                                 const CodePage::LeadByteTable& lead);
// The message that refuses `item` for `why`, in the ANSI code page; `listed` names the item it
// equals for AlreadyListed.
AnsiString ExtensionItemMessage(std::string_view item, TItemRefusal why,
                                const std::vector<AnsiString>& listed,
                                const CodePage::LeadByteTable& lead);

// The added items as stored; an item the rules refuse (against the six and the ones before it) is
// left out, the rest kept in their order.
std::vector<AnsiString> ReadAddedExtensions(TIni& ini);
void WriteAddedExtensions(TIni& ini, const std::vector<AnsiString>& added);
