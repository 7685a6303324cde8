#include "platform/settings/IniFile.h"

#include "platform/core/CodePage.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view NewLine = "\r\n";

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool enclosedInQuotes(std::string_view s) {
    return s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front();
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

char foldAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// A hash that agrees with AnsiSameText: ASCII letters folded, double-byte characters taken as
// they are.
uint64_t hashName(std::string_view s, const CodePage::LeadByteTable& lead, uint64_t h) {
    auto mix = [&h](char c) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    };
    for (size_t i = 0; i < s.size(); ++i) {
        if (lead[static_cast<unsigned char>(s[i])] && i + 1 < s.size()) {
            mix(s[i]);
            mix(s[++i]);
        } else {
            mix(foldAscii(s[i]));
        }
    }
    // FNV's low bits depend on the low bits only; the table takes the low bits.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

constexpr uint64_t HashBasis = 0xcbf29ce484222325ull;

// Positions in a vector, found by the hash of their names: open addressing with linear probing,
// at most half full. A slot holds the hash's low 32 bits and the position plus one (0: empty).
class HashIndex {
public:
    void Clear() {
        std::vector<Slot>(16).swap(FSlots);
        FCount = 0;
    }

    // The position of the first item whose name `equal` accepts, or -1.
    template <class Equal> int64_t Find(uint64_t hash, Equal equal) const {
        uint32_t h = static_cast<uint32_t>(hash);
        for (size_t i = h & (FSlots.size() - 1);; i = (i + 1) & (FSlots.size() - 1)) {
            const Slot& s = FSlots[i];
            if (s.Item == 0) return -1;
            if (s.Hash == h && equal(s.Item - 1)) return s.Item - 1;
        }
    }
    void Insert(uint64_t hash, uint32_t item) {
        if ((FCount + 1) * 2 > FSlots.size()) Grow();
        Place(Slot{static_cast<uint32_t>(hash), item + 1});
        ++FCount;
    }

private:
    struct Slot {
        uint32_t Hash = 0;
        uint32_t Item = 0;
    };
    void Place(Slot slot) {
        size_t i = slot.Hash & (FSlots.size() - 1);
        while (FSlots[i].Item != 0)
            i = (i + 1) & (FSlots.size() - 1);
        FSlots[i] = slot;
    }
    void Grow() {
        std::vector<Slot> old(FSlots.size() * 2);
        old.swap(FSlots);
        for (const Slot& s : old)
            if (s.Item != 0) Place(s);
    }
    std::vector<Slot> FSlots = std::vector<Slot>(16);
    size_t FCount = 0;
};

// What tells one state of the file from another; the code page decides how names fold.
struct FileIdentity {
    bool Exists = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    timespec Modified{}, Changed{};
    int CodePage = 0;

    static FileIdentity Of(const struct stat& st) {
        return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, CodePage::GetACP()};
    }
    bool operator==(const FileIdentity& o) const {
        auto same = [](timespec a, timespec b) {
            return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
        };
        return Exists == o.Exists && Device == o.Device && Inode == o.Inode && Size == o.Size &&
               same(Modified, o.Modified) && same(Changed, o.Changed) && CodePage == o.CodePage;
    }
};

[[noreturn]] void writeError(const AnsiString& path) {
    throw EIniFileException(FormatMessage(Messages::IniFileWriteError, {path}));
}

// A name or value the file could not give back is refused: a line break would end the line and
// start a section or value of its own; an ident holding '=' would read back shorter, one starting
// with ';' or '[' as a comment or a section.
void checkWritable(const AnsiString& path, std::string_view section, std::string_view ident,
                   std::string_view value) {
    for (std::string_view text : {section, ident, value})
        if (text.find_first_of("\r\n") != std::string_view::npos) writeError(path);
    if (ident.find('=') != std::string_view::npos || ident.starts_with(';') ||
        ident.starts_with('['))
        writeError(path);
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
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) writeError(path);
    bool ok = ::fchmod(fd, newFileMode(target)) == 0 && writeFully(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        writeError(path);
    }
    syncFolder(folder);
}

// The whole regular file behind `fd` into `out`.
bool readAll(int fd, size_t size, std::string& out) {
    out.clear();
    out.reserve(size);
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buf, static_cast<size_t>(n));
    }
}

} // namespace

// The file's bytes and where its sections and values lie in them. Offsets are into Bytes.
struct TIniFile::TIndex {
    struct Section {
        size_t NameBegin, NameEnd;
        // One past the block's last line that is not blank, header included: where a new ident
        // goes; AtEndWithoutEol when that line is the file's last and has no line end.
        size_t InsertAt;
        bool AtEndWithoutEol;
        uint32_t FirstValue = 0, ValueCount = 0;
    };
    // A value line; the offsets count from the line's first byte.
    struct Value {
        size_t LineBegin;
        uint32_t LineLength;           // with its line end
        uint32_t NameBegin, NameEnd;   // trimmed
        uint32_t ValueBegin, ValueEnd; // trimmed, quotes not yet stripped
        uint32_t Section;
        size_t At(uint32_t offset) const { return LineBegin + offset; }
    };

    FileIdentity Identity;
    bool Whole = false; // built from the whole file (or from no file)
    std::string Bytes;
    std::vector<Section> Sections; // first blocks only, in file order
    std::vector<Value> Values;     // the values of those blocks, in file order
    HashIndex SectionIndex, ValueIndex;

    std::string_view View(size_t begin, size_t end) const {
        return std::string_view(Bytes).substr(begin, end - begin);
    }
    std::string_view SectionName(const Section& s) const { return View(s.NameBegin, s.NameEnd); }
    std::string_view Ident(const Value& v) const {
        return View(v.At(v.NameBegin), v.At(v.NameEnd));
    }
    std::string_view RawValue(const Value& v) const {
        return View(v.At(v.ValueBegin), v.At(v.ValueEnd));
    }

    static uint64_t ValueHash(uint32_t section, std::string_view ident,
                              const CodePage::LeadByteTable& lead) {
        return hashName(ident, lead, HashBasis ^ (section * 0x9E3779B97F4A7C15ull));
    }

    // Frees what the index holds; it then stands for no file, read whole or not.
    void Release() {
        Whole = false;
        std::string().swap(Bytes);
        std::vector<Section>().swap(Sections);
        std::vector<Value>().swap(Values);
        SectionIndex.Clear();
        ValueIndex.Clear();
    }

    void Reset(FileIdentity identity, bool whole, std::string bytes) {
        Release();
        Identity = identity;
        Whole = whole;
        Bytes = std::move(bytes);
        Parse();
    }

    int64_t FindSection(std::string_view name) const {
        const auto& lead = CodePage::LeadBytes();
        return SectionIndex.Find(hashName(name, lead, HashBasis), [&](uint32_t i) {
            return AnsiSameText(SectionName(Sections[i]), name);
        });
    }
    // The first value line of the ident in the section's first block, or -1.
    int64_t FindValue(std::string_view section, std::string_view ident) const {
        int64_t s = FindSection(section);
        if (s < 0) return -1;
        uint32_t sec = static_cast<uint32_t>(s);
        return FindValueIn(sec, ident, ValueHash(sec, ident, CodePage::LeadBytes()));
    }
    int64_t FindValueIn(uint32_t section, std::string_view ident, uint64_t hash) const {
        return ValueIndex.Find(hash, [&](uint32_t i) {
            return Values[i].Section == section && AnsiSameText(Ident(Values[i]), ident);
        });
    }

private:
    // One pass over the lines. A line ends at CR LF, a lone CR or a lone LF.
    void Parse() {
        const auto& lead = CodePage::LeadBytes();
        const char* data = Bytes.data();
        const size_t size = Bytes.size();
        int64_t current = -1; // the first block being read, or -1 outside one
        for (size_t begin = 0; begin < size;) {
            size_t end = begin;
            while (end < size && data[end] != '\r' && data[end] != '\n')
                ++end;
            size_t next = end;
            if (next < size)
                next += data[next] == '\r' && next + 1 < size && data[next + 1] == '\n' ? 2 : 1;
            size_t tb = begin, te = end;
            while (tb < te && isBlank(data[tb]))
                ++tb;
            while (te > tb && isBlank(data[te - 1]))
                --te;
            const void* close =
                tb < te && data[tb] == '[' ? ::memrchr(data + tb, ']', te - tb) : nullptr;
            if (close) {
                current =
                    StartSection(tb, static_cast<size_t>(static_cast<const char*>(close) - data),
                                 next, next == end, lead);
            } else if (tb < te && current >= 0) {
                Section& s = Sections[static_cast<size_t>(current)];
                s.InsertAt = next;
                s.AtEndWithoutEol = next == end;
                // A comment, and a line starting with '[' that has no ']', hold no value.
                if (data[tb] != ';' && data[tb] != '[')
                    AddValue(static_cast<uint32_t>(current), begin, next, tb, te, lead);
            }
            begin = next;
        }
    }

    // A section line, its name running to the line's last ']' (a double-byte character's second
    // byte may be one): opens the section's first block, or a later block that is not read.
    int64_t StartSection(size_t tb, size_t close, size_t next, bool noEol,
                         const CodePage::LeadByteTable& lead) {
        size_t nb = tb + 1, ne = close;
        while (nb < ne && isBlank(Bytes[nb]))
            ++nb;
        while (ne > nb && isBlank(Bytes[ne - 1]))
            --ne;
        std::string_view name = View(nb, ne);
        if (FindSection(name) >= 0) return -1;
        uint32_t id = static_cast<uint32_t>(Sections.size());
        Sections.push_back({nb, ne, next, noEol, static_cast<uint32_t>(Values.size()), 0});
        SectionIndex.Insert(hashName(name, lead, HashBasis), id);
        return id;
    }

    void AddValue(uint32_t section, size_t begin, size_t next, size_t tb, size_t te,
                  const CodePage::LeadByteTable& lead) {
        const void* eq = std::memchr(Bytes.data() + tb, '=', te - tb);
        if (!eq) return;
        size_t at = static_cast<size_t>(static_cast<const char*>(eq) - Bytes.data());
        size_t ne = at, vb = at + 1;
        while (ne > tb && isBlank(Bytes[ne - 1]))
            --ne;
        while (vb < te && isBlank(Bytes[vb]))
            ++vb;
        uint32_t id = static_cast<uint32_t>(Values.size());
        if (next - begin > UINT32_MAX) return; // beyond what the offsets reach
        auto offset = [begin](size_t at) { return static_cast<uint32_t>(at - begin); };
        Values.push_back(
            {begin, offset(next), offset(tb), offset(ne), offset(vb), offset(te), section});
        ++Sections[section].ValueCount;
        std::string_view ident = View(tb, ne);
        uint64_t hash = ValueHash(section, ident, lead);
        if (FindValueIn(section, ident, hash) < 0) ValueIndex.Insert(hash, id);
    }
};

TIniFile::TIniFile(AnsiString fileName)
    : FFileName(std::move(fileName)), FIndex(std::make_unique<TIndex>()) {}

TIniFile::~TIniFile() = default;

bool TIniFile::Refresh() {
    if (FHeld && FIndex->Whole) return true;
    struct stat st;
    if (::stat(FFileName.c_str(), &st) != 0) {
        bool missing = errno == ENOENT || errno == ENOTDIR;
        FileIdentity none;
        none.CodePage = CodePage::GetACP();
        if (!(FIndex->Whole && missing && FIndex->Identity == none))
            FIndex->Reset(none, missing, {});
        return missing;
    }
    if (FIndex->Whole && FIndex->Identity == FileIdentity::Of(st)) return true;
    FIndex->Release(); // before the new bytes arrive, so that two copies never meet
    // Only a regular file is opened: a FIFO or a device could block or never end.
    std::string bytes;
    bool whole = false;
    int fd =
        S_ISREG(st.st_mode) ? ::open(FFileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd >= 0) {
        whole = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                readAll(fd, static_cast<size_t>(st.st_size), bytes);
        ::close(fd);
    }
    if (!whole) bytes.clear();
    FIndex->Reset(FileIdentity::Of(st), whole, std::move(bytes));
    return whole;
}

AnsiString TIniFile::Fingerprint() {
    FIndex->Whole = false; // read again whatever the identity says
    if (!Refresh() || !FIndex->Identity.Exists) return {};
    uint64_t h = HashBasis;
    for (char c : FIndex->Bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return std::to_string(FIndex->Bytes.size()) + ":" + hex + ":" + FFileName;
}

AnsiString TIniFile::ReadString(const AnsiString& sectionName, const AnsiString& identName,
                                const AnsiString& def) {
    Refresh();
    // Names match as the file's names do: without the blanks around them.
    int64_t at = FIndex->FindValue(trim(sectionName), trim(identName));
    if (at < 0) return def;
    const auto& v = FIndex->Values[static_cast<size_t>(at)];
    return decodeValue(FIndex->RawValue(v));
}

void TIniFile::WriteString(const AnsiString& sectionName, const AnsiString& identName,
                           const AnsiString& value) {
    const std::string_view section = trim(sectionName), ident = trim(identName);
    checkWritable(FFileName, section, ident, value);
    // A file that can't be read is refused rather than replaced by what little was read of it.
    if (!Refresh()) writeError(FFileName);
    const TIndex& index = *FIndex;
    const std::string& bytes = index.Bytes;
    std::string out;
    int64_t at = index.FindValue(section, ident);
    int64_t header = index.FindSection(section);
    std::string line = std::string(ident) + "=" + encodeValue(value);
    if (at >= 0) {
        // Only the value changes: the ident keeps its spelling and the line its blanks.
        const auto& v = index.Values[static_cast<size_t>(at)];
        out.reserve(bytes.size() + value.size() + 2);
        out.append(bytes, 0, v.At(v.ValueBegin))
            .append(encodeValue(value))
            .append(bytes, v.At(v.ValueEnd));
    } else if (header >= 0) {
        // After the block's last line that is not blank, so blank separators stay below it.
        const auto& s = index.Sections[static_cast<size_t>(header)];
        out.reserve(bytes.size() + line.size() + 4);
        out.append(bytes, 0, s.InsertAt);
        if (s.AtEndWithoutEol) out += NewLine;
        out.append(line).append(NewLine).append(bytes, s.InsertAt);
    } else {
        out.reserve(bytes.size() + section.size() + line.size() + 8);
        out = bytes;
        if (!out.empty() && out.back() != '\r' && out.back() != '\n') out += NewLine;
        out.append("[").append(section).append("]").append(NewLine);
        out.append(line).append(NewLine);
    }
    replaceFile(FFileName, out);
    FIndex->Reset({}, false, {});
}

void TIniFile::DeleteKey(const AnsiString& sectionName, const AnsiString& identName) {
    if (!Refresh()) return; // a failed delete is not reported
    int64_t at = FIndex->FindValue(trim(sectionName), trim(identName));
    if (at < 0) return;
    const auto& v = FIndex->Values[static_cast<size_t>(at)];
    std::string out = FIndex->Bytes;
    out.erase(v.LineBegin, v.LineLength);
    try {
        replaceFile(FFileName, out);
    } catch (const EIniFileException&) {
    }
    FIndex->Reset({}, false, {});
}

void TIniFile::ReadSections(TStringList& sections) {
    sections.Clear();
    Refresh();
    for (const auto& s : FIndex->Sections)
        sections.Add(std::string(FIndex->SectionName(s)));
}

void TIniFile::ReadSection(const AnsiString& sectionName, TStringList& idents) {
    idents.Clear();
    Refresh();
    int64_t s = FIndex->FindSection(trim(sectionName));
    if (s < 0) return;
    const auto& sec = FIndex->Sections[static_cast<size_t>(s)];
    for (uint32_t i = sec.FirstValue; i < sec.FirstValue + sec.ValueCount; ++i)
        idents.Add(std::string(FIndex->Ident(FIndex->Values[i])));
}
