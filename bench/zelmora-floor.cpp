// The floor for the comparison: walks a folder tree as the engine does (depth first, names with
// a leading dot skipped, symbolic links not followed) and reads every file whose name ends in
// one of the given suffixes once, in 256 KiB blocks through one buffer, doing nothing else.
//
//   zelmora-floor DIR SUFFIX...
//
// Prints the number of files and bytes read.

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kBlock = 256 * 1024;
std::vector<char> buffer(kBlock);
std::vector<std::string> suffixes;
unsigned long long files = 0, bytes = 0;

bool wanted(const char* name) {
    const size_t n = std::strlen(name);
    for (const auto& s : suffixes)
        if (n >= s.size() && std::memcmp(name + n - s.size(), s.data(), s.size()) == 0) return true;
    return false;
}

void readFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ++files;
    ssize_t got;
    // A short read of a regular file is its end.
    while ((got = ::read(fd, buffer.data(), kBlock)) > 0) {
        bytes += static_cast<unsigned long long>(got);
        if (static_cast<size_t>(got) < kBlock) break;
    }
    ::close(fd);
}

void walk(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (struct dirent* d = ::readdir(dir)) {
        if (d->d_name[0] == '.') continue;
        std::string path = folder;
        path += '/';
        path += d->d_name;
        unsigned char type = d->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::lstat(path.c_str(), &st) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR)
            walk(path);
        else if (type == DT_REG && wanted(d->d_name))
            readFile(path);
    }
    ::closedir(dir);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: zelmora-floor DIR SUFFIX...\n", stderr);
        return 2;
    }
    for (int i = 2; i < argc; ++i)
        suffixes.emplace_back(argv[i]);
    std::string root = argv[1];
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    walk(root);
    std::printf("%llu files, %llu bytes\n", files, bytes);
    return 0;
}
