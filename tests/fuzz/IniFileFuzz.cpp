// Feeds arbitrary bytes to the INI back-end as a file, then a few writes and deletes. Besides the
// sanitizers' findings, it aborts when
//   - a read or a list differs from a plain line-by-line reading of the same bytes (the rules of
//     IniFile.h, written out the slow way below);
//   - a write is refused although the file could give its names and value back, or changes the
//     file although it was refused;
//   - a written value does not read back, or any other value reads differently after a write;
//   - a delete changes anything but the first occurrence of its ident;
//   - a double written and read back does not give the same text again;
//   - a value reads as an infinite double although its text does not spell infinity.
// The input: a code page, up to four operations (kind, section, ident, value), then the file.

#include "platform/core/Bytes.h"
#include "platform/core/CodePage.h"
#include "platform/settings/IniFile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string folder;
std::string path;

[[noreturn]] void fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "IniFileFuzz: %s %s\n", what, detail.c_str());
    std::abort();
}

std::string readFile() {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// The reference: the file cut into lines, each looked at on its own. Each section's first block
// is gathered once, with each ident's occurrences, so that reading every value stays linear in
// the file's size (a quadratic reference would slow the fuzzer to a crawl on long inputs).
class Reference {
public:
    explicit Reference(std::string bytes) : FBytes(std::move(bytes)) {
        std::string_view all(FBytes);
        std::vector<std::string_view> lines;
        size_t start = 0;
        while (start < all.size()) {
            size_t end = all.find_first_of("\r\n", start);
            if (end == std::string_view::npos) end = all.size();
            lines.push_back(all.substr(start, end - start));
            if (end < all.size() && all[end] == '\r' && end + 1 < all.size() &&
                all[end + 1] == '\n')
                ++end;
            start = end + 1;
        }
        // A later header of a section already seen starts no block of its own: its lines belong
        // to no block.
        TBlock* block = nullptr;
        for (auto line : lines) {
            if (auto name = Header(line)) {
                const std::string key = Key(*name);
                block = FBlocks.contains(key) ? nullptr : &FBlocks[key];
                if (block) FSections.emplace_back(*name);
                continue;
            }
            if (!block) continue;
            std::string_view t = trim(line);
            if (t.empty() || t.front() == ';' || t.front() == '[') continue;
            size_t eq = t.find('=');
            if (eq == std::string_view::npos) continue;
            block->Values.emplace_back(trim(t.substr(0, eq)), trim(t.substr(eq + 1)));
            block->Occurrences[Key(block->Values.back().first)].push_back(block->Values.size() - 1);
        }
    }

    const std::vector<std::string>& Sections() const { return FSections; }
    // The idents and raw values of the section's first block, in order.
    const std::vector<std::pair<std::string, std::string>>& Block(std::string_view section) const {
        static const std::vector<std::pair<std::string, std::string>> none;
        auto it = FBlocks.find(Key(trim(section)));
        return it == FBlocks.end() ? none : it->second.Values;
    }
    // The value of the ident's n-th occurrence, as a read gives it.
    std::optional<std::string> Read(std::string_view section, std::string_view ident,
                                    size_t n = 0) const {
        auto block = FBlocks.find(Key(trim(section)));
        if (block == FBlocks.end()) return std::nullopt;
        auto found = block->second.Occurrences.find(Key(trim(ident)));
        if (found == block->second.Occurrences.end() || found->second.size() <= n)
            return std::nullopt;
        std::string_view v = block->second.Values[found->second[n]].second;
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        return std::string(v.substr(0, v.find('\0')));
    }

private:
    struct TBlock {
        std::vector<std::pair<std::string, std::string>> Values;
        std::map<std::string, std::vector<size_t>> Occurrences;
    };
    static std::optional<std::string_view> Header(std::string_view line) {
        std::string_view t = trim(line);
        size_t close = t.rfind(']');
        if (!t.starts_with('[') || close == std::string_view::npos) return std::nullopt;
        return trim(t.substr(1, close - 1));
    }
    // Names that read as the same name (the code page's case folding) share a key.
    static std::string Key(std::string_view name) {
        return CodePage::FoldedName(name, CodePage::LeadBytes());
    }
    std::string FBytes;
    std::vector<std::string> FSections;
    std::map<std::string, TBlock> FBlocks;
};

const std::string Missing = "\x01<missing>";

// Only a text that spells infinity may read as an infinite double; a number beyond the range of
// doubles reads as the largest.
bool spellsInfinity(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        c = Bytes::FoldAscii(c);
    return upper.find("INF") != std::string::npos;
}

// Typed reads of whatever the value holds: none may fail, and only a text that spells infinity
// may read as an infinite double. They follow a plain read of the same value, so the file is held
// for them: the look at the disk before each has been tried just before.
void typedReads(TIniFile& ini, const std::string& section, const std::string& ident,
                const std::string& value) {
    struct Held {
        TIniFile& Ini;
        explicit Held(TIniFile& ini) : Ini(ini) { Ini.Hold(true); }
        ~Held() { Ini.Hold(false); }
    } held(ini);
    ini.ReadInteger(section, ident, 0);
    ini.ReadBool(section, ident, false);
    if (std::isinf(ini.ReadFloat(section, ident, 0)) && !spellsInfinity(value))
        fail("a number read as infinity", value);
    TMemoryStream s;
    ini.ReadBinaryStream(section, ident, s);
}

// The back-end's every read and list against the reference; the typed reads of every value when
// asked (after a write or a delete only the written value is new to them). The first look at a
// file checks the disk on every read; after a write or a delete the file is held, as a long run of
// reads holds it, so its reads come from what the back-end read back of its own write.
void compare(TIniFile& ini, const Reference& ref, bool typed) {
    TStringList sections;
    ini.ReadSections(sections);
    if (sections.Items() != ref.Sections()) fail("sections differ");
    for (const auto& section : sections) {
        TStringList idents;
        ini.ReadSection(section, idents);
        const auto& block = ref.Block(section);
        if (static_cast<size_t>(idents.Count()) != block.size()) fail("ident count differs");
        for (size_t i = 0; i < block.size(); ++i) {
            const auto& ident = block[i].first;
            if (idents[static_cast<int>(i)] != ident) fail("ident differs");
            const std::string value = ref.Read(section, ident).value_or(Missing);
            if (ini.ReadString(section, ident, Missing) != value)
                fail("value differs", section + "/" + ident);
            if (typed) typedReads(ini, section, ident, value);
        }
    }
}

bool writable(std::string_view section, std::string_view ident, std::string_view value) {
    for (std::string_view text : {section, ident, value})
        if (text.find_first_of("\r\n") != std::string_view::npos) return false;
    ident = trim(ident);
    return ident.find('=') == std::string_view::npos && !ident.starts_with(';') &&
           !ident.starts_with('[');
}

// Every (section, ident) the file reads, with its value.
std::vector<std::tuple<std::string, std::string, std::string>> values(const Reference& ref) {
    std::vector<std::tuple<std::string, std::string, std::string>> out;
    for (const auto& section : ref.Sections())
        for (const auto& [ident, raw] : ref.Block(section))
            out.emplace_back(section, ident, *ref.Read(section, ident));
    return out;
}

void write(TIniFile& ini, const std::string& section, const std::string& ident,
           const std::string& value) {
    std::string before = readFile();
    Reference old(before);
    try {
        ini.WriteString(section, ident, value);
    } catch (const EIniFileException&) {
        if (writable(section, ident, value)) fail("refused a writable value");
        if (readFile() != before) fail("a refused write changed the file");
        return;
    }
    if (!writable(section, ident, value)) fail("wrote what can't be read back");
    Reference now(readFile());
    if (now.Read(section, ident) != value.substr(0, value.find('\0'))) fail("written value lost");
    for (const auto& [s, i, v] : values(old)) {
        if (AnsiSameText(s, trim(section)) && AnsiSameText(i, trim(ident))) continue;
        if (now.Read(s, i) != v) fail("a write changed another value", s + "/" + i);
    }
    typedReads(ini, section, ident, value.substr(0, value.find('\0')));
    ini.Hold(true);
    compare(ini, now, false);
    ini.Hold(false);
}

void erase(TIniFile& ini, const std::string& section, const std::string& ident) {
    Reference old(readFile());
    ini.DeleteKey(section, ident);
    Reference now(readFile());
    if (now.Read(section, ident) != old.Read(section, ident, 1)) fail("delete took another line");
    for (const auto& [s, i, v] : values(old)) {
        if (AnsiSameText(s, trim(section)) && AnsiSameText(i, trim(ident))) continue;
        if (now.Read(s, i) != v) fail("a delete changed another value", s + "/" + i);
    }
    ini.Hold(true);
    compare(ini, now, false);
    ini.Hold(false);
}

void cleanUp() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

constexpr std::string_view FolderPrefix = "zelmora-inifuzz-";

// libFuzzer leaves by _Exit on a finding, a time-out or an interrupt, so the atexit clean-up does
// not run then: each run's folder is named by its process, and a later run removes the folders of
// processes that are gone.
void removeLeftFolders(const std::string& dir) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(FolderPrefix)) continue;
        const std::string_view digits = std::string_view(name).substr(FolderPrefix.size());
        pid_t pid = 0;
        const auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
        if (err != std::errc() || end != digits.data() + digits.size() || pid <= 0) continue;
        // A folder named by this process was left by an earlier one that had the same id.
        if (pid == ::getpid() || (::kill(pid, 0) == -1 && errno == ESRCH))
            std::filesystem::remove_all(entry.path(), ec);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    removeLeftFolders(dir);
    folder = dir + "/" + std::string(FolderPrefix) + std::to_string(::getpid());
    if (::mkdir(folder.c_str(), 0700) != 0) fail("no temporary folder", folder);
    path = folder + "/fuzz.ini";
    std::atexit(cleanUp);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const int pages[] = {CodePage::Latin1, CodePage::Big5, CodePage::UTF8};
    CodePage::SetACP(pages[in.ConsumeIntegralInRange<int>(0, 2)]);
    struct Op {
        int Kind;
        std::string Section, Ident, Value;
    };
    std::vector<Op> ops(in.ConsumeIntegralInRange<size_t>(0, 4));
    for (auto& op : ops) {
        op.Kind = in.ConsumeIntegralInRange<int>(0, 2);
        op.Section = in.ConsumeRandomLengthString(16);
        op.Ident = in.ConsumeRandomLengthString(16);
        op.Value = in.ConsumeRandomLengthString(64);
    }
    std::string file = in.ConsumeRemainingBytesAsString();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << file;
    }
    TIniFile ini(path);
    compare(ini, Reference(file), true);
    for (const auto& op : ops) {
        if (op.Kind == 0) write(ini, op.Section, op.Ident, op.Value);
        if (op.Kind == 1) erase(ini, op.Section, op.Ident);
        if (op.Kind == 2 && writable(op.Section, op.Ident, "")) {
            // A double's text reads back as the same double, whose text is the same again.
            double d = 0;
            std::memcpy(&d, op.Value.data(), std::min(op.Value.size(), sizeof d));
            ini.WriteFloat(op.Section, op.Ident, d);
            AnsiString text = ini.ReadString(op.Section, op.Ident, "");
            ini.WriteFloat(op.Section, op.Ident, ini.ReadFloat(op.Section, op.Ident, 0));
            if (ini.ReadString(op.Section, op.Ident, "") != text) fail("double changed", text);
        }
    }
    return 0;
}
