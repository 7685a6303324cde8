/*
 * Builds whole-buffer stream operations on Read, Write and Seek, and implements a memory stream
 * and a string list packed into one buffer. Each list item is stored as the number of leading
 * bytes it shares with the item before it, then the rest, so items are decoded forwards. Items at
 * multiples of WholeEvery share nothing, and FWhole holds their offsets as starting points for a
 * reader. A changed FStamp tells readers that their offset no longer holds. Edits inside the list
 * unpack all items and pack them again.
 */
#include "platform/core/Classes.h"

#include <algorithm>
#include <atomic>
#include <cstring>

// Measured by seeking to the end and back, so the stream must be seekable; the position is
// restored.
int64_t TStream::Size() {
    int64_t pos = Seek(0, TSeekOrigin::soCurrent);
    int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
    if (count != 0 && Read(buffer, count) != count)
        throw EReadError(std::string(Messages::ReadError));
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count != 0 && Write(buffer, count) != count)
        throw EWriteError(std::string(Messages::WriteError));
}

std::string TStream::ReadRest() {
    // Negative when the position lies past the end; the result is then empty.
    int64_t left = Size() - Position();
    std::string out(static_cast<size_t>(std::max<int64_t>(left, 0)), '\0');
    ReadBuffer(out.data(), static_cast<int64_t>(out.size()));
    return out;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    int64_t left = static_cast<int64_t>(FData.size()) - FPosition;
    // Seek may leave the position past the end, so the upper bound is held at 0 or more; clamp
    // needs it not below the lower one.
    int64_t n = std::clamp<int64_t>(count, 0, std::max<int64_t>(left, 0));
    if (n > 0) std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    size_t end = static_cast<size_t>(FPosition + count);
    // The buffer grows to the end of the write, even from a position beyond the data: 4 bytes,
    // position 6 and count 2 give a size of 8.
    if (end > FData.size()) FData.resize(end);
    std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
    FPosition += count;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    switch (origin) {
    case TSeekOrigin::soBeginning:
        FPosition = offset;
        break;
    case TSeekOrigin::soCurrent:
        FPosition += offset;
        break;
    case TSeekOrigin::soEnd:
        FPosition = static_cast<int64_t>(FData.size()) + offset;
        break;
    }
    if (FPosition < 0) FPosition = 0;
    return FPosition;
}

void TMemoryStream::SetSize(int64_t size) {
    FData.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
    FPosition = std::min(FPosition, size);
}

namespace {

// Seven bits a byte, lowest first, the high bit set while more follow: 300 becomes AC 02, and 0
// takes one byte.
void putNumber(std::string& out, size_t n) {
    do {
        const unsigned char low = n & 0x7F;
        n >>= 7;
        out += static_cast<char>(n ? low | 0x80 : low);
    } while (n);
}

// `at` must stand on the first byte of a number from putNumber and is left just past its last. AC
// 02 gives 44 + (2 << 7) = 300.
size_t getNumber(const std::string& in, size_t& at) {
    size_t n = 0;
    for (unsigned shift = 0;; shift += 7) {
        const unsigned char b = static_cast<unsigned char>(in[at++]);
        n |= static_cast<size_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) return n;
    }
}

} // namespace

uint64_t TStringList::NewStamp() {
    // One counter serves all lists, so no two calls return the same stamp; only uniqueness
    // matters, hence the relaxed order.
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

TStringList::TStringList(const TStringList& other)
    : FBytes(other.FBytes), FWhole(other.FWhole), FLast(other.FLast), FCount(other.FCount) {}

TStringList::TStringList(TStringList&& other) noexcept
    : FBytes(std::move(other.FBytes)), FWhole(std::move(other.FWhole)),
      FLast(std::move(other.FLast)), FCount(other.FCount) {
    // A moved-from string has unspecified content and FCount still holds the old count, so the
    // source is emptied explicitly.
    other.Clear();
}

TStringList& TStringList::operator=(const TStringList& other) {
    if (this == &other) return *this;
    FBytes = other.FBytes;
    FWhole = other.FWhole;
    FLast = other.FLast;
    FCount = other.FCount;
    // Makes readers of this list seek again instead of going on at an offset into the old bytes.
    FStamp = NewStamp();
    return *this;
}

TStringList& TStringList::operator=(TStringList&& other) noexcept {
    if (this == &other) return *this;
    FBytes = std::move(other.FBytes);
    FWhole = std::move(other.FWhole);
    FLast = std::move(other.FLast);
    FCount = other.FCount;
    FStamp = NewStamp();
    other.Clear();
    return *this;
}

TStringList::TStringList(std::initializer_list<AnsiString> items) {
    for (const AnsiString& s : items)
        Add(s);
}

void TStringList::CheckIndex(int index, int limit) const {
    if (index < 0 || index >= limit) RaiseListIndexError(index);
}

AnsiString TStringList::operator[](int index) const {
    CheckIndex(index, Count());
    TReader reader(*this, index);
    reader.Next();
    return reader.Item();
}

// Appending leaves the earlier bytes as they are, so the stamp stays and a reader under way can go
// on into the new item. After "abc/one", "abc/two" is stored as 4, 3 and "two".
int TStringList::Add(std::string_view s) {
    size_t shared = 0;
    if (FCount % WholeEvery == 0) {
        FWhole.push_back(FBytes.size());
    } else {
        // Eight bytes at a time, then byte by byte: paths share tens of bytes.
        const size_t limit = std::min(s.size(), FLast.size());
        uint64_t a, b;
        while (shared + 8 <= limit) {
            // memcpy reads the eight bytes without needing them aligned.
            std::memcpy(&a, s.data() + shared, 8);
            std::memcpy(&b, FLast.data() + shared, 8);
            if (a != b) break;
            shared += 8;
        }
        while (shared < limit && s[shared] == FLast[shared])
            ++shared;
    }
    putNumber(FBytes, shared);
    putNumber(FBytes, s.size() - shared);
    FBytes.append(s.substr(shared));
    // FLast already begins with the shared bytes, so only the rest is replaced to make it the new
    // item.
    FLast.resize(shared);
    FLast.append(s.substr(shared));
    return static_cast<int>(FCount++);
}

void TStringList::Clear() noexcept {
    // Fresh objects are assigned because clear() would keep the capacity.
    FBytes = std::string();
    FWhole = std::vector<uint64_t>();
    FLast = AnsiString();
    FCount = 0;
    FStamp = NewStamp();
}

void TStringList::Assign(const std::vector<AnsiString>& items) {
    Clear();
    for (const AnsiString& s : items)
        Add(s);
}

void TStringList::Insert(int index, std::string_view s) {
    CheckIndex(index, Count() + 1);
    if (index == Count()) {
        Add(s);
        return;
    }
    // The following item's shared count refers to the item before it, so a change in the middle
    // needs the list packed again.
    std::vector<AnsiString> items = Items();
    items.insert(items.begin() + index, AnsiString(s));
    Assign(items);
}

void TStringList::Delete(int index) {
    CheckIndex(index, Count());
    std::vector<AnsiString> items = Items();
    items.erase(items.begin() + index);
    Assign(items);
}

void TStringList::Set(int index, std::string_view s) {
    CheckIndex(index, Count());
    std::vector<AnsiString> items = Items();
    items[static_cast<size_t>(index)] = s;
    Assign(items);
}

void TStringList::KeepOnly(const std::vector<bool>& keep) {
    // `keep` must hold at least Count() flags.
    if (std::find(keep.begin(), keep.begin() + static_cast<std::ptrdiff_t>(FCount), false) ==
        keep.begin() + static_cast<std::ptrdiff_t>(FCount))
        return; // all kept: the items stay as they are, and so do readers
    // Collected in a second list, as the reader is still decoding this one.
    TStringList kept;
    TReader reader(*this);
    while (reader.Next())
        if (keep[static_cast<size_t>(reader.Index())]) kept.Add(reader.Item());
    *this = std::move(kept);
}

int TStringList::IndexOf(std::string_view s) const {
    TReader reader(*this);
    while (reader.Next())
        if (reader.Item() == s) return reader.Index();
    return -1;
}

const std::vector<AnsiString> TStringList::Items() const {
    std::vector<AnsiString> items;
    items.reserve(FCount);
    TReader reader(*this);
    while (reader.Next())
        items.push_back(reader.Item());
    return items;
}

TStringList::TReader::TReader(const TStringList& list, int from)
    : FList(&list), FStamp(list.FStamp) {
    if (from > 0) Seek(static_cast<size_t>(from));
}

void TStringList::TReader::Seek(size_t index) {
    const TStringList& list = *FList;
    // Set before the loop below, since Next would otherwise see an old stamp and call Seek again.
    FStamp = list.FStamp;
    if (index >= list.FCount) {
        FIndex = list.FCount;
        FAt = list.FBytes.size();
        return;
    }
    // Starts at the nearest whole item at or before `index` and decodes up to it, leaving FItem
    // with the prefix the next item needs. Were WholeEvery 16, index 37 would start at 32 and
    // decode five items.
    FIndex = index / WholeEvery * WholeEvery;
    FAt = list.FWhole[index / WholeEvery];
    while (FIndex < index)
        Next();
}

bool TStringList::TReader::Next() {
    // After a change, reading resumes at the same index, whatever item now stands there.
    if (FStamp != FList->FStamp) Seek(FIndex);
    if (FIndex >= FList->FCount) return false;
    const std::string& bytes = FList->FBytes;
    const size_t shared = getNumber(bytes, FAt);
    const size_t rest = getNumber(bytes, FAt);
    // FItem still holds the preceding item, whose first `shared` bytes begin this one; at a whole
    // item the count is 0 and nothing of it stays.
    FItem.resize(shared);
    FItem.append(bytes, FAt, rest);
    FAt += rest;
    ++FIndex;
    return true;
}

const AnsiString& TStringList::TReader::At(int index) {
    FList->CheckIndex(index, FList->Count());
    const size_t i = static_cast<size_t>(index);
    // FIndex is one past the item last decoded. With item 4 held it is 5: index 4 is returned at
    // once, index 6 takes two steps forward, and index 2 needs a seek. The returned reference
    // shows another item once the reader moves.
    if (FStamp != FList->FStamp || i + 1 < FIndex) Seek(i);
    while (FIndex <= i && Next()) {
    }
    return FItem;
}

AnsiString TStringList::Text() const {
    AnsiString out;
    TReader reader(*this);
    while (reader.Next()) {
        out += reader.Item();
        out += "\r\n";
    }
    return out;
}

void TStringList::SetText(std::string_view text) {
    Clear();
    // Text ends at the first zero byte; what follows is dropped.
    size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\r' && c != '\n') continue;
        Add(text.substr(start, i - start));
        // CR LF counts as one line end, while a lone CR or LF is one too: "a\r\n\nb" gives "a", an
        // empty item and "b".
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // A line end at the very end adds no empty item, so the closing CR LF that Text writes does
    // not lengthen the list when read back.
    if (start < text.size()) Add(text.substr(start));
}

void TStringList::SaveToStream(TStream& stream) const {
    stream.WriteBytes(Text());
}

void TStringList::LoadFromStream(TStream& stream) {
    SetText(stream.ReadRest());
}
