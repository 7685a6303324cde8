#include "platform/settings/IniDocument.h"

#include "platform/core/Bytes.h"
#include "platform/core/CodePage.h"
#include "platform/settings/CustomIniFile.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::string_view NewLine = "\r\n";

bool enclosedInQuotes(std::string_view s) {
    return s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front();
}

// What a reader gets from the value part of a line.
std::string decodeValue(std::string_view raw) {
    if (enclosedInQuotes(raw)) raw = raw.substr(1, raw.size() - 2);
    return std::string(raw.substr(0, raw.find('\0')));
}

std::string encodeValue(std::string_view value) {
    bool keeps = Bytes::TrimBlanks(value).size() == value.size() && !enclosedInQuotes(value);
    return keeps ? std::string(value) : '"' + std::string(value) + '"';
}

// A hash that agrees with AnsiSameText by construction: FNV-1a over the name's folded bytes.
uint64_t hashName(std::string_view s, const CodePage::LeadByteTable& lead, uint64_t h) {
    CodePage::ForEachFoldedByte(s, lead, [&h](char c) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    });
    // FNV's low bits depend on the low bits only, and the table takes the low bits: MurmurHash3's
    // 64-bit finalizer mixes the high bits down.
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

} // namespace

// The file's bytes and where its sections and values lie in them. Offsets are into Content.
struct TIniDocument::TIndex {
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

    std::string Content;
    std::vector<Section> Sections; // first blocks only, in file order
    std::vector<Value> Values;     // the values of those blocks, in file order
    HashIndex SectionIndex, ValueIndex;

    std::string_view View(size_t begin, size_t end) const {
        return std::string_view(Content).substr(begin, end - begin);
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
        // 2^64 divided by the golden ratio: spreads the section numbers over the seed's bits.
        return hashName(ident, lead, HashBasis ^ (section * 0x9E3779B97F4A7C15ull));
    }

    explicit TIndex(std::string bytes) : Content(std::move(bytes)) { Parse(); }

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
        const char* data = Content.data();
        const size_t size = Content.size();
        int64_t current = -1; // the first block being read, or -1 outside one
        for (size_t begin = 0; begin < size;) {
            size_t end = begin;
            while (end < size && data[end] != '\r' && data[end] != '\n')
                ++end;
            size_t next = end;
            if (next < size)
                next += data[next] == '\r' && next + 1 < size && data[next + 1] == '\n' ? 2 : 1;
            size_t tb = begin, te = end;
            while (tb < te && Bytes::IsBlank(data[tb]))
                ++tb;
            while (te > tb && Bytes::IsBlank(data[te - 1]))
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
        while (nb < ne && Bytes::IsBlank(Content[nb]))
            ++nb;
        while (ne > nb && Bytes::IsBlank(Content[ne - 1]))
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
        const void* eq = std::memchr(Content.data() + tb, '=', te - tb);
        if (!eq) return;
        size_t at = static_cast<size_t>(static_cast<const char*>(eq) - Content.data());
        size_t ne = at, vb = at + 1;
        while (ne > tb && Bytes::IsBlank(Content[ne - 1]))
            --ne;
        while (vb < te && Bytes::IsBlank(Content[vb]))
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

TIniDocument::TIniDocument(std::string bytes)
    : FIndex(std::make_unique<TIndex>(std::move(bytes))) {}
TIniDocument::~TIniDocument() = default;
TIniDocument::TIniDocument(TIniDocument&&) noexcept = default;
TIniDocument& TIniDocument::operator=(TIniDocument&&) noexcept = default;

const std::string& TIniDocument::Content() const {
    return FIndex->Content;
}

bool TIniDocument::Read(std::string_view section, std::string_view ident, AnsiString& value) const {
    int64_t at = FIndex->FindValue(Bytes::TrimBlanks(section), Bytes::TrimBlanks(ident));
    if (at < 0) return false;
    value = decodeValue(FIndex->RawValue(FIndex->Values[static_cast<size_t>(at)]));
    return true;
}

void TIniDocument::ReadSections(TStringList& sections) const {
    sections.Clear();
    for (const auto& s : FIndex->Sections)
        sections.Add(std::string(FIndex->SectionName(s)));
}

void TIniDocument::ReadSection(std::string_view section, TStringList& idents) const {
    idents.Clear();
    int64_t s = FIndex->FindSection(Bytes::TrimBlanks(section));
    if (s < 0) return;
    const auto& sec = FIndex->Sections[static_cast<size_t>(s)];
    for (uint32_t i = sec.FirstValue; i < sec.FirstValue + sec.ValueCount; ++i)
        idents.Add(std::string(FIndex->Ident(FIndex->Values[i])));
}

std::string TIniDocument::Written(std::string_view sectionName, std::string_view identName,
                                  std::string_view value) const {
    const std::string_view section = Bytes::TrimBlanks(sectionName);
    const std::string_view ident = Bytes::TrimBlanks(identName);
    const TIndex& index = *FIndex;
    const std::string& bytes = index.Content;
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
    return out;
}

bool TIniDocument::Deleted(std::string_view section, std::string_view ident,
                           std::string& bytes) const {
    int64_t at = FIndex->FindValue(Bytes::TrimBlanks(section), Bytes::TrimBlanks(ident));
    if (at < 0) return false;
    const auto& v = FIndex->Values[static_cast<size_t>(at)];
    bytes = FIndex->Content;
    bytes.erase(v.LineBegin, v.LineLength);
    return true;
}
