#pragma once
// Ignore files: which entries below a repository's top the repository's ignore files leave out,
// decided as the version-control system decides it for any file, tracked or not.
//
// A folder that holds a `.git` (a folder or a file) is a repository's top. Below it, the rules of
// every `.gitignore` on the way from the top, the repository's `info/exclude` and the user's
// excludes file (`core.excludesFile` of the user's configuration, else
// `$XDG_CONFIG_HOME/git/ignore`, else `~/.config/git/ignore`) apply, in this order of precedence:
// a deeper folder's file before a shallower one's, every folder's files before `info/exclude`,
// that before the excludes file; within a file the last pattern that matches decides, and the
// first file (in that order) with a matching pattern decides. A `.ignore` file has the same form
// and comes before the `.gitignore` of its own folder. A folder ignored is not entered, so a file
// below it stays out even where a pattern would take it back. A folder with a `.git` of its own
// starts its own repository's rules; outside every repository nothing is ignored.
//
// A file's lines: an empty line and one starting with `#` say nothing; a line's trailing spaces
// go unless escaped with `\`; a leading `!` takes back what an earlier pattern (or a shallower
// file) left out, `\!` and `\#` stand for the characters themselves. A trailing `/` matches only
// folders. A pattern with no other `/` matches an entry's name at any depth; one with a `/` at its
// start or in its middle matches the path from the file's own folder. `*` matches any run, `?`
// any one character, `[...]` one of a class (`!` or `^` first negates; ranges; `[:alpha:]` and the
// other ASCII classes) — none of them a `/`; `\` takes the next character as it is. `**/` at the
// start or after a `/` matches any folders or none, a trailing `/**` everything inside; other
// runs of `*` are one `*`. Bytes compare as they are (case-sensitive).

#include "platform/core/SysUtils.h"
#include "platform/os/Files.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace IgnoreRules {

// Whether `text` matches `pattern` as an ignore file's patterns match: with `pathname`, a `/` in
// the text is matched by a `/` in the pattern only (and `**` as said above); without, `*` and
// `**` alike match any run. Both are read up to their first NUL byte.
bool GlobMatches(const char* pattern, const char* text, bool pathname);

// One line of an ignore file, compiled.
struct TPattern {
    std::string Text; // without its `!` and its trailing `/`
    uint32_t Literal = 0; // the bytes before the first `*`, `?`, `[` or `\`
    bool Negative = false;
    bool FoldersOnly = false; // it ended with a `/`
    bool NameOnly = false;    // no `/` in it: matched against the entry's name
    bool Suffix = false;      // `*` and then a literal
};

// One ignore file's patterns, read once, with the folder they are relative to.
class TIgnoreList {
public:
    // The file's bytes; `base` is its folder relative to the top, with its final `/` ("" at the
    // top).
    TIgnoreList(std::string_view bytes, std::string base);
    // The last pattern that matches the entry at `path` (relative to the top, its name starting
    // at `nameAt`), a folder or not; null when none does.
    const TPattern* LastMatch(std::string_view path, size_t nameAt, bool isFolder) const;
    // Some pattern is matched against a path, not only a name.
    bool NeedsPath() const { return FNeedsPath; }
    bool Empty() const { return FPatterns.empty(); }

private:
    // The last pattern of a kind a look-up finds, by its index: one for entries of any kind, one
    // for those that match folders only; -1: none.
    struct TLast {
        int32_t Any = -1, Folder = -1;
    };
    struct THash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using TIndex = std::unordered_map<std::string, TLast, THash, std::equal_to<>>;
    std::string FBase;
    std::vector<TPattern> FPatterns;
    // A whole name ("build") is found by the entry's name, `*.ext` (no other dot) by the name's
    // extension from its last dot; every other pattern is tried in turn (FOthers, ascending), only
    // down to the last one a look-up found.
    TIndex FByName, FByExtension;
    std::vector<uint32_t> FOthers;
    bool FNeedsPath = false;
};

// A repository's own lists, in their order of precedence: `info/exclude`, the excludes file.
struct TRepository {
    std::vector<std::shared_ptr<const TIgnoreList>> Lists;
    bool NeedsPath = false;
};

// What a search reads once, before its walk: the user's excludes file, which every repository
// met shares unless its own configuration names another.
struct TIgnoreSetup {
    std::shared_ptr<const TIgnoreList> UserExcludes; // null: none
    // From the environment (HOME, XDG_CONFIG_HOME, GIT_CONFIG_GLOBAL, GIT_CONFIG_NOSYSTEM) and
    // the configuration files it names. On the calling thread.
    static std::shared_ptr<const TIgnoreSetup> Read();
};

// The rules in force in a folder and below it, up to the next folder with ignore files of its
// own: that folder's lists, the scope above it, the repository's. Made once, never changed, and
// shared by the threads that read folders.
struct TIgnoreScope {
    std::shared_ptr<const TIgnoreScope> Outer; // the next folder above with lists; null at the top
    std::shared_ptr<const TRepository> Repository;
    std::vector<TIgnoreList> Lists; // this folder's, in their order of precedence
    // An entry's path relative to the top is Prefix + (its folder's walked path from Cut on) +
    // its name: Prefix is the scope's folder relative to the top, Cut that folder's walked
    // path's length.
    std::string Prefix;
    size_t Cut = 0;
    bool NeedsPath = false; // a list here, above or of the repository needs entries' paths
    bool All = false;       // the walk starts inside an ignored folder: everything is left out
};
using TScopePtr = std::shared_ptr<const TIgnoreScope>;

// The scope in `folder` (a walked path, with its final delimiter), from the scope of the folder
// it is in (null outside a repository) and the folder's entries: a `.git` among them starts a
// repository; a `.gitignore` or `.ignore` among them is read (one open each) and adds its lists;
// otherwise it is `outer` itself, and costs nothing. An ignore file not opened for want of file
// descriptors raises ETooManyOpenFilesError (any other failure reads as no file).
TScopePtr Enter(const TIgnoreSetup& setup, const TScopePtr& outer, const AnsiString& folder,
                const std::vector<Os::DirEntry>& entries);

// The scope the walk starts with at `root` (with its final delimiter): null when `root` holds a
// `.git` itself or no folder above it does; otherwise the rules of the nearest repository above,
// with the ignore files of every folder from its top down to `root`'s parent, and All when
// `root` or a folder on the way is ignored.
TScopePtr Above(const TIgnoreSetup& setup, const AnsiString& root);

// Whether the entry `name` of `folder` (walked path, with its final delimiter), in `scope`, is
// ignored; `buffer` is the caller's, reused for the entry's path.
bool Ignored(const TIgnoreScope& scope, const AnsiString& folder, const AnsiString& name,
             bool isFolder, std::string& buffer);

// The name that makes a folder a repository's top, which is never an entry to search.
inline constexpr std::string_view RepositoryName = ".git";

} // namespace IgnoreRules
