// Times the viewer of one file's matching lines on a large file, warm: the engine's count alone
// (the result list's path), the viewer's scan (the counted lines with their numbers and up to five
// lines around each), and the real viewer window offscreen, from its creation to its first rows
// and to the end of its search. Prints each run and the medians.
//
//   bench_viewer [--file PATH] [--mb N] [--matches N] [--hit-lines N] [--runs N] [--text TEXT]
//
// Without --file a text file of --mb megabytes (default 200) is written to a temporary folder,
// lines of 20 to 120 bytes with mixed line ends and --matches lines (default 300) holding the
// text, spread evenly; it is removed at the end. --hit-lines N writes instead N lines that each
// hold the text alone, the densest file there is (60000000 of them, about 700 MB, for the
// viewer's memory; run under /usr/bin/time -v for the peak).

#include "app/Startup.h"
#include "app/ViewerUnit.h"
#include "platform/os/Files.h"
#include "search/LineScanner.h"
#include "search/MatchingLines.h"

#include <QAbstractItemModel>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Options {
    std::string File, Text = "zelmora-hit";
    long Mb = 200, Matches = 300, HitLines = 0;
    int Runs = 7;
};

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i], value = argv[i + 1];
        if (arg == "--file")
            o.File = value;
        else if (arg == "--text")
            o.Text = value;
        else if (arg == "--mb")
            o.Mb = std::stol(value);
        else if (arg == "--matches")
            o.Matches = std::stol(value);
        else if (arg == "--hit-lines")
            o.HitLines = std::stol(value);
        else if (arg == "--runs")
            o.Runs = std::stoi(value);
        else
            return false;
    }
    return argc % 2 == 1;
}

void writeHitLines(const std::string& path, const Options& o) {
    std::ofstream out(path, std::ios::binary);
    std::string line = o.Text;
    line += '\n';
    std::string chunk;
    for (int i = 0; i < 4096; ++i)
        chunk += line;
    for (long n = 0; n < o.HitLines; n += 4096) {
        const long lines = std::min<long>(4096, o.HitLines - n);
        out.write(chunk.data(), static_cast<std::streamsize>(line.size()) * lines);
    }
}

void writeCorpus(const std::string& path, const Options& o) {
    if (o.HitLines > 0) return writeHitLines(path, o);
    std::mt19937 rng(1);
    const uint64_t size = static_cast<uint64_t>(o.Mb) << 20;
    const uint64_t every = o.Matches > 0 ? size / static_cast<uint64_t>(o.Matches) : size + 1;
    const char* ends[] = {"\n", "\r\n", "\n", "\r"};
    std::ofstream out(path, std::ios::binary);
    std::string line;
    uint64_t written = 0, nextHit = every / 2;
    while (written < size) {
        line.clear();
        const size_t len = 20 + rng() % 100;
        while (line.size() < len)
            line += static_cast<char>(rng() % 5 == 0 ? ' ' : 'a' + rng() % 26);
        if (written >= nextHit) {
            line.insert(line.size() / 2, o.Text);
            nextHit += every;
        }
        line += ends[rng() % 4];
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
        written += line.size();
    }
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: bench_viewer [--file PATH] [--mb N] [--matches N] "
                             "[--hit-lines N] [--runs N] [--text TEXT]\n");
        return 2;
    }
    const fs::path home =
        fs::temp_directory_path() / ("zelmora-bench-viewer-" + std::to_string(::getpid()));
    fs::create_directories(home / "config");
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Os::SetExecutablePath((home / "zelmora").string());
    std::string path = o.File;
    if (path.empty()) {
        path = (home / "big.txt").string();
        writeCorpus(path, o);
    }
    const CodePage::LeadByteTable& lead = CodePage::LeadBytes(CodePage::Latin1);
    CodePage::SetACP(CodePage::Latin1);
    std::printf("file %s, %.0f MB, text \"%s\"\n", path.c_str(),
                static_cast<double>(fs::file_size(path)) / (1 << 20), o.Text.c_str());

    std::vector<double> count, first, end, winFirst, winEnd;
    int64_t counted = 0;
    {
        TApplication app(argc, argv);
        SetUpLookAndFeel();
        for (int run = 0; run <= o.Runs; ++run) { // run 0 warms the cache
            // The result list's count: the engine's counting path.
            const auto countStart = Clock::now();
            Os::TFileReader file;
            file.Open(path);
            std::vector<char> buffer;
            TLineScanner scanner(o.Text, lead);
            counted = scanner.Run([&](char* d, size_t m) { return file.Read(d, m); }, buffer,
                                  256 * 1024, false);
            const auto countEnd = Clock::now();

            // The viewer's scan: the counted lines, their numbers, and the lines around them.
            const auto scanStart = Clock::now();
            Os::TFileReader again;
            again.Open(path);
            TMatchingLinesScan scan({.Needle = o.Text, .Page = CodePage::Latin1});
            const std::atomic<bool> never{false};
            Clock::time_point scanFirst{};
            const int64_t listed = scan.Run(again, never, [&](std::vector<TShownLine>&&, int64_t) {
                if (scanFirst == Clock::time_point{}) scanFirst = Clock::now();
            });
            const auto scanEnd = Clock::now();

            // The window, from its creation to its first rows and to the end of its search.
            const auto windowStart = Clock::now();
            Clock::time_point windowFirst{};
            auto* viewer = new TfViewer(path, o.Text);
            QObject::connect(viewer->lvLines->model(), &QAbstractItemModel::rowsInserted, [&] {
                if (windowFirst == Clock::time_point{}) windowFirst = Clock::now();
            });
            viewer->Show();
            while (viewer->Scanning())
                QTest::qWait(1);
            const auto windowEnd = Clock::now();
            const int64_t shown = viewer->MatchCount();
            const size_t rows = viewer->Lines().RowCount();
            const size_t rowBytes = viewer->Lines().MemoryBytes();
            delete viewer;

            if (listed != counted || shown != counted) {
                std::fprintf(stderr, "counts differ: count %lld, scan %lld, window %lld\n",
                             static_cast<long long>(counted), static_cast<long long>(listed),
                             static_cast<long long>(shown));
                return 1;
            }
            if (run == 0) continue;
            count.push_back(ms(countStart, countEnd));
            first.push_back(ms(scanStart, scanFirst));
            end.push_back(ms(scanStart, scanEnd));
            winFirst.push_back(ms(windowStart, windowFirst));
            winEnd.push_back(ms(windowStart, windowEnd));
            std::printf("run %d: count %.1f ms | viewer scan: first lines %.1f ms, end %.1f ms | "
                        "window: first rows %.1f ms, end %.1f ms, %zu rows in %.1f MB\n",
                        run, count.back(), first.back(), end.back(), winFirst.back(), winEnd.back(),
                        rows, static_cast<double>(rowBytes) / (1 << 20));
            std::fflush(stdout);
        }
    }
    std::printf("median of %d runs, %lld matching lines: count %.1f ms | viewer scan: first lines "
                "%.1f ms, end %.1f ms | window: first rows %.1f ms, end %.1f ms\n",
                o.Runs, static_cast<long long>(counted), median(count), median(first), median(end),
                median(winFirst), median(winEnd));
    std::error_code ec;
    fs::remove_all(home, ec);
    return 0;
}
