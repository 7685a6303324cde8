/*
 * Compiles ignore files into lists of patterns and answers, one entry at a time, whether the
 * pattern that decides leaves the entry out. A walk reads the setup once with Read, takes its
 * first scope from Above, calls Enter on the way down and hands the resulting scope to Ignored
 * with an entry's name. Scopes are chained through Outer and share one TRepository, so a folder
 * without ignore files reuses the scope above it. Each list finds plain names and simple
 * extensions by hash and leaves the other patterns to a recursive glob matcher. An entry's path is
 * put together only when some list in force has a pattern that needs it.
 */
#include "search/IgnoreRules.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace IgnoreRules {

namespace {

// How a glob's match went: a match; none from here (a `*` before may still try a later start);
// none from any later start either (the text ran out, or the pattern is malformed); none for
// this `*`, which met a `/` it can't cross (only a `**` before it may try past that `/`).
enum TGlob { Match, NoMatch, AbortAll, AbortToDoubleStar };

using uchar = unsigned char;

bool isGlobSpecial(uchar c) {
    return c == '*' || c == '?' || c == '[' || c == '\\';
}

// The ASCII classes a `[:name:]` names; false for a name that is none (`known` then false).
bool inClass(std::string_view name, uchar c, bool& known) {
    known = true;
    // The <cctype> tests depend on the locale for bytes from 0x80 up; this guard keeps the classes
    // ASCII whatever the locale.
    const bool ascii = c < 0x80;
    if (name == "alnum") return ascii && std::isalnum(c);
    if (name == "alpha") return ascii && std::isalpha(c);
    if (name == "blank") return c == ' ' || c == '\t';
    if (name == "cntrl") return ascii && std::iscntrl(c);
    if (name == "digit") return c >= '0' && c <= '9';
    if (name == "graph") return c > 0x20 && c < 0x7f;
    if (name == "lower") return c >= 'a' && c <= 'z';
    if (name == "print") return c >= 0x20 && c < 0x7f;
    if (name == "punct") return ascii && std::ispunct(c);
    // Narrower than std::isspace: vertical tab and form feed are not members here.
    if (name == "space") return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (name == "upper") return c >= 'A' && c <= 'Z';
    if (name == "xdigit") return ascii && std::isxdigit(c);
    known = false;
    return false;
}

// Walks pattern and text in step and calls itself at a `*`, once for each place in the text where
// the rest of the pattern could begin. The result tells the calling `*` whether moving on by a
// byte can still help, which keeps patterns with several `*` from trying hopeless starts again.
// Both strings must end with a NUL byte.
TGlob glob(const uchar* p, const uchar* text, bool pathname) {
    // A `**` counts as one only right at the start of the pattern tried here (a run of `*`
    // tries the rest as a pattern of its own) or after a `/`.
    const uchar* const start = p;
    uchar p_ch;
    for (; (p_ch = *p) != '\0'; ++text, ++p) {
        uchar t_ch = *text;
        // A later start would leave even less text, so the whole search ends here. A `*` is let
        // through because it can match nothing.
        if (t_ch == '\0' && p_ch != '*') return AbortAll;
        switch (p_ch) {
        case '\\':
            // The next character as it is; a trailing `\` matches nothing.
            p_ch = *++p;
            [[fallthrough]];
        default:
            // For a trailing `\`, p_ch is now the NUL while t_ch is not, so this returns before
            // the loop could step past the pattern's end.
            if (t_ch != p_ch) return NoMatch;
            continue;
        case '?':
            if (pathname && t_ch == '/') return NoMatch;
            continue;
        case '*': {
            bool crossesSlash = !pathname;
            if (*++p == '*') {
                // p stands on the second `*`, so this is the byte before the first one; it lies
                // below `start` when the run opens the pattern.
                const uchar* before = p - 2;
                while (*++p == '*') {
                }
                // The run must stand alone between slashes or the pattern's ends to cross a `/`.
                // In `a**b` it fails this test and acts as one `*`.
                if ((before < start || *before == '/') &&
                    (*p == '\0' || *p == '/' || (p[0] == '\\' && p[1] == '/'))) {
                    // `**/` matching no folder: the rest right here.
                    if (p[0] == '/' && glob(p + 1, text, pathname) == Match) return Match;
                    crossesSlash = true;
                } else {
                    crossesSlash = !pathname;
                }
            }
            // Nothing is left to match after the run, so the answer needs no recursion.
            if (*p == '\0') {
                // A trailing run: all the rest, or up to no `/` for one that can't cross it.
                if (!crossesSlash && std::strchr(reinterpret_cast<const char*>(text), '/'))
                    return NoMatch;
                return Match;
            }
            if (!crossesSlash && *p == '/') {
                // `*/`: the rest of this name, and the `/` matched by the loop.
                const char* slash = std::strchr(reinterpret_cast<const char*>(text), '/');
                if (!slash) return NoMatch;
                text = reinterpret_cast<const uchar*>(slash);
                continue;
            }
            // Tries the rest of the pattern at each place the run could end, the shortest run
            // first.
            for (; t_ch != '\0'; t_ch = *++text) {
                if (!isGlobSpecial(*p)) {
                    // A literal next: the run takes everything before its next occurrence.
                    p_ch = *p;
                    // Starts where the next byte differs would fail at once, so they are skipped
                    // without a call. A run that can't cross a `/` stops at it, and the test after
                    // the loop then fails unless the `/` is what was sought.
                    while ((t_ch = *text) != '\0' && (crossesSlash || t_ch != '/')) {
                        if (t_ch == p_ch) break;
                        ++text;
                    }
                    if (t_ch != p_ch) return NoMatch;
                }
                const TGlob rest = glob(p, text, pathname);
                // Match and AbortAll go straight up. AbortToDoubleStar means an inner `*` met a
                // `/`: a run that can't cross one passes it on, while one that can keeps trying
                // later starts.
                if (rest != NoMatch) {
                    if (!crossesSlash || rest != AbortToDoubleStar) return rest;
                } else if (!crossesSlash && t_ch == '/') {
                    return AbortToDoubleStar;
                }
            }
            // Every start failed and the text is used up, so a `*` further out can't do better
            // with less text.
            return AbortAll;
        }
        // One pass over the members, with `matched` kept to the end, because p must reach the
        // closing `]` even after a hit. A set that is never closed matches nothing.
        case '[': {
            p_ch = *++p;
            if (p_ch == '^') p_ch = '!';
            const bool negated = p_ch == '!';
            if (negated) p_ch = *++p;
            uchar prev_ch = 0;
            bool matched = false;
            // The `]` is tested after the body, so one that comes first is a member: `[]a]`
            // matches "]" or "a".
            do {
                if (!p_ch) return AbortAll;
                if (p_ch == '\\') {
                    p_ch = *++p;
                    if (!p_ch) return AbortAll;
                    if (t_ch == p_ch) matched = true;
                } else if (p_ch == '-' && prev_ch && p[1] && p[1] != ']') {
                    p_ch = *++p;
                    if (p_ch == '\\') {
                        p_ch = *++p;
                        if (!p_ch) return AbortAll;
                    }
                    if (t_ch <= p_ch && t_ch >= prev_ch) matched = true;
                    p_ch = 0; // a range is no start of the next one
                } else if (p_ch == '[' && p[1] == ':') {
                    // s marks the start of the class name and p runs on to the next `]`. For
                    // `[:alpha:]` that is six bytes, "alpha:", so i is 5, the name without its
                    // colon.
                    const uchar* s = p += 2;
                    while ((p_ch = *p) && p_ch != ']')
                        ++p;
                    if (!p_ch) return AbortAll;
                    const ptrdiff_t i = p - s - 1;
                    if (i < 0 || p[-1] != ':') {
                        // No ":]": the `[` is a member, and so is what follows.
                        p = s - 2;
                        p_ch = '[';
                        if (t_ch == p_ch) matched = true;
                        // In a do-while this jumps to the condition, which records `[` as the
                        // previous member and moves on to the `:`.
                        continue;
                    }
                    bool known;
                    if (inClass(std::string_view(reinterpret_cast<const char*>(s),
                                                 static_cast<size_t>(i)),
                                t_ch, known))
                        matched = true;
                    // An unknown class name spoils the whole pattern, not just this member.
                    if (!known) return AbortAll;
                    // As after a range, a following `-` can't take the class as its lower end.
                    p_ch = 0;
                } else if (t_ch == p_ch) {
                    matched = true;
                }
            } while (prev_ch = p_ch, (p_ch = *++p) != ']');
            // With `pathname`, a `/` is refused last, so neither a negated set such as `[!a]` nor
            // a range that spans it can match one.
            if (matched == negated || (pathname && t_ch == '/')) return NoMatch;
            continue;
        }
        }
    }
    // The pattern is used up. Text left over is NoMatch and not an abort, since a `*` before this
    // may still succeed from a later start.
    return *text ? NoMatch : Match;
}

} // namespace

bool GlobMatches(const char* pattern, const char* text, bool pathname) {
    return glob(reinterpret_cast<const uchar*>(pattern), reinterpret_cast<const uchar*>(text),
                pathname) == Match;
}

namespace {

// The bytes before the first character a glob treats specially.
size_t literalLength(std::string_view s) {
    size_t n = 0;
    while (n < s.size() && !isGlobSpecial(static_cast<uchar>(s[n])))
        ++n;
    return n;
}

// A line's trailing spaces, unless the last is escaped.
void trimTrailingSpaces(std::string& line) {
    size_t lastSpace = std::string::npos;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == ' ') {
            if (lastSpace == std::string::npos) lastSpace = i;
            continue;
        }
        if (line[i] == '\\' && ++i == line.size()) return;
        lastSpace = std::string::npos;
    }
    if (lastSpace != std::string::npos) line.resize(lastSpace);
}

// Splits off the markers in an order that matters: `!` first, then the final `/`, and only then
// the search for a `/` that ties the pattern to a path. So `build/` stays a name pattern, while
// `/build` and `a/b` need the path.
TPattern compile(std::string_view line) {
    TPattern pat;
    if (!line.empty() && line[0] == '!') {
        pat.Negative = true;
        line.remove_prefix(1);
    }
    const std::string_view whole = line;
    if (!line.empty() && line.back() == '/') {
        pat.FoldersOnly = true;
        line.remove_suffix(1);
    }
    pat.NameOnly = line.find('/') == std::string_view::npos;
    // The length is taken with the final `/` still there, then capped to the stored text: `build/`
    // gives 6, capped to 5, which marks the pattern as wholly literal.
    pat.Literal = static_cast<uint32_t>(std::min(literalLength(whole), line.size()));
    pat.Suffix = !whole.empty() && whole[0] == '*' &&
                 literalLength(whole.substr(1)) == whole.size() - 1;
    pat.Text = std::string(line);
    return pat;
}

// Avoids the glob where a comparison will do. The suffix patterns that arrive here are those the
// extension index doesn't take, such as `*.tar.gz`. A name holds no `/`, so the glob runs without
// `pathname`.
bool nameMatches(const TPattern& pat, std::string_view name, const char* nameText) {
    const std::string& p = pat.Text;
    if (pat.Literal == p.size()) return name == p;
    if (pat.Suffix) {
        const std::string_view tail = std::string_view(p).substr(1);
        return tail.size() <= name.size() && name.substr(name.size() - tail.size()) == tail;
    }
    return GlobMatches(p.c_str(), nameText, false);
}

// `path` relative to the top, under the list's folder `base`.
bool pathMatches(const TPattern& pat, std::string_view base, std::string_view path,
                 const char* pathText) {
    const char* p = pat.Text.c_str();
    size_t literal = pat.Literal;
    // A leading `/` only ties the pattern to the list's folder. It is an ordinary byte counted in
    // Literal, so the count is at least 1 here and can't wrap.
    if (*p == '/') {
        ++p;
        --literal;
    }
    // A list has no say outside its own folder; the entry needs at least one byte after `base`.
    if (path.size() < base.size() + 1 || path.substr(0, base.size()) != base) return false;
    std::string_view name = path.substr(base.size());
    const char* nameText = pathText + base.size();
    if (literal) {
        // The literal part first; a pattern that is all literal is then matched.
        if (literal > name.size() || name.substr(0, literal) != std::string_view(p, literal))
            return false;
        p += literal;
        nameText += literal;
        name.remove_prefix(literal);
        if (!*p && name.empty()) return true;
    }
    return GlobMatches(p, nameText, true);
}

} // namespace

// Compiles the lines in file order, so a pattern's index is also its rank: the higher index wins.
// The second loop then sorts the indexes into the two look-ups and the rest.
TIgnoreList::TIgnoreList(std::string_view bytes, std::string base) : FBase(std::move(base)) {
    // A UTF-8 byte order mark would otherwise become part of the first pattern, or hide the `#` of
    // a first comment.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    while (!bytes.empty()) {
        const size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (line.empty() || line[0] == '#') continue;
        // Dropped before the spaces are trimmed; otherwise the spaces in front of a CRLF ending
        // would stay in the pattern.
        if (line.back() == '\r') line.remove_suffix(1);
        // A line is read as far as a NUL byte.
        std::string text(line.substr(0, line.find('\0')));
        trimTrailingSpaces(text);
        FPatterns.push_back(compile(text));
        FNeedsPath = FNeedsPath || !FPatterns.back().NameOnly;
    }
    for (size_t i = 0; i < FPatterns.size(); ++i) {
        const TPattern& pat = FPatterns[i];
        // The part after the `*` of a suffix pattern. A second dot rules out the extension index:
        // `*.tar.gz` would be stored under ".tar.gz", while a name is looked up by ".gz".
        const std::string_view tail = std::string_view(pat.Text).substr(pat.Suffix ? 1 : 0);
        TIndex* index = nullptr;
        if (pat.NameOnly && pat.Literal == pat.Text.size())
            index = &FByName;
        else if (pat.NameOnly && pat.Suffix && !tail.empty() && tail[0] == '.' &&
                 tail.find('.', 1) == std::string_view::npos)
            index = &FByExtension;
        if (!index) {
            FOthers.push_back(static_cast<uint32_t>(i));
            continue;
        }
        // A later pattern with the same key overwrites the earlier index, so the last one stands.
        // Any and Folder are kept apart: with `build` at 0 and `!build/` at 3, a file finds 0 and
        // a folder finds 3.
        TLast& last = (*index)[std::string(pat.Suffix ? tail : std::string_view(pat.Text))];
        (pat.FoldersOnly ? last.Folder : last.Any) = static_cast<int32_t>(i);
    }
}

// Asks the look-ups first, then tries only those other patterns that come later in the file than
// what was found. `path` must be followed by a NUL byte, because its data is handed on as a C
// string. If NeedsPath() is false, a bare name with `nameAt` 0 is enough.
const TPattern* TIgnoreList::LastMatch(std::string_view path, size_t nameAt, bool isFolder) const {
    const char* pathText = path.data();
    const std::string_view name = path.substr(nameAt);
    int32_t found = -1;
    auto take = [&](const TIndex& index, std::string_view key) {
        const auto it = index.find(key);
        if (it == index.end()) return;
        // Folder-only patterns count for folders alone; of the candidates the highest index wins.
        found = std::max(found, isFolder ? std::max(it->second.Any, it->second.Folder)
                                         : it->second.Any);
    };
    if (!FByName.empty()) take(FByName, name);
    if (!FByExtension.empty()) {
        // A name that starts with its only dot counts too: ".o" is looked up as ".o" and matches
        // `*.o`, since the `*` may be empty.
        const size_t dot = name.rfind('.');
        if (dot != std::string_view::npos) take(FByExtension, name.substr(dot));
    }
    for (size_t k = FOthers.size(); k-- > 0;) {
        const uint32_t i = FOthers[k];
        // FOthers ascends, so from here on each pattern comes before the one found and can't
        // override it. With 7 found and others at 2 and 9, 9 is tried and 2 is not.
        if (static_cast<int32_t>(i) < found) break;
        const TPattern& pat = FPatterns[i];
        if (pat.FoldersOnly && !isFolder) continue;
        const bool matches = pat.NameOnly ? nameMatches(pat, name, pathText + nameAt)
                                          : pathMatches(pat, FBase, path, pathText);
        if (matches) return &pat;
    }
    return found >= 0 ? &FPatterns[static_cast<size_t>(found)] : nullptr;
}

namespace {

// An unset variable and an empty one look the same to the callers.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string trimmed(std::string_view s) {
    const size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return std::string();
    const size_t last = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(first, last - first + 1));
}

// Compares without regard to case. The casts matter because std::tolower is undefined for negative
// values, which a plain char above 0x7f can be.
bool sameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<uchar>(x)) == std::tolower(static_cast<uchar>(y));
           });
}

// A configuration value: quotes, the escapes \\ \" \n \t, a comment after it.
std::string configValue(std::string_view raw) {
    std::string out;
    bool quoted = false;
    // For ` "a b" c  # x` the leading blank is skipped, the two blanks before the `#` are added to
    // `out` but not counted in `keep`, and the result is "a b c".
    size_t keep = 0; // the value's length without its trailing blanks outside quotes
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (!quoted && (c == '#' || c == ';')) break;
        if (c == '"') {
            quoted = !quoted;
            keep = out.size();
            continue;
        }
        // Applies inside quotes and outside. An escaped blank counts as part of the value, and a
        // `\` that ends the line is kept as it is.
        if (c == '\\' && i + 1 < raw.size()) {
            const char e = raw[++i];
            out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            keep = out.size();
            continue;
        }
        if (!quoted && (c == ' ' || c == '\t') && out.empty()) continue;
        out += c;
        if (quoted || (c != ' ' && c != '\t' && c != '\r')) keep = out.size();
    }
    out.resize(keep);
    return out;
}

// A file read whole; false when it is missing or can't be read, which says nothing. One not
// opened for want of descriptors would silently say nothing too: that is an error.
bool readBytes(const std::string& file, std::string& bytes, bool followLink = true) {
    if (Os::ReadWholeFile(file, bytes, followLink)) return true;
    // Relies on errno as the failed read left it, so no other call may come between. These two
    // codes mean that the process or the system is out of descriptors.
    if (errno == EMFILE || errno == ENFILE) throw TooManyOpenFilesError(file);
    return false;
}

// core.excludesFile of one configuration file, if it sets it (the last setting wins).
void readExcludesSetting(const std::string& file, std::string& value, bool& set) {
    std::string bytes;
    if (!readBytes(file, bytes)) return;
    bool inCore = false;
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        size_t at = line.find_first_not_of(" \t");
        if (at == std::string_view::npos) continue;
        line.remove_prefix(at);
        if (line[0] == '[') {
            const size_t close = line.find(']');
            if (close == std::string_view::npos) continue;
            // A section with a subsection, such as `[core "x"]`, doesn't compare equal and so ends
            // the core section.
            inCore = sameWord(trimmed(line.substr(1, close - 1)), "core");
            // A setting may follow its section header on the same line, so what comes after the
            // `]` is read as well.
            line.remove_prefix(close + 1);
            at = line.find_first_not_of(" \t");
            if (at == std::string_view::npos) continue;
            line.remove_prefix(at);
        }
        if (!inCore || line[0] == '#' || line[0] == ';') continue;
        const size_t eq = line.find('=');
        if (!sameWord(trimmed(line.substr(0, eq)), "excludesfile")) continue;
        // A name without `=` sets an empty value. It still counts as set, which keeps the default
        // excludes file from being used.
        value = eq == std::string_view::npos ? std::string() : configValue(line.substr(eq + 1));
        set = true;
    }
}

// Expands just a leading `~/`; other forms, such as `~name/x`, come back unchanged.
std::string expandHome(const std::string& path) {
    if (path.size() >= 2 && path[0] == '~' && path[1] == '/') return environment("HOME") + path.substr(1);
    return path;
}

// Null stands for a file that can't be read as well as for one without patterns, so callers keep
// only lists that can decide something.
std::shared_ptr<const TIgnoreList> readList(const std::string& file, std::string base,
                                            bool followLink) {
    std::string bytes;
    if (!readBytes(file, bytes, followLink)) return nullptr;
    auto list = std::make_shared<TIgnoreList>(bytes, std::move(base));
    return list->Empty() ? nullptr : list;
}

// The folder that holds the repository's own files, from its top (with its final delimiter): the
// `.git` folder, or where a `.git` file points (and that one's common folder, for a worktree).
std::string repositoryFolder(const std::string& top) {
    const std::string git = top + std::string(RepositoryName);
    if (Os::IsFolder(git)) return git + "/";
    std::string bytes;
    if (!readBytes(git, bytes)) return std::string();
    const std::string line = trimmed(bytes.substr(0, bytes.find('\n')));
    if (line.rfind("gitdir:", 0) != 0) return std::string();
    std::string dir = trimmed(line.substr(7));
    if (dir.empty()) return std::string();
    // A relative target starts from the folder that holds the `.git` file. With top "/r/w/" and
    // "gitdir: ../.git/worktrees/w", dir becomes "/r/w/../.git/worktrees/w/".
    if (dir[0] != '/') dir = top + dir;
    dir += '/';
    std::string common;
    // The exclude file and the configuration are then looked for in the common folder. A
    // "commondir" of "../.." turns the example above into "/r/w/../.git/worktrees/w/../../", which
    // is "/r/.git/".
    if (readBytes(dir + "commondir", common)) {
        common = trimmed(common);
        if (!common.empty()) dir = (common[0] == '/' ? common : dir + common) + "/";
    }
    return dir;
}

std::shared_ptr<const TRepository> repositoryAt(const TIgnoreSetup& setup,
                                                const std::string& top) {
    auto repo = std::make_shared<TRepository>();
    const std::string own = repositoryFolder(top);
    if (!own.empty()) {
        if (auto info = readList(own + "info/exclude", "", true)) repo->Lists.push_back(info);
    }
    std::string excludes;
    bool set = false;
    if (!own.empty()) readExcludesSetting(own + "config", excludes, set);
    // The repository's own setting replaces the user's list even when the file it names is missing
    // or has no patterns.
    if (set) {
        if (auto list = readList(expandHome(excludes), "", true)) repo->Lists.push_back(list);
    } else if (setup.UserExcludes) {
        repo->Lists.push_back(setup.UserExcludes);
    }
    for (const auto& list : repo->Lists)
        repo->NeedsPath = repo->NeedsPath || list->NeedsPath();
    return repo;
}

// A scope for `folder` below `outer` (or a repository's top), with the folder's lists.
std::shared_ptr<TIgnoreScope> scopeBelow(const TScopePtr& outer,
                                         std::shared_ptr<const TRepository> repo,
                                         std::string prefix, size_t cut) {
    auto scope = std::make_shared<TIgnoreScope>();
    scope->Outer = outer;
    scope->Repository = std::move(repo);
    scope->Prefix = std::move(prefix);
    scope->Cut = cut;
    // Read through the scope because `repo` has been moved from. Without an outer scope the
    // repository must not be null. The outer flag already covers the repository and the folders
    // above.
    scope->NeedsPath = outer ? outer->NeedsPath : scope->Repository->NeedsPath;
    return scope;
}

// Reads the folder's `.ignore` and `.gitignore` (an in-tree file is never a link followed) into
// the scope, the first winning.
void readFolderLists(TIgnoreScope& scope, const std::string& folder, bool ignoreFile,
                     bool gitignoreFile) {
    for (const auto& [present, name] : {std::pair{ignoreFile, ".ignore"},
                                        std::pair{gitignoreFile, ".gitignore"}}) {
        if (!present) continue;
        if (auto list = readList(folder + name, scope.Prefix, false)) {
            scope.Lists.push_back(*list);
            scope.NeedsPath = scope.NeedsPath || list->NeedsPath();
        }
    }
}

} // namespace

// Reads the configuration files from the most general to the most specific, so that the last one
// with the setting wins.
std::shared_ptr<const TIgnoreSetup> TIgnoreSetup::Read() {
    auto setup = std::make_shared<TIgnoreSetup>();
    const std::string home = environment("HOME");
    const std::string xdg = environment("XDG_CONFIG_HOME");
    std::vector<std::string> files;
    const std::string noSystem = environment("GIT_CONFIG_NOSYSTEM");
    if (noSystem.empty() || noSystem == "0" || sameWord(noSystem, "false"))
        files.push_back("/etc/gitconfig");
    const std::string global = environment("GIT_CONFIG_GLOBAL");
    // A file named by GIT_CONFIG_GLOBAL takes the place of both per-user files.
    if (!global.empty()) {
        files.push_back(global);
    } else {
        files.push_back(xdg.empty() ? home + "/.config/git/config" : xdg + "/git/config");
        if (!home.empty()) files.push_back(home + "/.gitconfig");
    }
    std::string excludes;
    bool set = false;
    for (const std::string& file : files)
        readExcludesSetting(file, excludes, set);
    // The default location is used only if no file had the setting; one set to nothing leaves the
    // user without an excludes file.
    if (!set) excludes = xdg.empty() ? home + "/.config/git/ignore" : xdg + "/git/ignore";
    if (!excludes.empty()) setup->UserExcludes = readList(expandHome(excludes), "", true);
    return setup;
}

TScopePtr Enter(const TIgnoreSetup& setup, const TScopePtr& outer, const AnsiString& folder,
                const std::vector<Os::DirEntry>& entries) {
    bool repository = false, ignoreFile = false, gitignoreFile = false;
    for (const Os::DirEntry& e : entries) {
        // Cheap refusal for most entries: the names looked for start with a dot, and the shortest,
        // ".git", has four bytes.
        if (e.Name.size() < 4 || e.Name[0] != '.') continue;
        if (e.Name == RepositoryName)
            repository = true;
        else if (e.Name == ".ignore")
            ignoreFile = true;
        else if (e.Name == ".gitignore")
            gitignoreFile = true;
    }
    if (repository) {
        // A null outer scope cuts the chain, so the rules of an enclosing repository don't reach
        // into this one. This holds even below an ignored folder, as it is decided before All is
        // looked at.
        auto scope = scopeBelow(nullptr, repositoryAt(setup, folder), "", folder.size());
        readFolderLists(*scope, folder, ignoreFile, gitignoreFile);
        return scope;
    }
    // Outside a repository an ignore file has no effect, and under All no further rule could
    // change the answer.
    if (!outer || outer->All || (!ignoreFile && !gitignoreFile)) return outer;
    // With the outer scope at "/w/repo/" (Prefix "", Cut 8), the folder "/w/repo/src/lib/" gets
    // Prefix "src/lib/" and Cut 16.
    auto scope = scopeBelow(outer, outer->Repository,
                            outer->Prefix + folder.substr(std::min(outer->Cut, folder.size())),
                            folder.size());
    readFolderLists(*scope, folder, ignoreFile, gitignoreFile);
    // Files that held no patterns add no link to the chain that Ignored walks for its entries.
    return scope->Lists.empty() ? outer : scope;
}

// Works on the real path, because the folders above may not be visible in `root` as given, for
// instance when it is relative. The last scope it returns ties that real path back to the walked
// one.
TScopePtr Above(const TIgnoreSetup& setup, const AnsiString& root) {
    const std::string real = Os::RealPath(root);
    const std::string git = "/" + std::string(RepositoryName);
    // A `.git` in the root itself is left to Enter, which starts the repository there.
    if (real.empty() || real == "/" || Os::Exists(real + git)) return nullptr;
    // The nearest folder above that holds a `.git`.
    std::string top = real;
    for (;;) {
        // Cuts off the last name: "/a/b" becomes "/a", then "", which stands for the file system's
        // root. The `.git` test comes before the test for empty, so the root is looked at too, and
        // an empty string is never cut again.
        top.resize(top.rfind('/'));
        if (Os::Exists(top + git)) break;
        if (top.empty()) return nullptr;
    }
    top += '/';
    std::vector<std::string> names;
    // Splits what lies below the top into names: "/r/a/b" with top "/r/" gives "a" and "b".
    for (size_t at = top.size(); at <= real.size();) {
        const size_t slash = std::min(real.find('/', at), real.size());
        names.push_back(real.substr(at, slash - at));
        at = slash + 1;
    }
    // Down from the top as the walk would go, each folder's lists read; these scopes' paths are
    // the real ones.
    const std::shared_ptr<const TRepository> repo = repositoryAt(setup, top);
    std::shared_ptr<TIgnoreScope> first = scopeBelow(nullptr, repo, "", top.size());
    // No entries have been listed for these folders, so both files are simply tried; a missing one
    // adds nothing.
    readFolderLists(*first, top, true, true);
    TScopePtr scope = first;
    std::string folder = top, buffer;
    for (size_t i = 0; i < names.size(); ++i) {
        // Each folder is judged by the lists above it before its own are read, so an ignored
        // folder's files never get to take it back.
        if (Ignored(*scope, folder, names[i], true, buffer)) {
            auto all = scopeBelow(nullptr, repo, "", 0);
            // Prefix and Cut don't matter in this scope: Ignored answers before it uses them, and
            // Enter passes the scope down as it is.
            all->All = true;
            return all;
        }
        folder += names[i] + "/";
        if (i + 1 == names.size()) break; // the walk reads root's own lists
        auto here = scopeBelow(scope, repo, folder.substr(top.size()), folder.size());
        readFolderLists(*here, folder, true, true);
        if (!here->Lists.empty()) scope = here;
    }
    // Prefix comes from the real path but Cut from the walked one. For root "../b/" with real path
    // "/r/a/b" and top "/r/", they are "a/b/" and 5, so entry "x" of "../b/c/" becomes "a/b/c/x".
    return scopeBelow(scope, repo, folder.substr(top.size()), root.size());
}

// Scopes are shared between threads, so the buffer is the one thing written here and must not be
// used by two calls at once.
bool Ignored(const TIgnoreScope& scope, const AnsiString& folder, const AnsiString& name,
             bool isFolder, std::string& buffer) {
    if (scope.All) return true;
    std::string_view path = name;
    size_t nameAt = 0;
    // The flag covers the scopes above and the repository as well. When it is false, each pattern
    // in reach looks at the name alone, and the path needn't be built.
    if (scope.NeedsPath) {
        buffer.assign(scope.Prefix);
        if (scope.Cut < folder.size()) buffer.append(folder, scope.Cut, std::string::npos);
        nameAt = buffer.size();
        buffer.append(name);
        path = buffer;
    }
    // Deepest first; in each folder its lists in order; then the repository's.
    for (const TIgnoreScope* s = &scope; s; s = s->Outer.get())
        for (const TIgnoreList& list : s->Lists)
            if (const TPattern* p = list.LastMatch(path, nameAt, isFolder)) return !p->Negative;
    // Reached when no folder's list had a match. A negative match in any list ends the search as
    // well: the entry stays in, and the lists after it are not asked.
    for (const auto& list : scope.Repository->Lists)
        if (const TPattern* p = list->LastMatch(path, nameAt, isFolder)) return !p->Negative;
    return false;
}

} // namespace IgnoreRules
