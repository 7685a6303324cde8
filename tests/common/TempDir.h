#pragma once
// A fresh temporary folder of its own (mkdtemp, so tests running side by side in separate
// processes never share one), removed with everything in it when the object goes.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zelmora-XXXXXX").string();
        FPath = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        // A test may have taken the owner's rights away to see a failure; give them back first.
        std::error_code ec;
        std::filesystem::permissions(FPath, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(FPath, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return FPath; }
    std::string operator/(std::string_view rel) const { return FPath + "/" + std::string(rel); }

private:
    std::string FPath;
};
