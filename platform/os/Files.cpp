#include "platform/os/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Os {
namespace {
AnsiString& executableOverride() {
    static AnsiString path;
    return path;
}
} // namespace

bool IsFile(const AnsiString& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const AnsiString& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFile(const AnsiString& path) {
    return ::unlink(path.c_str()) == 0;
}

AnsiString ExecutablePath() {
    if (!executableOverride().empty()) return executableOverride();
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? AnsiString(buf, static_cast<size_t>(n)) : AnsiString();
}

void SetExecutablePath(const AnsiString& path) {
    executableOverride() = path;
}

DirEnum::DirEnum(const AnsiString& folder) : FFolder(folder) {
    FDir = ::opendir(folder.empty() ? "." : folder.c_str());
}

DirEnum::~DirEnum() {
    Close();
}

void DirEnum::Close() {
    if (FDir) ::closedir(static_cast<DIR*>(FDir));
    FDir = nullptr;
}

bool DirEnum::Next(DirEntry& entry) {
    if (!FDir) return false;
    struct dirent* d = ::readdir(static_cast<DIR*>(FDir));
    if (!d) return false;
    entry.Name = d->d_name;
    if (d->d_type == DT_UNKNOWN) {
        struct stat st;
        AnsiString full = FFolder;
        if (!full.empty() && full.back() != PathDelim) full += PathDelim;
        full += entry.Name;
        entry.IsFolder = ::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    } else {
        entry.IsFolder = d->d_type == DT_DIR;
    }
    return true;
}

bool LaunchDetached(const AnsiString& program, const std::vector<AnsiString>& args) {
    // The argument vector is built before forking: a child of a threaded program may only make
    // async-signal-safe calls, and allocating is not one.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Double fork so the child is re-parented and never left a zombie.
    pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        ::setsid();
        pid_t inner = ::fork();
        if (inner != 0) ::_exit(inner < 0 ? 1 : 0);
        ::execvp(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace Os
