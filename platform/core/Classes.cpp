#include "platform/core/Classes.h"

#include <algorithm>
#include <cstring>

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
    int64_t left = Size() - Position();
    std::string out(static_cast<size_t>(std::max<int64_t>(left, 0)), '\0');
    ReadBuffer(out.data(), static_cast<int64_t>(out.size()));
    return out;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    int64_t left = static_cast<int64_t>(FData.size()) - FPosition;
    int64_t n = std::clamp<int64_t>(count, 0, std::max<int64_t>(left, 0));
    if (n > 0) std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    size_t end = static_cast<size_t>(FPosition + count);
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

void TStringList::CheckIndex(int index, int limit) const {
    if (index < 0 || index >= limit) RaiseListIndexError(index);
}

const AnsiString& TStringList::operator[](int index) const {
    CheckIndex(index, Count());
    return FItems[static_cast<size_t>(index)];
}

AnsiString& TStringList::operator[](int index) {
    CheckIndex(index, Count());
    return FItems[static_cast<size_t>(index)];
}

int TStringList::Add(AnsiString s) {
    FItems.push_back(std::move(s));
    return Count() - 1;
}

void TStringList::Insert(int index, AnsiString s) {
    CheckIndex(index, Count() + 1);
    FItems.insert(FItems.begin() + index, std::move(s));
}

void TStringList::Delete(int index) {
    CheckIndex(index, Count());
    FItems.erase(FItems.begin() + index);
}

int TStringList::IndexOf(std::string_view s) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i] == s) return static_cast<int>(i);
    return -1;
}

AnsiString TStringList::Text() const {
    AnsiString out;
    for (const auto& item : FItems) {
        out += item;
        out += "\r\n";
    }
    return out;
}

void TStringList::SetText(std::string_view text) {
    FItems.clear();
    size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\r' && c != '\n') continue;
        FItems.emplace_back(text.substr(start, i - start));
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) FItems.emplace_back(text.substr(start));
}

void TStringList::SaveToStream(TStream& stream) const {
    stream.WriteBytes(Text());
}

void TStringList::LoadFromStream(TStream& stream) {
    SetText(stream.ReadRest());
}
