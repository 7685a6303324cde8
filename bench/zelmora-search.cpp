// The engine harness: the three search phases over a folder, then the size and matching-line
// count of every kept file, as the result list asks for them.
//
//   zelmora-search --folder DIR --text TEXT [--ext EXT]... [--codepage N] [--threads N] [--null]
//   zelmora-search --list --folder DIR [--ext EXT]... [options as above]
//                  [--no-read-ahead] [--ignore-case] [--whole-word] [--regex]
//                  [--ext-any-case] [--no-extension] [--hidden] [--exclude PATTERN]...
//                  [--follow-links] [--gitignore] [--skip-unreadable] [--encoding auto|system]
//                  [--fallback-codepage N] [--include-name PATTERN]... [--exclude-name PATTERN]...
//                  [--min-size N[K|M|G]] [--max-size N[K|M|G]] [--modified-within-days N]
//                  [--modified-since YYYY-MM-DD]
//
// The size and date range leaves out the files outside it, as the window's does: --min-size and
// --max-size (bytes, or with K, M or G as 1024-based units; both bounds inclusive),
// --modified-within-days (counted from the search's start) and --modified-since (from the day's
// first second in local time).
//
// Prints "count<TAB>path" per kept file on stdout, each ended by a line feed, or by a NUL with
// --null (a file name may hold a line feed); phase timings go to stderr. --threads 1 runs the
// content phase and the counts on the calling thread alone. As in the window, the workers start
// on the content while the tree is still walked; --no-read-ahead keeps them idle until the
// content phase. --ignore-case, --whole-word and --regex (TEXT is then a pattern) are the search
// options, counted as the window counts with them; --ext-any-case, --no-extension, --hidden,
// --exclude (a folder-name pattern, once per pattern) and --follow-links choose the files as the
// window's options do, and so do --include-name and --exclude-name (a file-name pattern, once per
// pattern: a name that matches an included one passes whatever is ticked, one that matches an
// excluded one never passes); --gitignore follows the repositories' ignore files (.gitignore,
// .ignore, info/exclude and the user's excludes file) as 遵循 .gitignore does. With
// --skip-unreadable, a file or folder that can't be read is skipped, and each skipped one is named on stderr: "skipped<TAB>path<TAB>reason". --encoding auto
// reads each file in its own encoding (a UTF-16 mark, else strict UTF-8, else the fallback page:
// --fallback-codepage, by default the one the locale's language suggests); --encoding system,
// the default, reads every file in the code page. An engine error (an invalid pattern among them,
// and running out of memory: "Out of memory: <path>") goes to stderr with exit code 1; bad usage
// gives the usage text and exit code 2, and so does a --folder that does not exist or is no folder
// (the engine would pass it as an empty folder; the window can't choose one). --list prints the
// paths the walk lists (with --ext, those the extension filter keeps), each ended as above, and
// searches nothing.
// --walk-threads N reads folders on N threads ahead of the walk (0: the walk reads them itself;
// by default, with 8 CPUs and threads or more, a quarter of them, at most 4, none below).

#include "platform/core/CodePage.h"
#include "platform/os/Files.h"
#include "platform/os/Memory.h"
#include "search/FileRange.h"
#include "search/FileSearch.h"
#include "search/OptionTable.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <system_error>

namespace {

// The usage text: the boolean search options' flags in the table's order, the excluded folders'
// among them.
std::string usage() {
    std::string text = "usage: zelmora-search --folder DIR --text TEXT [--ext EXT]... "
                       "[--codepage N] [--threads N] [--walk-threads N] [--list] [--null] "
                       "[--no-read-ahead]";
    for (const TOptionRow& row : OptionRows()) {
        if (row.Field == ExcludedFoldersBefore) text += " [--exclude PATTERN]...";
        text += " [--" + std::string(row.Flag) + "]";
    }
    text += " [--min-size N[K|M|G]] [--max-size N[K|M|G]] [--modified-within-days N] "
            "[--modified-since YYYY-MM-DD]";
    return text + " [--encoding auto|system] [--fallback-codepage N] [--include-name PATTERN]... "
                  "[--exclude-name PATTERN]...\n"
                  "       zelmora-search --list --folder DIR [--ext EXT]... [options]\n";
}

struct Options {
    AnsiString Folder;
    AnsiString Text;
    TStringList Exts;
    std::optional<int> CodePage;
    std::optional<int> Threads;
    std::optional<int> WalkThreads;
    bool Null = false;
    bool ReadAhead = true;
    bool List = false;
    TSearchOptions Search;
};

// The flags that take no value, and what each one sets.
bool parseFlag(const std::string& arg, Options& o) {
    if (arg == "--null") {
        o.Null = true;
        return true;
    }
    if (arg == "--no-read-ahead") {
        o.ReadAhead = false;
        return true;
    }
    if (arg == "--list") {
        o.List = true;
        return true;
    }
    for (const TOptionRow& row : OptionRows())
        if (arg == "--" + std::string(row.Flag)) {
            Set(row, o.Search);
            return true;
        }
    return false;
}

bool parseInt(const char* s, int& out) {
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (!*s || *end || v <= 0 || v > 65535) return false;
    out = static_cast<int>(v);
    return true;
}

// A size: digits, then nothing (bytes) or K, M or G (1024-based); none when it would not fit.
std::optional<uint64_t> parseSize(std::string_view text) {
    int shift = 0;
    if (!text.empty()) {
        const char unit = text.back();
        shift = unit == 'K' ? 10 : unit == 'M' ? 20 : unit == 'G' ? 30 : 0;
        if (shift) text.remove_suffix(1);
    }
    if (text.empty() || text.size() > 15) return std::nullopt;
    uint64_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (n > (UINT64_MAX >> shift)) return std::nullopt;
    return n << shift;
}

bool parse(int argc, char** argv, Options& o) {
    bool haveFolder = false, haveText = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (parseFlag(arg, o)) continue;
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        if (arg == "--folder") {
            o.Folder = value;
            haveFolder = true;
        } else if (arg == "--text") {
            o.Text = value;
            haveText = true;
        } else if (arg == "--ext") {
            o.Exts.Add(value);
        } else if (arg == "--exclude") {
            o.Search.ExcludeFolders.push_back(value);
        } else if (arg == "--include-name") {
            o.Search.IncludeNames.push_back(value);
        } else if (arg == "--exclude-name") {
            o.Search.ExcludeNames.push_back(value);
        } else if (arg == "--min-size" || arg == "--max-size") {
            const std::optional<uint64_t> size = parseSize(value);
            if (!size) {
                std::fprintf(stderr, "zelmora-search: %s takes N, NK, NM or NG, not %s\n",
                             arg.c_str(), value);
                return false;
            }
            (arg == "--min-size" ? o.Search.MinSize : o.Search.MaxSize) = size;
        } else if (arg == "--modified-within-days") {
            int days = 0;
            if (!parseInt(value, days) || days > MaxModifiedWithinDays) {
                std::fprintf(stderr,
                             "zelmora-search: --modified-within-days takes 1 to %d, not %s\n",
                             MaxModifiedWithinDays, value);
                return false;
            }
            o.Search.ModifiedWithinDays = days;
        } else if (arg == "--modified-since") {
            o.Search.ModifiedSince = ParseCalendarDay(value);
            if (!o.Search.ModifiedSince) {
                std::fprintf(stderr,
                             "zelmora-search: --modified-since takes a day from %d-01-01 to "
                             "%d-12-31 as YYYY-MM-DD, not %s\n",
                             FirstCalendarYear, LastCalendarYear, value);
                return false;
            }
        } else if (arg == "--codepage") {
            int page = 0;
            if (!parseInt(value, page)) return false;
            o.CodePage = page;
        } else if (arg == "--encoding") {
            if (std::strcmp(value, "auto") != 0 && std::strcmp(value, "system") != 0) {
                std::fprintf(stderr, "zelmora-search: --encoding takes auto or system, not %s\n",
                             value);
                return false;
            }
            o.Search.Encoding = std::strcmp(value, "auto") == 0 ? TSearchOptions::TEncoding::Auto
                                                                : TSearchOptions::TEncoding::System;
        } else if (arg == "--fallback-codepage") {
            int page = 0;
            if (!parseInt(value, page) || !CodePage::IsKnown(page)) {
                std::fprintf(stderr, "zelmora-search: --fallback-codepage: no code page %s\n",
                             value);
                return false;
            }
            o.Search.FallbackCodePage = page;
        } else if (arg == "--walk-threads") {
            int n = 0;
            if (std::strcmp(value, "0") != 0 && (!parseInt(value, n) || n > 64)) return false;
            o.WalkThreads = n;
        } else if (arg == "--threads") {
            int n = 0;
            if (!parseInt(value, n) || n > 256) return false;
            o.Threads = n;
        } else {
            return false;
        }
    }
    return haveFolder && (haveText || o.List);
}

// --list: the walk, and with ticks the extension filter, printed.
int list(TdmFileSearch& engine, const Options& o, TStringList& files) {
    try {
        engine.ListFiles(o.Folder, files);
        if (o.Exts.Count() > 0) engine.FilterByExtension(files, o.Exts);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.Message().c_str());
        return 1;
    }
    std::string out;
    TStringList::TReader reader(files);
    for (int i = 0; i < files.Count(); ++i) {
        out += reader.At(i);
        out += o.Null ? '\0' : '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

// Says why the folder can't be searched, when it does not exist or is no folder.
bool isSearchableFolder(const AnsiString& folder) {
    std::error_code error;
    const auto status = std::filesystem::status(folder, error);
    if (std::filesystem::is_directory(status)) return true;
    const bool missing = error || status.type() == std::filesystem::file_type::not_found;
    std::fprintf(stderr, "zelmora-search: --folder %s %s\n", folder.c_str(),
                 missing ? "does not exist" : "is no folder");
    return false;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fputs(usage().c_str(), stderr);
        return 2;
    }
    if (!isSearchableFolder(o.Folder)) return 2;
    if (o.CodePage) CodePage::SetACP(*o.CodePage);
    Os::RaiseOpenFileLimit();
    Os::TuneHeap();

    TdmFileSearch engine;
    if (o.Threads) engine.SetThreads(static_cast<unsigned>(*o.Threads));
    if (o.WalkThreads) engine.SetWalkThreads(static_cast<unsigned>(*o.WalkThreads));
    engine.SetOptions(o.Search);
    dmFileSearch = &engine;
    TStringList files;
    if (o.List) return list(engine, o, files);
    try {
        const TdmFileSearch::TSearchResult r = engine.Search(o.Folder, o.Exts, o.Text, o.ReadAhead);
        std::string out;
        for (const TdmFileSearch::TFoundFile& f : r.Files) {
            out += std::to_string(f.Count);
            out += '\t';
            out += f.Path;
            out += o.Null ? '\0' : '\n';
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
        for (const TSkipped& skipped : engine.Skipped())
            std::fprintf(stderr, "skipped\t%s\t%s\n", skipped.Path.c_str(),
                         SkipReasonText(skipped.Reason));
        std::fprintf(stderr,
                     "listed %d files in %.1f ms; %d by extension in %.1f ms; %d by content in "
                     "%.1f ms; counted in %.1f ms\n",
                     r.Listed, r.WalkMs, r.Candidates, r.ExtensionMs, r.Kept, r.ContentMs,
                     r.FactsMs);
        if (const TIndexReport& index = engine.IndexReport(); index.On)
            std::fprintf(stderr, "index: passed by %lld files%s%s%s\n",
                         static_cast<long long>(index.PassedBy),
                         index.SetAside ? "; a damaged index set aside" : "",
                         index.Fault != TIndexFault::None ? "; without the index: " : "",
                         IndexFaultText(index.Fault));
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.Message().c_str());
        return 1;
    } catch (const std::bad_alloc&) {
        // Out of memory outside the scan of a file (which names its file): the list, the output.
        std::fprintf(stderr, "%s\n", std::string(Messages::OutOfMemory).c_str());
        return 1;
    }
    return 0;
}
