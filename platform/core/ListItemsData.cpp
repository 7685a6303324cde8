#include "platform/core/ListItemsData.h"

#include "platform/core/Bytes.h"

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
    for (const auto& r : rows)
        for (size_t j = 0; j < r.SubItems.size(); ++j)
            PutInt16(out, j < r.SubItemImages.size() ? r.SubItemImages[j] : int16_t{-1});
    if (static_cast<int64_t>(out.size()) < size) out.resize(static_cast<size_t>(size), '\0');
    return out;
}

std::vector<TListItemData> DecodeListItems(std::string_view payload) {
    Cursor head(payload);
    int32_t size = head.Int32();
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
        r.SubItemImages.reserve(r.SubItems.size());
        for (size_t j = 0; j < r.SubItems.size(); ++j)
            r.SubItemImages.push_back(in.Int16());
    }
    return rows;
}
