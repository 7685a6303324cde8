// The engine harness: the three search phases over a folder, then the matching-line count of
// every kept file, as the result list asks for it.
//
//   zelmora-search --folder DIR --text TEXT [--ext EXT]... [--codepage N]
//
// Prints "count<TAB>path" per kept file on stdout, phase timings on stderr. An engine error goes
// to stderr with exit code 1; bad usage gives the usage text and exit code 2.

#include "platform/core/CodePage.h"
#include "search/FileSearch.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

const char* const kUsage =
    "usage: zelmora-search --folder DIR --text TEXT [--ext EXT]... [--codepage N]\n";

struct Options {
    AnsiString Folder;
    AnsiString Text;
    TStringList Exts;
    std::optional<int> CodePage;
};

bool parseInt(const char* s, int& out) {
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (!*s || *end || v <= 0 || v > 65535) return false;
    out = static_cast<int>(v);
    return true;
}

bool parse(int argc, char** argv, Options& o) {
    bool haveFolder = false, haveText = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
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
        } else if (arg == "--codepage") {
            int page = 0;
            if (!parseInt(value, page)) return false;
            o.CodePage = page;
        } else {
            return false;
        }
    }
    return haveFolder && haveText;
}

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (o.CodePage) CodePage::SetACP(*o.CodePage);

    TdmFileSearch engine;
    dmFileSearch = &engine;
    TStringList files;
    try {
        auto t = Clock::now();
        engine.ListFiles(o.Folder, files);
        const double walk = since(t);
        const int listed = files.Count();
        t = Clock::now();
        engine.FilterByExtension(files, o.Exts);
        const double byExt = since(t);
        const int candidates = files.Count();
        t = Clock::now();
        engine.FilterByContent(files, o.Text);
        const double byContent = since(t);
        t = Clock::now();
        std::string out;
        for (const AnsiString& path : files) {
            out += std::to_string(engine.CountMatchingLines(path, o.Text));
            out += '\t';
            out += path;
            out += '\n';
        }
        const double count = since(t);
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
        std::fprintf(stderr,
                     "listed %d files in %.1f ms; %d by extension in %.1f ms; %d by content in "
                     "%.1f ms; counted in %.1f ms\n",
                     listed, walk, candidates, byExt, files.Count(), byContent, count);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.Message().c_str());
        return 1;
    }
    return 0;
}
