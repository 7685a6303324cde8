// Writes a few valid state records of the fake components into the folder given as argument.

#include "platform/core/CodePage.h"
#include "platform/core/StateRecord.h"
#include "tests/core/StateRecordFakes.h"

#include <fstream>
#include <iostream>

namespace {

// The temporary ofstream closes at the end of its statement, so the file is complete when save
// returns. The folder must already exist, since opening a file creates no directory.
void save(const std::string& dir, const std::string& name, const TComponent& c) {
    TMemoryStream s;
    WriteComponent(s, c);
    std::ofstream(dir + "/" + name, std::ios::binary) << s.Bytes();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: StateRecordSeeds <folder>\n";
        return 2;
    }
    std::string dir = argv[1];
    // Must come before FromUtf8 below, so the Chinese text is stored as Big5 bytes, the code page
    // the fuzzer also sets.
    CodePage::SetACP(CodePage::Big5);
    fakes::TFormWithImages form;

    fakes::TComboShape combo;
    combo.SetName("eText");
    combo.FLeft = 73, combo.FTop = 3, combo.FWidth = 240, combo.FHeight = 22;
    combo.ItemHeight = 14, combo.TabOrder = 0, combo.ItemIndex = 0;
    combo.Text = "abc";
    combo.Items = {"abc"};
    save(dir, "combo-example", combo);
    combo.Text = CodePage::FromUtf8("中文");
    // 300 characters are more than a one-byte length can count (255). The component is reused, so
    // its name, bounds and ItemIndex 0 carry over.
    combo.Items = {combo.Text, "x" + combo.Text, std::string(300, 'l')};
    combo.MaxMemory = 3;
    save(dir, "combo-chinese", combo);

    fakes::TListShape list;
    list.SetName("ListView");
    list.FWidth = 600, list.FHeight = 300;
    list.Align = fakes::TAlign::alClient;
    for (const char* caption : {"File", "Size", "Type", "Count"})
        list.AddColumn().Caption = caption;
    list.Columns[1]->Tag = 1;
    list.Columns[0]->Width = 320;
    list.Columns[2]->AutoSize = true;
    list.Columns[3]->Alignment = fakes::TAlignment::taRightJustify;
    // Four columns but no rows yet.
    save(dir, "list-empty", list);
    // Three sub-items fill the columns after the caption; the second row leaves its last value at
    // the default and has a 260-character caption.
    list.Rows = {{"/a.txt", {"1 KB", "Text", "2"}, 3}, {std::string(260, 'p'), {"", "", ""}}};
    list.SmallImages = &form.ImageList;
    list.SortType = fakes::TSortType::stData;
    list.ViewStyle = fakes::TViewStyle::vsReport;
    list.TabOrder = 1;
    list.ColumnToSort = 2;
    list.Descend = false;
    save(dir, "list-full", list);
    return 0;
}
