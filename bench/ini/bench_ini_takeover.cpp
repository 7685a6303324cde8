// Times the take-over of an INI file beside the executable into the registry, as a start does:
// the store opens the file, then the switch to the registry moves every value and deletes it.
// Run under /usr/bin/time -v for the peak memory.
//
//   bench_ini_takeover idents N   N idents in one section, plus the window's own values
//   bench_ini_takeover lines MB   a file of about MB megabytes of short values, 1000 per section
//   bench_ini_takeover value MB   one result list of about MB megabytes of hexadecimal text
//
// Everything lives in a fresh folder below $TMPDIR (or /tmp), removed at the end.

#include "components/Ini.h"
#include "platform/os/Files.h"
#include "platform/settings/IniFile.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

std::string windowValues() {
    return "[TForm1]\r\nHeight=500\r\nWidth=700\r\nShellTreeView1->Path=/home/user/src\r\n"
           "[Main]\r\nRead .txt=1\r\nRead .cpp=1\r\n";
}

std::string identsFile(long n) {
    std::string out = windowValues() + "[Many]\r\n";
    for (long i = 0; i < n; ++i)
        out += "Ident" + std::to_string(i) + "=value of ident " + std::to_string(i) + "\r\n";
    return out;
}

std::string linesFile(long megabytes) {
    const size_t target = static_cast<size_t>(megabytes) << 20;
    std::string out = windowValues();
    for (long i = 0; out.size() < target; ++i) {
        if (i % 1000 == 0) out += "[Section" + std::to_string(i / 1000) + "]\r\n";
        out += "Key" + std::to_string(i) + "=/home/user/src/file" + std::to_string(i) + ".cpp\r\n";
    }
    return out;
}

std::string valueFile(long megabytes) {
    std::string hex(static_cast<size_t>(megabytes) << 20, '0');
    for (size_t i = 0; i < hex.size(); i += 7)
        hex[i] = "0123456789ABCDEF"[i % 16];
    return windowValues() + "[TForm1]\r\nListView=" + hex + "\r\n";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s idents N | lines MB | value MB\n", argv[0]);
        return 2;
    }
    std::string shape = argv[1];
    long n = std::atol(argv[2]);
    std::string content = shape == "idents"  ? identsFile(n)
                          : shape == "lines" ? linesFile(n)
                          : shape == "value" ? valueFile(n)
                                             : std::string();
    if (content.empty()) return 2;

    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/zelmora-bench-ini-XXXXXX";
    if (!::mkdtemp(dir.data())) return 1;
    std::filesystem::create_directories(dir + "/app");
    ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    Os::SetExecutablePath(dir + "/app/zelmora");
    std::ofstream(TIni::IniFilePath(), std::ios::binary) << content;
    std::string().swap(content);

    auto start = Clock::now();
    int status = 0;
    try {
        TIni ini(nullptr);
        ini.SetIni(stRegistry);
        if (Os::IsFile(TIni::IniFilePath())) status = 1;
        if (ini.Get("TForm1::Width", 0) != 700) status = 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "take-over failed: %s\n", e.what());
        status = 1;
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%s %ld: take-over %.3f s%s\n", shape.c_str(), n, seconds,
                status ? " (FAILED)" : "");
    std::filesystem::remove_all(dir);
    return status;
}
