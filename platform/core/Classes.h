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
class TStringList {
public:
    TStringList() = default;
    TStringList(std::initializer_list<AnsiString> items) : FItems(items) {}

    int Count() const { return static_cast<int>(FItems.size()); }
    const AnsiString& operator[](int index) const;
    AnsiString& operator[](int index);
    int Add(AnsiString s);
    void Insert(int index, AnsiString s);
    void Delete(int index);
    void Clear() { FItems.clear(); }
    // Index of the first item equal byte for byte, or -1.
    int IndexOf(std::string_view s) const;
    void Assign(const TStringList& other) { FItems = other.FItems; }

    const std::vector<AnsiString>& Items() const { return FItems; }
    std::vector<AnsiString>& Items() { return FItems; }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }
    bool operator==(const TStringList&) const = default;

    // The stream form: each item followed by CR LF, nothing else.
    AnsiString Text() const;
    // Splits at CR LF, lone CR and lone LF; a NUL ends the text; no empty item after a final
    // line end.
    void SetText(std::string_view text);
    void SaveToStream(TStream& stream) const;
    // Replaces the items by the lines from the stream's position to its end.
    void LoadFromStream(TStream& stream);

private:
    void CheckIndex(int index, int limit) const;
    std::vector<AnsiString> FItems;
};
