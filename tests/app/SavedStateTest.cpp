#include "AppFixture.h"
#include "tests/common/FullDisk.h"

#include "app/KeptSetFiles.h"
#include "platform/os/Files.h"
#include "platform/settings/RegistryIniFile.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <dlfcn.h>
#include <sys/stat.h>

namespace {

// While set, a file of the kept result sets that is removed gives its bytes back to the filling
// disk, as a file system would (the sets are files beside the hive, which the disk's SQLite layer
// does not see).
bool setsOnTheFullDisk = false;

} // namespace

// Every unlink of this test program comes here (the executable's definition is the one the
// libraries' calls bind to).
extern "C" int unlink(const char* path) noexcept {
    using Real = int (*)(const char*);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "unlink"));
    struct stat st;
    const bool counted = setsOnTheFullDisk && std::strstr(path, ".sets/set") &&
                         !std::strstr(path, ".tmp.") && ::stat(path, &st) == 0;
    const int rc = real(path);
    if (rc == 0 && counted) FullDisk::Room() += st.st_size;
    return rc;
}

class SavedStateTest : public AppTest {};

namespace {

// Rows of about 260 bytes each, their names starting with `tag`.
std::vector<TListItem> manyRows(size_t count, const std::string& tag) {
    std::vector<TListItem> rows(count);
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i].Caption = "/" + tag + std::string(200, 'p') + std::to_string(i) + ".txt";
        rows[i].SubItems = {"1KB", "text", "1"};
    }
    return rows;
}

} // namespace

TEST_F(SavedStateTest, FirstStartKeepsTheDesignedState) {
    EXPECT_EQ(Form1->Caption(), "Zelmora");
    EXPECT_EQ(Form1->Width(), 679);
    EXPECT_EQ(Form1->Height(), 504);
    EXPECT_EQ(Form1->ListView->Items().Count(), 0);
    for (int i = 0; i < Form1->clbFileExt->Count(); ++i)
        EXPECT_FALSE(Form1->clbFileExt->Checked(i));
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(Form1->ListView->Columns()[c].Width(), 50);
    EXPECT_TRUE(Form1->eText->Items().Items().empty());
    // No folder stored: the tree starts at home, so that a first search has a folder.
    EXPECT_EQ(Form1->ShellTreeView1->Path(), getenv("HOME"));
}

TEST_F(SavedStateTest, WholeStateSurvivesARestart) {
    Write("a.txt", "foo\nfoo\nfoo\n");
    Write("b.h", "foo");
    Write("c.txt", "foo\nfoo\n");
    Write(std::string(200, 'd') + "/" + std::string(100, 'e') + ".txt", "foo");
    Form1->ShellTreeView1->SetPath(root.string());
    Tick(".txt");
    Tick(".h");
    Form1->eText->SetText(CodePage::Text("中文"));
    Form1->Find();
    Form1->eText->SetText("foo");
    Form1->Find();
    // Sorted by the count column, twice: ascending after the second click.
    Form1->ListView->ColClick(Form1->ListView->Columns()[3]);
    Form1->ListView->ColClick(Form1->ListView->Columns()[3]);
    ASSERT_TRUE(Form1->ListView->Descend());
    Form1->ListView->setColumnWidth(0, 120);
    const int fittedSize = Form1->ListView->Columns()[1].Width(); // fitted by the first fill
    Form1->SetWidth(800);
    Form1->SetHeight(600);
    std::vector<std::string> rows = Rows();
    ASSERT_EQ(rows.size(), 4u);

    Restart();

    // The rows come back in their order (the long name cut to 255 bytes), re-sorted by the
    // count column; Descend was true, its declared default, so it is not recorded and the list
    // comes back descending.
    EXPECT_EQ(Form1->ListView->ColumnToSort(), 3);
    EXPECT_FALSE(Form1->ListView->Descend());
    EXPECT_TRUE(Form1->ListView->SortMarkShown()); // the header says so
    EXPECT_EQ(Form1->ListView->SortMarkColumn(), 3);
    EXPECT_FALSE(Form1->ListView->SortMarkAscending());
    std::vector<std::string> back = Rows();
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(Form1->ListView->Items()[0].SubItems[2], "3");
    EXPECT_EQ(Form1->ListView->Items()[1].SubItems[2], "2");
    for (int i = 0; i < 4; ++i)
        EXPECT_LE(Form1->ListView->Items()[i].Caption.size(), 255u);
    EXPECT_EQ(Form1->ListView->Columns()[0].Width(), 120);
    EXPECT_EQ(Form1->ListView->Columns()[1].Width(), fittedSize);
    EXPECT_EQ(Form1->eText->Items().Items(),
              (std::vector<AnsiString>{"foo", CodePage::Text("中文")}));
    EXPECT_EQ(Form1->eText->Text(), "foo");
    EXPECT_EQ(Form1->ShellTreeView1->Path(), root.string());
    EXPECT_TRUE(Form1->clbFileExt->Checked(0));
    EXPECT_TRUE(Form1->clbFileExt->Checked(1));
    EXPECT_FALSE(Form1->clbFileExt->Checked(2));
    EXPECT_EQ(Form1->Width(), 800);
    EXPECT_EQ(Form1->Height(), 600);
    EXPECT_EQ(Form1->Caption(), "Zelmora");
}

TEST_F(SavedStateTest, ADeletedFolderIsSwallowedAndReplacedAtTheNextSave) {
    fs::create_directories(root / "gone");
    Form1->ShellTreeView1->SetPath((root / "gone").string());
    Restart();
    EXPECT_EQ(Form1->ShellTreeView1->Path(), (root / "gone").string());
    fs::remove_all(root / "gone");
    Restart(); // the stored folder no longer exists: start-up goes on silently, at home
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Form1->ShellTreeView1->Path(), getenv("HOME"));
    Restart();
    EXPECT_EQ(Form1->ShellTreeView1->Path(), getenv("HOME"));
}

// On a disk with room for the small values but not for the list, the save still writes every
// value it can, in its order: the folder, the history, the size and the ticks come back, the list
// as it was before. The failure is shown once, the store's message first and the hive and the
// cause on a line of their own.
TEST_F(SavedStateTest, AFullDiskKeepsWhatFits) {
    Application->FreeForms();
    std::optional<FullDisk> disk(std::in_place, int64_t(1) << 40);
    CreateModules(host); // the hive opened on the filling disk
    Form1->ShellTreeView1->SetPath(root.string());
    Tick(".h");
    Form1->eText->Items().Assign({"foo", "bar"});
    Form1->eText->SetText("foo");
    Form1->SetWidth(800);
    Form1->SetHeight(600);
    // Some 5 MB of rows: far more than the room left below.
    std::vector<TListItem> rows(20000);
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i].Caption = "/" + std::string(200, 'p') + std::to_string(i) + ".txt";
        rows[i].SubItems = {"1KB", "text", "1"};
    }
    Form1->ListView->Items().Assign(std::move(rows));
    FullDisk::Room() = 256 << 10;
    Application->FreeForms();
    disk.reset();

    const fs::path hive =
        fs::path(getenv("XDG_CONFIG_HOME")) / "registry" / "HKEY_CURRENT_USER.sqlite";
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              "Failed to set data for 'ListView'\n" + hive.string() + ": the disk is full");
    CreateModules(host);
    EXPECT_EQ(Form1->ListView->Items().Count(), 0);
    EXPECT_EQ(Form1->ShellTreeView1->Path(), root.string());
    EXPECT_EQ(Form1->eText->Items().Items(), (std::vector<AnsiString>{"foo", "bar"}));
    EXPECT_EQ(Form1->Width(), 800);
    EXPECT_EQ(Form1->Height(), 600);
    EXPECT_TRUE(Form1->clbFileExt->Checked(1));
    EXPECT_EQ(messages.size(), 1u);
}

// A value of the window that fails for want of space takes the room of the earlier result sets,
// oldest first, as many as it needs, and is written again: the list lands, the newer sets stay,
// and no failure is shown.
TEST_F(SavedStateTest, AValueShortOfSpaceTakesTheRoomOfTheOldestKeptSets) {
    Application->FreeForms();
    std::optional<FullDisk> disk(std::in_place, int64_t(1) << 40);
    CreateModules(host);
    Form1->ShellTreeView1->SetPath(root.string());
    // Four sets of some 4 MB each, oldest first.
    for (int k = 0; k < 4; ++k) {
        Form1->ListView->Items().Assign(manyRows(16000, "set" + std::to_string(k)));
        Form1->ResultSets().SearchCompleted("set" + std::to_string(k), root.string(), {".txt"}, {});
        Form1->ResultSets().Flush();
    }
    const std::vector<TKeptSetEntry> before = Form1->ResultSets().Entries();
    ASSERT_EQ(before.size(), 4u);
    // Some 5 MB of rows, and room for far less.
    Form1->ListView->Items().Assign(manyRows(20000, "list"));
    FullDisk::Room() = 256 << 10;
    setsOnTheFullDisk = true;
    Application->FreeForms();
    setsOnTheFullDisk = false;
    disk.reset();

    EXPECT_TRUE(messages.empty()) << messages.front();
    CreateModules(host);
    EXPECT_EQ(Form1->ListView->Items().Count(), 20000);
    const std::vector<TKeptSetEntry>& after = Form1->ResultSets().Entries();
    // The oldest went; the newest are the ones left, in their order.
    ASSERT_LT(after.size(), before.size());
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after, std::vector<TKeptSetEntry>(before.begin(), before.begin() + after.size()));
    const TKeptSetFiles files(TIni::Instance->IniFile().StorePath());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(files.Read(before[i].Serial).empty(), i >= after.size()) << i;
}

TEST_F(SavedStateTest, AnIniFileBesideTheExecutableIsTakenOverAtStart) {
    Application->FreeForms();
    fs::path bin = root.parent_path() / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "zelmora.ini", std::ios::binary)
        << "[TForm1]\r\nHeight=500\r\nWidth=700\r\n[Main]\r\nRead .h=1\r\n";
    AnsiString saved = Os::ExecutablePath();
    Os::SetExecutablePath((bin / "zelmora").string());
    CreateModules(host);
    EXPECT_EQ(Form1->Width(), 700);
    EXPECT_EQ(Form1->Height(), 500);
    EXPECT_TRUE(Form1->clbFileExt->Checked(1));
    EXPECT_FALSE(Form1->clbFileExt->Checked(0));
    EXPECT_FALSE(fs::exists(bin / "zelmora.ini"));
    // From now on the store is the registry: a second start finds the same values there.
    Form1->SetWidth(720);
    Restart();
    EXPECT_EQ(Form1->Width(), 720);
    EXPECT_EQ(Form1->Height(), 500);
    EXPECT_TRUE(Form1->clbFileExt->Checked(1));
    Os::SetExecutablePath(saved);
}

TEST_F(SavedStateTest, AStartUpErrorIsShownOnceAndNoWindowOpens) {
    Application->FreeForms();
    // A hive that is not a database: the store refuses it and never overwrites it.
    fs::path hive = fs::path(getenv("XDG_CONFIG_HOME")) / "registry" / "HKEY_CURRENT_USER.sqlite";
    fs::create_directories(hive.parent_path());
    std::ofstream(hive, std::ios::binary) << "this is not a database, keep it";
    EXPECT_EQ(RunApplication(), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(hive.string()), std::string::npos) << messages[0];
    EXPECT_EQ(Application->MainForm(), nullptr);
    std::ifstream in(hive, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              "this is not a database, keep it");
    // Tear-down finds nothing to free; the fixture's own modules are recreated for it.
    fs::remove(hive);
    CreateModules(host);
}

// A stored size the screen cannot show comes back within the available desktop area, so the
// whole window, frame included, is on screen when it opens; and never smaller than a window that
// can still be grabbed. A size that fits comes back as it was.
TEST_F(SavedStateTest, StoredSizesAreRestoredWithinTheDesktop) {
    const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        int Stored;
        int Height, Width; // 0: the desktop's
    } rows[] = {
        {2147483647, 0, 0}, {16777215, 0, 0}, {1000000, 0, 0}, {-2147483648, 100, 100},
        {0, 100, 100},      {-1, 100, 100},   {500, 500, 500},
    };
    for (const auto& r : rows) {
        Application->FreeForms();
        {
            TRegistryIniFile hive(TIni::ApplicationKey());
            hive.WriteInteger("TForm1", "Height", r.Stored);
            hive.WriteInteger("TForm1", "Width", r.Stored);
        }
        Restart();
        EXPECT_EQ(Form1->Height(), r.Height ? r.Height : desk.height()) << r.Stored;
        EXPECT_EQ(Form1->Width(), r.Width ? r.Width : desk.width()) << r.Stored;
    }
    // Saved while maximised: the inside alone fills the desktop, so the size saved is larger than
    // the desktop by the frame.
    Form1->showMaximized();
    QCoreApplication::processEvents();
    ASSERT_GT(Form1->Height(), desk.height());
    Restart();
    Form1->Show();
    const QRect outer(Form1->pos(), QSize(Form1->Width(), Form1->Height()));
    EXPECT_TRUE(desk.contains(outer))
        << outer.x() << "," << outer.y() << " " << outer.width() << "x" << outer.height();
}
