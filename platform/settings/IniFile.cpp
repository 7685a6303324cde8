#include "platform/settings/IniFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One line of the file as it stands: its bytes and the line end that followed them ("\r\n",
// "\n", "\r", or nothing for a last line without one).
struct Line {
    std::string Text;
    std::string Eol;
};

enum class LineKind { Other, Comment, Section, Value };

struct Parsed {
    LineKind Kind = LineKind::Other;
    std::string_view Name;  // section name or ident, trimmed
    std::string_view Value; // trimmed, quotes not yet stripped
};

constexpr std::string_view NewLine = "\r\n";

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool enclosedInQuotes(std::string_view s) {
    return s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front();
}

Parsed parse(const Line& line) {
    std::string_view s = trim(line.Text);
    if (s.starts_with(';')) return {LineKind::Comment};
    if (s.starts_with('[')) {
        size_t close = s.find(']');
        if (close == std::string_view::npos) return {};
        return {LineKind::Section, trim(s.substr(1, close - 1))};
    }
    size_t eq = s.find('=');
    if (eq == std::string_view::npos) return {};
    return {LineKind::Value, trim(s.substr(0, eq)), trim(s.substr(eq + 1))};
}

// What a reader gets from the value part of a line.
std::string decodeValue(std::string_view raw) {
    if (enclosedInQuotes(raw)) raw = raw.substr(1, raw.size() - 2);
    return std::string(raw.substr(0, raw.find('\0')));
}

std::string encodeValue(const std::string& value) {
    bool keeps = trim(value).size() == value.size() && !enclosedInQuotes(value);
    return keeps ? value : '"' + value + '"';
}

std::vector<Line> splitLines(const std::string& bytes) {
    std::vector<Line> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back({bytes.substr(start), ""});
            break;
        }
        size_t eolLen =
            bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1;
        lines.push_back({bytes.substr(start, end - start), bytes.substr(end, eolLen)});
        start = end + eolLen;
    }
    return lines;
}

std::string joinLines(const std::vector<Line>& lines) {
    std::string out;
    for (const auto& l : lines) {
        out += l.Text;
        out += l.Eol;
    }
    return out;
}

// The whole file into `out`; a missing file is empty. False when the file exists but cannot be
// opened or read to its end.
bool readFile(const AnsiString& path, std::string& out) {
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR;
    char buf[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return ok;
}

// What a read sees: the readable lines, none when the file can't be read (reads never fail).
std::string readAll(const AnsiString& path) {
    std::string out;
    if (!readFile(path, out)) out.clear();
    return out;
}

[[noreturn]] void writeError(const AnsiString& path) {
    throw EIniFileException(FormatMessage(Messages::IniFileWriteError, {path}));
}

// What a write starts from: the whole file. A file that can't be read is refused rather than
// replaced by what little was read of it.
std::vector<Line> linesForWrite(const AnsiString& path) {
    std::string bytes;
    if (!readFile(path, bytes)) writeError(path);
    return splitLines(bytes);
}

// A line break inside a name or value would end its line and start another, which a later read
// would take for a section or value of its own: such a write is refused.
void checkOneLine(const AnsiString& path, std::string_view text) {
    if (text.find_first_of("\r\n") != std::string_view::npos) writeError(path);
}

bool writeFully(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A link is followed, so the rename replaces the file it points to, not the link.
std::string resolveTarget(const AnsiString& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

mode_t newFileMode(const std::string& target) {
    struct stat st;
    if (::stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

void syncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Replaces the file's content at once: a crash leaves either the old or the new file whole.
void replaceFile(const AnsiString& path, const std::string& bytes) {
    std::string target = resolveTarget(path);
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    std::string temp = target + ".tmp.XXXXXX";
    auto fail = [&] { writeError(path); };
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) fail();
    bool ok = ::fchmod(fd, newFileMode(target)) == 0 && writeFully(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        fail();
    }
    syncFolder(folder);
}

// The index of the first header of the section, or -1.
int findSection(const std::vector<Line>& lines, const AnsiString& section) {
    for (size_t i = 0; i < lines.size(); ++i) {
        Parsed p = parse(lines[i]);
        if (p.Kind == LineKind::Section && AnsiSameText(p.Name, section))
            return static_cast<int>(i);
    }
    return -1;
}

// One past the last line of the section whose header is at `header`.
size_t sectionEnd(const std::vector<Line>& lines, int header) {
    size_t i = static_cast<size_t>(header) + 1;
    while (i < lines.size() && parse(lines[i]).Kind != LineKind::Section)
        ++i;
    return i;
}

// The index of the first line of the ident inside the section, or -1.
int findIdent(const std::vector<Line>& lines, int header, const AnsiString& ident) {
    if (header < 0) return -1;
    size_t end = sectionEnd(lines, header);
    for (size_t i = static_cast<size_t>(header) + 1; i < end; ++i) {
        Parsed p = parse(lines[i]);
        if (p.Kind == LineKind::Value && AnsiSameText(p.Name, ident)) return static_cast<int>(i);
    }
    return -1;
}

void addUnique(TStringList& list, std::string_view name) {
    for (const auto& item : list)
        if (AnsiSameText(item, name)) return;
    list.Add(std::string(name));
}

// Inserts a line at `at`, first ending the line before it when that one had no line end.
void insertLine(std::vector<Line>& lines, size_t at, std::string text) {
    if (at > 0 && lines[at - 1].Eol.empty()) lines[at - 1].Eol = NewLine;
    lines.insert(lines.begin() + static_cast<ptrdiff_t>(at),
                 Line{std::move(text), std::string(NewLine)});
}

} // namespace

AnsiString TIniFile::ReadString(const AnsiString& sectionName, const AnsiString& identName,
                                const AnsiString& def) {
    // Names match as the file's names do: without the blanks around them.
    const AnsiString section(trim(sectionName)), ident(trim(identName));
    std::vector<Line> lines = splitLines(readAll(FFileName));
    int at = findIdent(lines, findSection(lines, section), ident);
    return at < 0 ? def : decodeValue(parse(lines[static_cast<size_t>(at)]).Value);
}

void TIniFile::WriteString(const AnsiString& sectionName, const AnsiString& identName,
                           const AnsiString& value) {
    const AnsiString section(trim(sectionName)), ident(trim(identName));
    checkOneLine(FFileName, section);
    checkOneLine(FFileName, ident);
    checkOneLine(FFileName, value);
    std::vector<Line> lines = linesForWrite(FFileName);
    std::string text = ident + "=" + encodeValue(value);
    int header = findSection(lines, section);
    int at = findIdent(lines, header, ident);
    if (at >= 0) {
        lines[static_cast<size_t>(at)].Text = std::move(text);
    } else if (header >= 0) {
        // After the section's last line that is not blank, so blank separators stay below it.
        size_t end = sectionEnd(lines, header);
        while (end > static_cast<size_t>(header) + 1 && trim(lines[end - 1].Text).empty())
            --end;
        insertLine(lines, end, std::move(text));
    } else {
        insertLine(lines, lines.size(), "[" + section + "]");
        insertLine(lines, lines.size(), std::move(text));
    }
    replaceFile(FFileName, joinLines(lines));
}

void TIniFile::DeleteKey(const AnsiString& sectionName, const AnsiString& identName) {
    const AnsiString section(trim(sectionName)), ident(trim(identName));
    std::vector<Line> lines;
    try {
        lines = linesForWrite(FFileName);
    } catch (const EIniFileException&) {
        return; // a failed delete is not reported
    }
    int header = findSection(lines, section);
    int at = findIdent(lines, header, ident);
    if (at < 0) return;
    // Every line of the ident goes, so that no later duplicate takes the deleted value's place.
    do {
        lines.erase(lines.begin() + at);
        at = findIdent(lines, header, ident);
    } while (at >= 0);
    try {
        replaceFile(FFileName, joinLines(lines));
    } catch (const EIniFileException&) {
    }
}

void TIniFile::ReadSections(TStringList& sections) {
    sections.Clear();
    std::vector<Line> lines = splitLines(readAll(FFileName));
    for (const auto& line : lines) {
        Parsed p = parse(line);
        if (p.Kind == LineKind::Section) addUnique(sections, p.Name);
    }
}

void TIniFile::ReadSection(const AnsiString& sectionName, TStringList& idents) {
    const AnsiString section(trim(sectionName));
    idents.Clear();
    std::vector<Line> lines = splitLines(readAll(FFileName));
    int header = findSection(lines, section);
    if (header < 0) return;
    size_t end = sectionEnd(lines, header);
    for (size_t i = static_cast<size_t>(header) + 1; i < end; ++i) {
        Parsed p = parse(lines[i]);
        if (p.Kind == LineKind::Value) addUnique(idents, p.Name);
    }
}
