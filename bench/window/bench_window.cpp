// Times the real main window, offscreen: a search from the click on its button to the filled
// result list, or how long a cancel takes to close the progress dialog while a file is scanned.
//
//   bench_window --folder DIR --text TEXT [--ext EXT]... [--runs N] [--threads N]
//                [--dispatch-interval-us N]
//   bench_window --folder DIR --text TEXT [--ext EXT]... --cancel-after MS
//
// --dispatch-interval-us 0 lets the window's pump dispatch messages at every pump of the engine.
// The window runs with a settings store of its own in a temporary folder. Prints one line per
// run: the search's milliseconds and the rows listed, or, for a cancel, the milliseconds from
// the cancel click to the dialog's close and to the search's end.

#include "app/MainUnit.h"
#include "app/Startup.h"
#include "platform/os/Files.h"
#include "search/FileSearch.h"
#include "status/Status.h"

#include <QAbstractButton>
#include <QEvent>
#include <QMetaObject>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Options {
    std::string Folder, Text;
    std::vector<std::string> Exts;
    int Runs = 5;
    int Threads = 0;
    int CancelAfter = -1;
    int DispatchUs = -1;
};

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i], value = argv[i + 1];
        if (arg == "--folder")
            o.Folder = value;
        else if (arg == "--text")
            o.Text = value;
        else if (arg == "--ext")
            o.Exts.push_back(value);
        else if (arg == "--runs")
            o.Runs = std::atoi(value.c_str());
        else if (arg == "--threads")
            o.Threads = std::atoi(value.c_str());
        else if (arg == "--dispatch-interval-us")
            o.DispatchUs = std::atoi(value.c_str());
        else if (arg == "--cancel-after")
            o.CancelAfter = std::atoi(value.c_str());
        else
            return false;
    }
    return argc % 2 == 1 && !o.Folder.empty() && !o.Text.empty() && o.Runs > 0;
}

// Notes when the progress dialog hides.
class HideWatch : public QObject {
public:
    Clock::time_point Hidden;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Hide) Hidden = Clock::now();
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fputs("usage: bench_window --folder DIR --text TEXT [--ext EXT]... [--runs N] "
                   "[--threads N] [--dispatch-interval-us N] [--cancel-after MS]\n",
                   stderr);
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path home =
        fs::temp_directory_path() / ("zelmora-bench-window-" + std::to_string(::getpid()));
    fs::create_directories(home / "config");
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Os::SetExecutablePath((home / "zelmora").string()); // no INI file beside it

    int rc = 0;
    {
        TApplication app(argc, argv);
        SetUpLookAndFeel();
        TApplicationSearchHost host;
        if (o.DispatchUs >= 0) host.SetDispatchInterval(std::chrono::microseconds(o.DispatchUs));
        Application->SetMessageSink([&rc](const AnsiString&, const AnsiString& text) {
            std::fprintf(stderr, "message: %s\n", text.c_str());
            rc = 1;
        });
        CreateModules(host);
        if (o.Threads > 0) dmFileSearch->SetThreads(static_cast<unsigned>(o.Threads));
        Form1->Show();
        Application->ProcessMessages();

        Form1->ShellTreeView1->SetPath(o.Folder);
        for (int i = 0; i < Form1->clbFileExt->Count(); ++i)
            Form1->clbFileExt->SetChecked(
                i, std::find(o.Exts.begin(), o.Exts.end(), Form1->clbFileExt->ItemText(i)) !=
                       o.Exts.end());
        Form1->eText->SetText(o.Text);
        HideWatch watch;
        fStatus->installEventFilter(&watch);

        for (int run = 0; run < o.Runs && rc == 0; ++run) {
            std::atomic<bool> cancelled{false};
            Clock::time_point cancelAt;
            std::thread canceller;
            const auto start = Clock::now();
            if (o.CancelAfter >= 0)
                canceller = std::thread([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(o.CancelAfter));
                    cancelAt = Clock::now();
                    cancelled = true;
                    // As the user's click: an event waiting for the window's next pump.
                    QMetaObject::invokeMethod(fStatus->bCancel, "click", Qt::QueuedConnection);
                });
            QTest::mouseClick(Form1->bNext, Qt::LeftButton);
            const auto found = Clock::now();
            Application->ProcessMessages(); // the list repaints
            const auto painted = Clock::now();
            if (canceller.joinable()) canceller.join();
            if (o.CancelAfter >= 0) {
                if (!cancelled) continue;
                std::printf("cancel: dialog closed %.1f ms and search ended %.1f ms after the "
                            "click\n",
                            ms(cancelAt, watch.Hidden), ms(cancelAt, found));
            } else {
                std::printf("search %.1f ms, painted %.1f ms, %d rows\n", ms(start, found),
                            ms(start, painted), Form1->ListView->Items().Count());
            }
            std::fflush(stdout);
        }
        // After two runs or more: an earlier result set shown (read from the store, its rows
        // into the list, the repaint), then the newest again.
        if (o.CancelAfter < 0 && rc == 0 && Form1->ResultSets().CanGoBack()) {
            for (bool back : {true, false}) {
                const auto start = Clock::now();
                if (back)
                    Form1->ResultSets().GoBack();
                else
                    Form1->ResultSets().GoForward();
                Application->ProcessMessages();
                std::printf("%s result set shown %.1f ms, %d rows\n", back ? "earlier" : "newest",
                            ms(start, Clock::now()), Form1->ListView->Items().Count());
            }
        }
        const auto closing = Clock::now();
        Application->FreeForms();
        if (o.CancelAfter < 0)
            std::printf("close (the window's state saved) %.1f ms\n", ms(closing, Clock::now()));
    }
    std::error_code ec;
    fs::remove_all(home, ec);
    return rc;
}
