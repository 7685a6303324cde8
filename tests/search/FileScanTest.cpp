#include "search/FileScan.h"
#include "search/FileSearch.h"

#include "SearchTestUtil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <typeinfo>

using SearchTest::TempDir;
using SearchTest::WriteFile;
namespace fs = std::filesystem;

namespace {

using R = Os::TFileReader::TOpenResult;

// The kind of error an open's failure raises, by its own type.
const char* kindOf(const std::exception_ptr& error) {
    if (!error) return "none";
    try {
        std::rethrow_exception(error);
    } catch (const ETooManyOpenFilesError&) {
        return "too many";
    } catch (const EFileGoneError&) {
        return "gone";
    } catch (const ENotRegularError&) {
        return "not regular";
    } catch (const EFOpenError&) {
        return "cannot open";
    } catch (...) {
    }
    return "other";
}

AnsiString messageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.Message();
    }
}

TScanSettings settingsFor(const AnsiString& text) {
    TScanSettings s;
    static_cast<TScanPlan&>(s) = MakeScanPlan(text, {}, CodePage::UTF8);
    s.BlockSize = 4;
    return s;
}

} // namespace

// The one open-and-scan names what the open saw, by the result and by the error's type, each an
// EFOpenError with the text users read; a file that opens is scanned as the goal says.
TEST(OpenAndScan, NamesWhatTheOpenSaw) {
    CodePageScope page(CodePage::UTF8);
    TempDir dir;
    WriteFile(dir / "file", "needle\nneedle\n");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "nowhere", dir / "link-dangling");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Row {
        std::string path;
        bool listed;
        R opened;
        const char* kind;
    } rows[] = {
        {dir / "file", false, R::Opened, "none"},
        {dir / "file", true, R::Opened, "none"},
        {dir / "missing", false, R::Missing, "gone"},
        {dir / "missing", true, R::Missing, "gone"},
        {dir / "link-dangling", false, R::Missing, "gone"},
        {dir / "folder", false, R::NotAFile, "not regular"},
        {dir / "fifo", true, R::NotAFile, "not regular"},
    };
    const TScanSettings s = settingsFor("needle");
    const std::atomic<bool> never{false};
    TScanBuffer buffer;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path + (r.listed ? " listed" : ""));
        const TFileScan scan =
            OpenAndScan({r.path, r.listed}, s, nullptr, buffer, never, TScanGoal::Count);
        EXPECT_EQ(scan.Opened, r.opened);
        EXPECT_STREQ(kindOf(scan.Error), r.kind);
        EXPECT_EQ(scan.NoFile(), r.opened == R::Missing || r.opened == R::NotAFile);
        if (scan.Error) EXPECT_EQ(messageOf(scan.Error), "Cannot open file " + r.path);
        if (!scan.Error) EXPECT_EQ(scan.Count, 2);
    }
    const TFileScan first =
        OpenAndScan({dir / "file", false}, s, nullptr, buffer, never, TScanGoal::FirstHit);
    EXPECT_EQ(first.Count, 1);
    EXPECT_EQ(kindOf(OpenFailure(R::NoDescriptors, "p")), std::string("too many"));
    EXPECT_EQ(messageOf(OpenFailure(R::NoDescriptors, "p")), "Too many open files: p");
    EXPECT_EQ(kindOf(OpenFailure(R::Denied, "p")), std::string("cannot open"));
    EXPECT_FALSE(OpenFailure(R::Opened, "p"));
}

// The skipped list's reason is the one the failing open named, whatever is at the path by the time
// the error is handed over: nothing is looked at again.
TEST(OpenAndScan, SkipReasonsComeFromTheFailureNotFromASecondLook) {
    TempDir dir;
    const std::string there = dir / "there.txt", gone = dir / "gone.txt";
    WriteFile(there, "x");
    TSearchOptions o;
    o.SkipUnreadable = true;
    TdmFileSearch engine;
    engine.SetOptions(o);
    // A file that was missing at its open and has come back since is still named gone, and one
    // refused at its open and removed since is still one that could not be opened.
    EXPECT_TRUE(engine.SkipFailed(there, OpenFailure(R::Missing, there)));
    EXPECT_TRUE(engine.SkipFailed(there, OpenFailure(R::NotAFile, there)));
    EXPECT_TRUE(engine.SkipFailed(gone, OpenFailure(R::Denied, gone)));
    EXPECT_FALSE(engine.SkipFailed(gone, OpenFailure(R::NoDescriptors, gone)));
    const std::vector<TSkipped> expected{{there, TSkipReason::Gone},
                                         {there, TSkipReason::NotRegular},
                                         {gone, TSkipReason::CannotOpen}};
    EXPECT_EQ(engine.Skipped(), expected);
}
