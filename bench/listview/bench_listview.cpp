// Times the result list with a shown view (offscreen): filling N rows under one update, sorting
// them by each column in both directions, and the filter's keystrokes, each including the repaint
// that follows; and reports the process's memory a row once the fill's input is freed, so that the
// figure is the list's own.

#include "app/KeptSets.h"
#include "app/MainUnit.h"
#include "components/SortedListView.h"

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Hit {
    std::string Path, Size, Type, Count;
};

// Rows shaped like search hits: paths under a few hundred folders, size texts of varying length,
// a handful of type names, small counts.
std::vector<Hit> makeHits(int n) {
    std::mt19937 rng(42);
    const char* types[] = {"C++ source code", "C header", "plain text document",
                           "Pascal source code", "C++ header"};
    const char* units[] = {"位元組", "KB", "MB"};
    std::vector<Hit> hits;
    hits.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        Hit h;
        h.Path = "/home/user/src/project" + std::to_string(rng() % 40) + "/module" +
                 std::to_string(rng() % 300) + "/file" + std::to_string(rng() % 100000) + ".cpp";
        h.Size = std::to_string(rng() % 1024) + units[rng() % 3];
        h.Type = types[rng() % 5];
        h.Count = std::to_string(1 + rng() % 200);
        hits.push_back(std::move(h));
    }
    return hits;
}

void pump() {
    QCoreApplication::processEvents();
}

double fill(TSortedListView& list, const std::vector<Hit>& hits) {
    auto t = Clock::now();
    list.BeginUpdate();
    list.Items().Clear();
    for (const Hit& h : hits) {
        TListItem& row = list.Items().Add();
        row.Caption = h.Path;
        row.SubItems.push_back(h.Size);
        row.SubItems.push_back(h.Type);
        row.SubItems.push_back(h.Count);
        row.ImageIndex = 0;
    }
    list.EndUpdate();
    pump();
    return msSince(t);
}

// The process's resident memory in bytes.
long long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::string runtime = "/tmp/bench-listview-" + std::to_string(getpid());
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 0);
    QApplication app(argc, argv);
    int n = argc > 1 ? std::atoi(argv[1]) : 100000;

    TSortedListView list(nullptr);
    const int tags[] = {0, 1, 0, 1};
    for (int tag : tags)
        list.Columns().Add().SetTag(tag);
    list.SetSortType(TSortType::stData);
    list.SetSortKey(1, SizeTextBytes); // as the main window orders its size column
    list.SetViewStyle(TViewStyle::vsReport);
    list.resize(800, 600);
    list.show();
    pump();

    const long long before = residentBytes();
    std::vector<Hit> hits = makeHits(n);
    std::vector<double> fills;
    for (int i = 0; i < 5; ++i)
        fills.push_back(fill(list, hits));
    std::printf("rows %d\n", n);
    std::printf("fill (BeginUpdate..EndUpdate + repaint): median %.1f ms, min %.1f ms\n",
                median(fills), *std::min_element(fills.begin(), fills.end()));
    // The input goes, so that what the process holds is the list's.
    std::vector<Hit>().swap(hits);
    malloc_trim(0);
    const long long after = residentBytes();
    std::printf("memory after the fill: %.1f MiB for the process, %.0f bytes a row (%.0f bytes a "
                "row above the empty list's process)\n",
                after / 1048576.0, static_cast<double>(after) / n,
                static_cast<double>(after - before) / n);

    const char* names[] = {"path", "size (numeric)", "type", "count (numeric)"};
    for (int c = 0; c < 4; ++c) {
        if (c == list.ColumnToSort())
            list.ColClick(list.Columns()[c + 1]); // a first click, untimed
        pump();
        auto t = Clock::now();
        list.ColClick(list.Columns()[c]);
        pump();
        double first = msSince(t);
        t = Clock::now();
        list.ColClick(list.Columns()[c]); // same column: reversed
        pump();
        double second = msSince(t);
        std::printf("sort by %-16s %s %.1f ms, reversed %.1f ms\n", names[c],
                    list.Descend() ? "desc" : "asc ", first, second);
    }

    // The filter, one keystroke at a time: each narrows the rows shown by the one before.
    const char* typed = "/MODULE12";
    std::string text;
    for (const char* c = typed; *c; ++c) {
        text += *c;
        auto t = Clock::now();
        list.SetRowFilter(text);
        pump();
        std::printf("filter keystroke \"%s\": %.1f ms, %d rows shown\n", text.c_str(), msSince(t),
                    list.ShownCount());
    }
    {
        auto t = Clock::now();
        list.SetRowFilter("");
        pump();
        std::printf("filter cleared: %.1f ms\n", msSince(t));
        t = Clock::now();
        list.SetRowFilter("Z");
        pump();
        std::printf("filter \"Z\" over every row (a letter found in no path): %.1f ms\n",
                    msSince(t));
        list.SetRowFilter("");
    }

    auto t = Clock::now();
    std::string payload = list.ItemsData();
    std::printf("Items.Data encode: %.1f ms (%zu bytes)\n", msSince(t), payload.size());
    t = Clock::now();
    list.SetItemsData(payload);
    pump();
    std::printf("Items.Data decode into the list: %.1f ms\n", msSince(t));
    // A kept result set of these rows (up to the rows a set keeps): its value's size, and
    // showing it as the window does: the value decoded, its rows into the list, the repaint.
    {
        TKeptSet set;
        set.Text = "needle";
        set.Folder = "/home/user/src";
        set.RowCount = static_cast<uint32_t>(list.Items().Count());
        set.RowsKept = set.RowCount <= MostKeptRows;
        if (set.RowsKept) set.Rows = list.Items().Rows();
        t = Clock::now();
        const std::string value = EncodeKeptSet(set);
        std::printf("kept set: %u rows, rows kept %d, value %.1f MiB, encoded in %.1f ms\n",
                    set.RowCount, set.RowsKept ? 1 : 0, value.size() / 1048576.0, msSince(t));
        std::printf("kept sets: %.1f MiB for 10 such sets before the 50 MiB budget\n",
                    10 * value.size() / 1048576.0);
        set = {};
        list.Items().Clear();
        pump();
        std::vector<double> shows;
        for (int i = 0; i < 5; ++i) {
            t = Clock::now();
            TKeptSet shown = DecodeKeptSet(value);
            list.BeginUpdate();
            list.Items().Assign(std::move(shown.Rows));
            list.EndUpdate();
            pump();
            shows.push_back(msSince(t));
        }
        std::printf(
            "showing the kept set (decode + rows into the list + repaint): median %.1f ms\n",
            median(shows));
    }
    rmdir(runtime.c_str());
    return 0;
}
