#include "AppFixture.h"

#include "tests/common/CodePageScope.h"

namespace {

struct FieldCase {
    const char* name;
    std::string text; // UTF-8
    std::string csv;
    std::string tsv;
};

// Each special byte of one format is plain text in the other, except the quote and the line ends.
const FieldCase fieldCases[] = {
    {"Plain", "/a/b.txt", "/a/b.txt", "/a/b.txt"},
    {"Empty", "", "", ""},
    {"Comma", "/a,b.txt", "\"/a,b.txt\"", "/a,b.txt"},
    {"Quote", "/a \"q\".txt", "\"/a \"\"q\"\".txt\"", "\"/a \"\"q\"\".txt\""},
    {"Tab", "/a\tb.txt", "/a\tb.txt", "\"/a\tb.txt\""},
    {"LineFeed", "/a\nb.txt", "\"/a\nb.txt\"", "\"/a\nb.txt\""},
    {"CarriageReturn", "/a\rb.txt", "\"/a\rb.txt\"", "\"/a\rb.txt\""},
    {"Blanks", " /a b ", " /a b ", " /a b "},
    {"NonAscii", "/資料/中文.txt", "/資料/中文.txt", "/資料/中文.txt"},
};

TEST(ExportField, QuotesWhatTheFormatNeeds) {
    for (const FieldCase& c : fieldCases) {
        EXPECT_EQ(ExportField(c.text, TExportFormat::Csv), c.csv) << c.name;
        EXPECT_EQ(ExportField(c.text, TExportFormat::Tsv), c.tsv) << c.name;
    }
}

// The same rows in each code page: the cells are that page's bytes, the file is UTF-8 either way.
TEST(ExportList, HeaderThenOneLinePerRowInUtf8) {
    struct PageCase {
        int page;
    } pages[] = {{CodePage::Big5}, {CodePage::UTF8}};
    for (const PageCase& p : pages) {
        CodePageScope scope(p.page);
        TListItemData quoted;
        quoted.Caption = CodePage::Text("/資料/a,\"b\".txt");
        quoted.SubItems = {"3KB", CodePage::Text("純文字文件"), "2"};
        TListItemData gone; // its file is gone: no size in bytes; a row with a missing sub-item
        gone.Caption = CodePage::Text("/x\ty.txt");
        gone.SubItems = {"0" + CodePage::Text("位元組")};
        const std::vector<TExportRow> rows = {{&quoted, 3100}, {&gone, std::nullopt}};

        EXPECT_EQ(ExportList(rows, TExportFormat::Csv, p.page),
                  "檔名,大小(位元組),大小,類別,字串次數\r\n"
                  "\"/資料/a,\"\"b\"\".txt\",3100,3KB,純文字文件,2\r\n"
                  "/x\ty.txt,,0位元組,,\r\n")
            << p.page;
        EXPECT_EQ(ExportList(rows, TExportFormat::Tsv, p.page),
                  "檔名\t大小(位元組)\t大小\t類別\t字串次數\n"
                  "\"/資料/a,\"\"b\"\".txt\"\t3100\t3KB\t純文字文件\t2\n"
                  "\"/x\ty.txt\"\t\t0位元組\t\t\n")
            << p.page;
    }
}

class ListExportTest : public AppTest {};

// The window writes its rows as they stand, sorted, each size in bytes read from its file.
TEST_F(ListExportTest, WritesTheListWithEachFilesBytes) {
    Write("a.txt", std::string(2000, 'x'));
    Write("b, c.txt", "x");
    Tick(".txt");
    Form1->ShellTreeView1->SetPath(root.string());
    Form1->eText->SetText("x");
    Form1->Find();
    Form1->ListView->SetColumnToSort(1);
    Form1->ListView->SetDescend(true); // smaller first
    const std::string file = (root.parent_path() / "out.csv").string();
    Form1->Commands().ExportList(file, TExportFormat::Csv);
    std::ifstream in(file, std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string type = CodePage::ToUtf8(Form1->ListView->Items()[0].SubItems[1]);
    EXPECT_EQ(got, "檔名,大小(位元組),大小,類別,字串次數\r\n\"" + P("b, c.txt") + "\",1,1位元組," +
                       type + ",1\r\n" + P("a.txt") + ",2000,1KB," + type + ",1\r\n");

    EXPECT_THROW(Form1->Commands().ExportList((root / "no" / "such" / "folder.csv").string(),
                                              TExportFormat::Csv),
                 EFCreateError);
}

} // namespace
