#pragma once
// The rows of a report-style list as the list stores them for itself in a state record
// (its Items.Data payload).
//
// Payload: int32 total size (this field included, every text counted at its FULL length),
// int32 row count; per row int32 image index, state image index, overlay image index, sub-item
// count, data word, then the caption and each sub-item as short strings cut to 255 bytes; after
// all rows, per row per sub-item, an int16 sub-item image index. When a text was cut the payload
// is padded with zero bytes up to the total size.

#include "platform/core/SysUtils.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One sub-item's text as a row holds it: a view of its bytes, followed by a NUL (so c_str()),
// that converts to AnsiString where one is wanted. Valid until its row's sub-items change.
class TSubItemText : public std::string_view {
public:
    constexpr TSubItemText() = default;
    constexpr TSubItemText(const char* data, size_t size) : std::string_view(data, size) {}
    const char* c_str() const { return empty() ? "" : data(); }
    operator AnsiString() const { return AnsiString(*this); }
    friend AnsiString operator+(std::string_view a, TSubItemText b) {
        return AnsiString(a).append(b);
    }
    friend AnsiString operator+(const char* a, TSubItemText b) { return std::string_view(a) + b; }
    friend AnsiString operator+(const AnsiString& a, TSubItemText b) {
        return std::string_view(a) + b;
    }
    friend AnsiString operator+(TSubItemText a, std::string_view b) {
        return AnsiString(a).append(b);
    }
};

// A row's sub-item texts in one block of its own: per text a 32-bit length, its bytes and a NUL.
// A row of a search keeps its three short texts in one allocation, not three strings' worth.
class TSubItems {
public:
    class const_iterator {
    public:
        using value_type = TSubItemText;
        using difference_type = std::ptrdiff_t;
        using reference = TSubItemText;
        using pointer = void;
        using iterator_category = std::forward_iterator_tag;
        const_iterator() = default;
        TSubItemText operator*() const;
        const_iterator& operator++();
        const_iterator operator++(int) {
            const_iterator was = *this;
            ++*this;
            return was;
        }
        bool operator==(const const_iterator& o) const { return FAt == o.FAt; }

    private:
        friend class TSubItems;
        explicit const_iterator(const char* at) : FAt(at) {}
        const char* FAt = nullptr;
    };

    TSubItems() = default;
    TSubItems(std::initializer_list<std::string_view> texts) { assign(texts.begin(), texts.end()); }
    TSubItems(const TSubItems& other) { *this = other; }
    TSubItems(TSubItems&& other) noexcept = default;
    TSubItems& operator=(const TSubItems& other);
    TSubItems& operator=(TSubItems&& other) noexcept = default;
    TSubItems& operator=(std::initializer_list<std::string_view> texts) {
        assign(texts.begin(), texts.end());
        return *this;
    }

    template <class It> void assign(It first, It last) {
        clear();
        size_t bytes = 0;
        for (It i = first; i != last; ++i)
            bytes += Room(std::string_view(*i).size());
        Reserve(bytes);
        for (It i = first; i != last; ++i)
            push_back(std::string_view(*i));
    }
    void push_back(std::string_view text);
    void emplace_back(std::string_view text) { push_back(text); }
    // Makes room for `bytes` more bytes of texts (each text takes its size + 5).
    void Reserve(size_t bytes);
    void reserve(size_t) {}
    void clear();

    size_t size() const { return FCount; }
    bool empty() const { return FCount == 0; }
    TSubItemText operator[](size_t index) const;
    // As operator[]; std::out_of_range for an index past the end.
    TSubItemText at(size_t index) const;
    const_iterator begin() const { return const_iterator(FCount ? FBytes.get() : nullptr); }
    const_iterator end() const { return const_iterator(FCount ? FBytes.get() + FUsed : nullptr); }

    bool operator==(const TSubItems& other) const;
    bool operator==(const std::vector<AnsiString>& texts) const;

    static size_t Room(size_t textSize) { return 4 + textSize + 1; }

private:
    std::unique_ptr<char[]> FBytes;
    uint32_t FUsed = 0;     // bytes of FBytes in use
    uint32_t FCapacity = 0; // bytes of FBytes
    uint32_t FCount = 0;
};

// A row's sub-item image indexes: a count and the indexes in one allocation behind one pointer,
// nothing at all while there are none (a row of a search has none).
class TSubItemImages {
public:
    TSubItemImages() = default;
    TSubItemImages(std::initializer_list<int16_t> images);
    TSubItemImages(const TSubItemImages& other) { *this = other; }
    TSubItemImages(TSubItemImages&&) noexcept = default;
    TSubItemImages& operator=(const TSubItemImages& other);
    TSubItemImages& operator=(TSubItemImages&&) noexcept = default;

    size_t size() const { return FData ? static_cast<uint16_t>(FData[0]) : 0; }
    bool empty() const { return size() == 0; }
    int16_t operator[](size_t index) const { return FData[index + 1]; }
    void Set(size_t index, int16_t image) { FData[index + 1] = image; }
    // Appends; the count is kept in 16 bits, as many as a row has sub-items.
    void push_back(int16_t image);
    void resize(size_t count, int16_t image = 0);
    void reserve(size_t) {}
    bool operator==(const TSubItemImages& other) const;

private:
    std::unique_ptr<int16_t[]> FData; // [0]: the count, then the indexes
};

struct TListItemData {
    AnsiString Caption;
    TSubItems SubItems;
    int ImageIndex = -1;
    int StateIndex = -1;
    int OverlayIndex = -1;
    int Data = 0;
    // One per sub-item; missing entries are written as -1. The decoder fills one per sub-item.
    TSubItemImages SubItemImages;
    // The file's modification time in ns since the epoch, 0 when not read. The owner's: never
    // in the payload, so a decoded row has 0.
    int64_t ModifiedNs = 0;

    bool operator==(const TListItemData&) const = default;
};

std::string EncodeListItems(const std::vector<TListItemData>& rows);

// Raises EReadError "Stream read error" when a count or length runs past the payload (or its
// total size field), EFilerError "Invalid property value" for a negative count or a total size
// below the 8 bytes of its header. Bytes after the sub-item image indexes are ignored.
std::vector<TListItemData> DecodeListItems(std::string_view payload);
