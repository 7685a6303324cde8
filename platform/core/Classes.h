#pragma once
// Streams and string lists.

#include "platform/core/SysUtils.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// A byte stream with a position. Read and Write move as far as they can and say how far;
// ReadBuffer and WriteBuffer move all the way or raise EReadError / EWriteError.
class TStream {
public:
    virtual ~TStream() = default;
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t Size();
    virtual void SetSize(int64_t size) = 0;

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    void WriteBytes(std::string_view bytes) {
        WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    // The bytes from the position to the end; the position moves to the end.
    std::string ReadRest();
};

// A stream over a growable block of memory.
class TMemoryStream : public TStream {
public:
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(FData.size()); }
    void SetSize(int64_t size) override;
    void Clear() {
        FData.clear();
        FPosition = 0;
    }

    const std::string& Bytes() const { return FData; }
    std::string& Bytes() { return FData; }

private:
    std::string FData;
    int64_t FPosition = 0;
};

// An ordered list of text strings that keeps insertion order and duplicates.
//
// Stored compactly, for lists of a million paths: one block of bytes in which each item is the
// length it shares with the item before it and the bytes after that (both LEB128, then the
// bytes), every 16th item stored whole (shared length 0) with its byte offset kept, so an item
// is found by decoding at most 16 from there. No heap block per item; a walk's paths share their
// folders, so most take a few bytes beyond their names. The encoding is canonical (the shared
// length is always the longest), so two lists are equal exactly when their bytes are.
//
// Items are read by value (operator[], Items()) or, in order and without a copy each, through a
// TReader, which is what long lists are read with. Add appends at the end; Insert, Delete and
// Set re-encode the whole list (the lists that use them are short).
class TStringList {
public:
    TStringList() = default;
    TStringList(std::initializer_list<AnsiString> items);
    TStringList(const TStringList& other);
    TStringList(TStringList&& other) noexcept;
    TStringList& operator=(const TStringList& other);
    TStringList& operator=(TStringList&& other) noexcept;

    int Count() const { return static_cast<int>(FCount); }
    AnsiString operator[](int index) const;
    int Add(std::string_view s);
    void Insert(int index, std::string_view s);
    void Delete(int index);
    void Set(int index, std::string_view s);
    void Clear() noexcept;
    // Keeps the items whose flag is set, in their order; `keep` has one flag per item.
    void KeepOnly(const std::vector<bool>& keep);
    // Index of the first item equal byte for byte, or -1.
    int IndexOf(std::string_view s) const;
    void Assign(const TStringList& other) { *this = other; }
    void Assign(const std::vector<AnsiString>& items);

    // Every item, as a copy (const, so that an assignment to it does not compile).
    const std::vector<AnsiString> Items() const;
    bool operator==(const TStringList& other) const {
        return FCount == other.FCount && FBytes == other.FBytes;
    }
    // Changes at every change but an Add: the same stamp and count are the same items.
    uint64_t Stamp() const { return FStamp; }
    // The bytes the items take (the encoding and the offsets of the whole items).
    size_t StorageBytes() const {
        return FBytes.capacity() + FLast.capacity() + FWhole.capacity() * sizeof(FWhole[0]);
    }

    // Reads the items in order from one index on, each in a few steps. A change to the list
    // other than an Add at its end (Clear, Delete, an assignment, ...) gives it a new stamp; a
    // reader that meets one finds its place again by index, so it reads what operator[] would.
    class TReader {
    public:
        explicit TReader(const TStringList& list, int from = 0);
        // Moves to the next item; false past the last one.
        bool Next();
        // The item read last, and its index (-1 before the first).
        const AnsiString& Item() const { return FItem; }
        int Index() const { return static_cast<int>(FIndex) - 1; }
        const TStringList& List() const { return *FList; }
        // Reads item `index`, raising as operator[] does outside the list; cheap for the same
        // or the next one.
        const AnsiString& At(int index);

    private:
        void Seek(size_t index); // to item `index`, which is read next
        const TStringList* FList;
        uint64_t FStamp;
        size_t FIndex = 0; // of the next item
        size_t FAt = 0;    // byte offset of the next item
        AnsiString FItem;
    };

    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = AnsiString;
        using difference_type = std::ptrdiff_t;
        using pointer = const AnsiString*;
        using reference = const AnsiString&;
        const_iterator(const TStringList& list, int from) : FReader(list, from), FEnd(from) {
            if (FEnd < list.Count() && FReader.Next()) FEnd = -1;
        }
        const AnsiString& operator*() const { return FReader.Item(); }
        const AnsiString* operator->() const { return &FReader.Item(); }
        const_iterator& operator++() {
            if (!FReader.Next()) FEnd = FReader.Index() + 1;
            return *this;
        }
        void operator++(int) { ++*this; }
        bool operator==(const const_iterator& o) const { return Position() == o.Position(); }

    private:
        int Position() const { return FEnd >= 0 ? FEnd : FReader.Index(); }
        TReader FReader;
        int FEnd; // past the last item, or -1 while on one
    };
    const_iterator begin() const { return const_iterator(*this, 0); }
    const_iterator end() const { return const_iterator(*this, Count()); }

    // The stream form: each item followed by CR LF, nothing else.
    AnsiString Text() const;
    // Splits at CR LF, lone CR and lone LF; a NUL ends the text; no empty item after a final
    // line end.
    void SetText(std::string_view text);
    void SaveToStream(TStream& stream) const;
    // Replaces the items by the lines from the stream's position to its end.
    void LoadFromStream(TStream& stream);

private:
    static constexpr size_t WholeEvery = 16;
    static uint64_t NewStamp();
    void CheckIndex(int index, int limit) const;
    std::string FBytes;           // per item: shared length, rest length (LEB128), rest
    std::vector<uint64_t> FWhole; // byte offset of items 0, 16, 32, ...
    AnsiString FLast;             // the last item, for the next Add
    size_t FCount = 0;
    uint64_t FStamp = NewStamp(); // new at every change but an Add (TReader)
};
