/*
 * Keeps a row's sub-item texts and image indexes in packed blocks and converts whole rows to and
 * from a binary payload. Encoding sums the uncut size first, writes the rows, then the image
 * indexes of all rows, and pads up to that sum. Decoding takes the total size with one cursor,
 * reads the rest through a second one confined to that size, and goes over the rows twice because
 * the images follow the last row. Counts are checked against the bytes left before they size any
 * storage.
 */
#include "platform/core/ListItemsData.h"

#include "platform/core/Bytes.h"

#include <cstring>
#include <stdexcept>

namespace {

// Copied out with memcpy because texts of varying length leave the next length at an unaligned
// address.
uint32_t lengthAt(const char* at) {
    uint32_t n;
    std::memcpy(&n, at, 4);
    return n;
}

} // namespace

TSubItemImages::TSubItemImages(std::initializer_list<int16_t> images) {
    resize(images.size());
    // Slot 0 holds the count that resize has just written, so the images start at slot 1. For an
    // empty list there is no block and the loop writes nothing.
    size_t k = 1;
    for (int16_t i : images)
        FData[k++] = i;
}

TSubItemImages& TSubItemImages::operator=(const TSubItemImages& other) {
    if (this == &other) return *this;
    FData.reset();
    if (other.empty()) return *this;
    FData = std::make_unique_for_overwrite<int16_t[]>(other.size() + 1);
    std::memcpy(FData.get(), other.FData.get(), (other.size() + 1) * sizeof(int16_t));
    return *this;
}

// Allocates a new block on each call with a nonzero count, even when shrinking, so appending one
// image copies all the earlier ones. Growing from 2 to 5 keeps two images and fills three slots
// with `image`.
void TSubItemImages::resize(size_t count, int16_t image) {
    if (count > UINT16_MAX) throw std::length_error("too many sub-item images");
    if (count == 0) {
        FData.reset();
        return;
    }
    auto grown = std::make_unique_for_overwrite<int16_t[]>(count + 1);
    const size_t kept = std::min(count, size());
    if (kept) std::memcpy(grown.get() + 1, FData.get() + 1, kept * sizeof(int16_t));
    for (size_t k = kept; k < count; ++k)
        grown[k + 1] = image;
    // A count above 32767 is stored as a negative number, and size() casts it back: 40000 is held
    // as -25536 and read as 40000.
    grown[0] = static_cast<int16_t>(static_cast<uint16_t>(count));
    FData = std::move(grown);
}

void TSubItemImages::push_back(int16_t image) {
    resize(size() + 1, image);
}

bool TSubItemImages::operator==(const TSubItemImages& other) const {
    if (size() != other.size()) return false;
    for (size_t k = 0; k < size(); ++k)
        if ((*this)[k] != other[k]) return false;
    return true;
}

TSubItemText TSubItems::const_iterator::operator*() const {
    return TSubItemText(FAt + 4, lengthAt(FAt));
}

// Steps over the length, the text and its NUL: a 5-byte text moves the position by 10.
TSubItems::const_iterator& TSubItems::const_iterator::operator++() {
    FAt += Room(lengthAt(FAt));
    return *this;
}

TSubItems& TSubItems::operator=(const TSubItems& other) {
    if (this == &other) return *this;
    clear();
    Reserve(other.FUsed);
    if (other.FUsed) std::memcpy(FBytes.get(), other.FBytes.get(), other.FUsed);
    FUsed = other.FUsed;
    FCount = other.FCount;
    return *this;
}

// `bytes` is what comes on top of FUsed, not a total, and the block grows to exactly that sum.
// Spare room for repeated appends is added by push_back.
void TSubItems::Reserve(size_t bytes) {
    if (FUsed + bytes <= FCapacity) return;
    if (FUsed + bytes > UINT32_MAX) throw std::length_error("sub-items too long");
    const auto capacity = static_cast<uint32_t>(FUsed + bytes);
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (FUsed) std::memcpy(grown.get(), FBytes.get(), FUsed);
    FBytes = std::move(grown);
    FCapacity = capacity;
}

void TSubItems::push_back(std::string_view text) {
    const size_t room = Room(text.size());
    // Asks for half the used bytes on top of the new text, so that appends seldom reallocate. With
    // 30 bytes used and a 5-byte text, room is 10, Reserve gets 25 and the capacity becomes 55.
    if (FUsed + room > FCapacity) Reserve(std::max(room, static_cast<size_t>(FUsed) / 2 + room));
    char* at = FBytes.get() + FUsed;
    const auto n = static_cast<uint32_t>(text.size());
    std::memcpy(at, &n, 4);
    if (n) std::memcpy(at + 4, text.data(), n);
    at[4 + n] = '\0';
    FUsed += static_cast<uint32_t>(room);
    ++FCount;
}

// The block and its capacity stay, so refilling the row can reuse them.
void TSubItems::clear() {
    FUsed = 0;
    FCount = 0;
}

// Walks from the first text, so the cost grows with the index; iterate to visit them all. The
// index must be below size(), which at() checks.
TSubItemText TSubItems::operator[](size_t index) const {
    const_iterator i = begin();
    while (index--)
        ++i;
    return *i;
}

TSubItemText TSubItems::at(size_t index) const {
    if (index >= FCount) throw std::out_of_range("TSubItems::at");
    return (*this)[index];
}

// The layout has no padding or spare bytes within FUsed, so equal texts in equal order give
// identical bytes.
bool TSubItems::operator==(const TSubItems& other) const {
    return FCount == other.FCount && FUsed == other.FUsed &&
           (FUsed == 0 || std::memcmp(FBytes.get(), other.FBytes.get(), FUsed) == 0);
}

bool TSubItems::operator==(const std::vector<AnsiString>& texts) const {
    if (texts.size() != FCount) return false;
    size_t k = 0;
    for (TSubItemText t : *this)
        if (t != texts[k++]) return false;
    return true;
}

namespace {

using Bytes::PutInt16;
using Bytes::PutInt32;
using Bytes::PutShortString;

constexpr int64_t RowFixedBytes = 5 * 4;

int64_t fullSize(const std::vector<TListItemData>& rows) {
    int64_t size = 8;
    for (const auto& r : rows) {
        size += RowFixedBytes + 1 + static_cast<int64_t>(r.Caption.size());
        for (const auto& s : r.SubItems)
            size += 1 + static_cast<int64_t>(s.size()) + 2;
    }
    return size;
}

[[noreturn]] void readError() {
    throw EReadError(std::string(Messages::ReadError));
}
[[noreturn]] void valueError() {
    throw EFilerError(std::string(Messages::InvalidPropertyValue));
}

// A cursor over the payload that refuses to move past its end.
class Cursor : public Bytes::TByteCursor {
public:
    explicit Cursor(std::string_view bytes) : TByteCursor(bytes, readError) {}
    AnsiString ShortString() { return AnsiString(TByteCursor::ShortString()); }
};

// A count read from the payload, checked against the least bytes each counted thing needs.
size_t checkedCount(int32_t count, size_t left, size_t minBytesEach) {
    if (count < 0) valueError();
    // Dividing the bytes left avoids a product that could overflow. With 10 bytes left and 3 per
    // item, a count of 4 exceeds 3 and is refused.
    if (static_cast<size_t>(count) > left / minBytesEach) readError();
    return static_cast<size_t>(count);
}

} // namespace

std::string EncodeListItems(const std::vector<TListItemData>& rows) {
    int64_t size = fullSize(rows);
    std::string out;
    PutInt32(out, static_cast<int32_t>(size));
    PutInt32(out, static_cast<int32_t>(rows.size()));
    for (const auto& r : rows) {
        PutInt32(out, r.ImageIndex);
        PutInt32(out, r.StateIndex);
        PutInt32(out, r.OverlayIndex);
        PutInt32(out, static_cast<int32_t>(r.SubItems.size()));
        PutInt32(out, r.Data);
        PutShortString(out, r.Caption);
        for (const auto& s : r.SubItems)
            PutShortString(out, s);
    }
    // Image indexes beyond the row's sub-item count are not written.
    for (const auto& r : rows)
        for (size_t j = 0; j < r.SubItems.size(); ++j)
            PutInt16(out, j < r.SubItemImages.size() ? r.SubItemImages[j] : int16_t{-1});
    // A lone row with a 300-byte caption and no sub-items counts as 329 bytes but writes 284, so
    // 45 zero bytes follow.
    if (static_cast<int64_t>(out.size()) < size) out.resize(static_cast<size_t>(size), '\0');
    return out;
}

std::vector<TListItemData> DecodeListItems(std::string_view payload) {
    Cursor head(payload);
    int32_t size = head.Int32();
    // Also keeps the subtraction of 4 below from wrapping around.
    if (size < 8) valueError();
    if (static_cast<size_t>(size) > payload.size()) readError();
    Cursor in(payload.substr(4, static_cast<size_t>(size) - 4));
    // A row needs at least its five words and its caption's length byte.
    size_t count = checkedCount(in.Int32(), in.Left(), RowFixedBytes + 1);
    std::vector<TListItemData> rows;
    rows.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        TListItemData r;
        r.ImageIndex = in.Int32();
        r.StateIndex = in.Int32();
        r.OverlayIndex = in.Int32();
        // A sub-item needs its length byte and, after the rows, its 2-byte image index.
        size_t subCount = checkedCount(in.Int32(), in.Left(), 3);
        r.Data = in.Int32();
        r.Caption = in.ShortString();
        r.SubItems.reserve(subCount);
        for (size_t j = 0; j < subCount; ++j)
            r.SubItems.push_back(in.ShortString());
        rows.push_back(std::move(r));
    }
    for (auto& r : rows) {
        // Set writes in place and does not grow the block, so the slots must exist first.
        r.SubItemImages.resize(r.SubItems.size());
        for (size_t j = 0; j < r.SubItems.size(); ++j)
            r.SubItemImages.Set(j, in.Int16());
    }
    return rows;
}
