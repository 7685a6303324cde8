/*
 * Checks the kept result sets at three levels: the byte encoding of one set, the budget that
 * decides which sets stay, and the window's back and forward steps. The encoding and budget tests
 * work on values built in memory. The window tests share a fixture of three small files whose
 * words give each search its own list of rows, so the rows shown tell which set is current. A set
 * joins the entries only when messages are processed after a search or the window closes, so the
 * tests pump messages before they count or step.
 */
#include "AppFixture.h"

#include "app/KeptSets.h"

#include <QTest>

namespace {

TKeptSet sampleSet(int rows) {
    TKeptSet set;
    set.Text = "needle";
    set.Folder = "/tmp/tree";
    set.Ticks = {".txt", ".h"};
    set.Options.IgnoreCase = true;
    set.Options.ExcludeFolders = {".git", "build"};
    set.Options.Encoding = TSearchOptions::TEncoding::Auto;
    set.Options.FallbackCodePage = 950;
    set.ColumnToSort = 3;
    set.Descend = true;
    set.ExtraSort = 1;
    set.ExtraAscending = false;
    set.Widths = {300, 60, 80, 50};
    set.RowCount = static_cast<uint32_t>(rows);
    for (int r = 0; r < rows; ++r) {
        TListItemData& row = set.Rows.emplace_back();
        row.Caption = "/tmp/tree/f" + std::to_string(r) + ".txt";
        row.SubItems = {"1KB", "text", std::to_string(r)};
        row.SubItemImages.resize(3, -1);
        // Too large for a double to hold exactly, and one apart from row to row, so a time rounded
        // on its way through the bytes fails the comparison of the rows.
        row.ModifiedNs = 1'700'000'000'123'456'789 + r;
    }
    return set;
}

} // namespace

TEST(KeptSets, RoundTripAndRefusals) {
    const TKeptSet set = sampleSet(3);
    const std::string bytes = EncodeKeptSet(set);
    const TKeptSet back = DecodeKeptSet(bytes);
    EXPECT_EQ(back.Text, set.Text);
    EXPECT_EQ(back.Folder, set.Folder);
    EXPECT_EQ(back.Ticks, set.Ticks);
    EXPECT_EQ(back.Options, set.Options);
    EXPECT_EQ(back.ColumnToSort, 3);
    EXPECT_TRUE(back.Descend);
    EXPECT_EQ(back.ExtraSort, 1);
    EXPECT_FALSE(back.ExtraAscending);
    EXPECT_EQ(back.Widths, set.Widths);
    EXPECT_EQ(back.Rows, set.Rows);
    // Cut anywhere, a value is refused, never read past its end.
    for (size_t n = 0; n < bytes.size(); n += 7)
        EXPECT_THROW(DecodeKeptSet(bytes.substr(0, n)), Exception) << n;
    // A wrong start must be refused with EFilerError itself, while the cut values above may raise
    // any Exception.
    EXPECT_THROW(DecodeKeptSet("ZKS0"), EFilerError);
}

// Past ten sets the oldest go; over the bytes the oldest with rows loses them first, then the
// oldest goes.
TEST(KeptSets, BudgetDropsRowsThenSets) {
    // The division rounds down, so adding 1 makes four of these exceed the limit by 1 to 4 bytes
    // while three stay below it. Stripping the rows of one set is then enough.
    const uint64_t big = MostKeptBytes / 4 + 1; // four of them just over
    struct Row {
        const char* name;
        std::vector<TKeptSetEntry> entries; // newest first
        std::vector<uint32_t> kept, stripped, dropped;
    } rows[] = {
        {"within", {{3, 10, true}, {2, 10, true}, {1, 10, true}}, {3, 2, 1}, {}, {}},
        {"eleven", {}, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2}, {}, {1}},
        {"over: the oldest with rows loses them",
         {{4, big, true}, {3, big, true}, {2, big, false}, {1, big, true}},
         {4, 3, 2, 1},
         {1},
         {}},
        {"over with no rows left: the oldest goes",
         {{2, MostKeptBytes, false}, {1, 100, false}},
         {2},
         {},
         {1}},
    };
    // Fills the "eleven" case by its index, so that case must stay second in the table. Serials
    // run from 11 down to 1 because entries are listed newest first.
    for (uint32_t s = 11; s >= 1; --s)
        rows[1].entries.push_back({s, 10, true});
    for (const auto& r : rows) {
        std::vector<uint32_t> stripped, dropped;
        const auto kept = BudgetKeptSets(r.entries, 100, stripped, dropped);
        std::vector<uint32_t> serials;
        for (const auto& e : kept)
            serials.push_back(e.Serial);
        EXPECT_EQ(serials, r.kept) << r.name;
        EXPECT_EQ(stripped, r.stripped) << r.name;
        EXPECT_EQ(dropped, r.dropped) << r.name;
    }
    // The index text must bring back the order, the sizes and the flag of each entry, both true
    // and false.
    EXPECT_EQ(KeptSetIndexFromText(KeptSetIndexText({{3, 77, true}, {1, 5, false}})),
              (std::vector<TKeptSetEntry>{{3, 77, true}, {1, 5, false}}));
}

class ResultSetsTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // "alpha" is found in a.txt alone, "beta" in a.txt and b.txt, "gamma" in c.txt alone.
        Write("a.txt", "alpha\nbeta\n");
        Write("b.txt", "beta\n");
        Write("c.txt", "gamma\n");
        Tick(".txt");
        Form1->ShellTreeView1->SetPath(root.string());
    }
    // A search, then the messages the window runs after it (the set is written then).
    void SearchFor(const char* text) {
        Form1->eText->SetText(text);
        Form1->Find();
        Application->ProcessMessages();
    }
    // File names without their folder, sorted, so a comparison doesn't depend on the list's own
    // sort order.
    std::vector<std::string> Shown() {
        std::vector<std::string> out;
        for (int r = 0; r < Form1->ListView->Items().Count(); ++r)
            out.push_back(fs::path(Form1->ListView->Items()[r].Caption).filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Each completed search is kept; back and forward show each with its rows, FFileList, caption
// and text, and F3 views with its text; the sets survive a restart.
TEST_F(ResultSetsTest, BackAndForwardThroughTheSearches) {
    TResultSets& sets = Form1->ResultSets();
    EXPECT_FALSE(sets.CanGoBack());
    SearchFor("alpha");
    SearchFor("beta");
    SearchFor("gamma");
    ASSERT_EQ(sets.Entries().size(), 3u);
    EXPECT_FALSE(sets.CanGoForward());
    struct Row {
        const char* step;
        std::vector<std::string> rows;
        const char* text;
    } rows[] = {
        {"back", {"a.txt", "b.txt"}, "beta"},      {"back", {"a.txt"}, "alpha"},
        {"back (none older)", {"a.txt"}, "alpha"}, {"forward", {"a.txt", "b.txt"}, "beta"},
        {"forward", {"c.txt"}, "gamma"},
    };
    // The steps build on each other, starting from "gamma", the newest. The third finds nothing
    // older than "alpha" and must leave everything as it was.
    for (const auto& r : rows) {
        if (std::string(r.step).starts_with("back"))
            sets.GoBack();
        else
            sets.GoForward();
        EXPECT_EQ(Shown(), r.rows) << r.step;
        EXPECT_EQ(Form1->FFileList->Count(), static_cast<int>(r.rows.size())) << r.step;
        EXPECT_EQ(Form1->Caption(), std::string("Zelmora - Search For [") + r.text + "]") << r.step;
        EXPECT_EQ(Form1->eText->Text(), r.text) << r.step;
        EXPECT_EQ(Form1->Viewers().ListText(), r.text) << r.step;
    }
    sets.GoBack();
    Restart();
    ASSERT_EQ(Form1->ResultSets().Entries().size(), 3u);
    // "beta" was on show at the restart, yet one step back leads to "beta" again: a restart begins
    // at the newest set, not at the one last shown.
    Form1->ResultSets().GoBack();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(Form1->Caption(), "Zelmora - Search For [beta]");
}

// The keys, and nothing moves while a search runs.
TEST_F(ResultSetsTest, KeysAndNotWhileASearchRuns) {
    SearchFor("alpha");
    SearchFor("beta");
    Form1->Show();
    Form1->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    QTest::keyClick(Form1->ListView, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(Form1->eText->Text(), "alpha");
    QTest::keyClick(Form1->ListView, Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(Form1->eText->Text(), "beta");
    bool checked = false;
    host.OnPump = [&] {
        // The hook may be called many times, also outside a search; the checks run once, at the
        // first call during one.
        if (checked || !fStatus->FRunning) return;
        checked = true;
        // An older set does exist here, so only the running search can make this false.
        EXPECT_FALSE(Form1->ResultSets().CanGoBack());
        Form1->ResultSets().GoBack(); // does nothing
        EXPECT_EQ(Form1->ResultSets().Position(), 0u);
    };
    SearchFor("gamma");
    // The hook holds references to this test's locals, so it is cleared before they go out of
    // scope.
    host.OnPump = {};
    // Without this, a hook that never met a running search would let the test pass with nothing
    // checked.
    EXPECT_TRUE(checked);
    EXPECT_TRUE(Form1->ResultSets().CanGoBack());
    Form1->hide();
}

// The set is written once the window's messages run after the search, not inside it; one still
// waiting when the window closes is written then.
TEST_F(ResultSetsTest, WrittenAfterTheSearch) {
    // SearchFor would process the messages at once, so the search is started by hand to see the
    // state before them.
    Form1->eText->SetText("alpha");
    Form1->Find();
    EXPECT_TRUE(Form1->ResultSets().Entries().empty());
    Application->ProcessMessages();
    EXPECT_EQ(Form1->ResultSets().Entries().size(), 1u);
    Form1->eText->SetText("beta");
    Form1->Find();
    // No messages are processed between the second search and the restart, so its set can only be
    // written by the closing.
    Restart();
    EXPECT_EQ(Form1->ResultSets().Entries().size(), 2u);
}

// Past ten searches the oldest goes from the store too.
TEST_F(ResultSetsTest, TenAreKept) {
    // The two texts alternate, so repeated searches count as sets of their own: twelve searches
    // leave ten sets, and the first two are gone.
    for (int i = 0; i < 12; ++i)
        SearchFor(i % 2 ? "alpha" : "beta");
    const auto& entries = Form1->ResultSets().Entries();
    ASSERT_EQ(entries.size(), MostKeptSets);
    const TKeptSetFiles files(TIni::Instance->IniFile().StorePath());
    // An empty read means the store holds nothing for that serial. The last entry is the oldest
    // one kept, so the two reads look at both sides of the limit.
    EXPECT_TRUE(files.Read(1).empty());
    EXPECT_FALSE(files.Read(entries.back().Serial).empty());
}
