#include "app/SizeText.h"

#include "platform/core/CodePage.h"
#include "platform/core/SysUtils.h"
#include "platform/os/FileReader.h"

#include <string>

AnsiString SizeText(uint64_t n) {
    if (n < 1024) return std::to_string(n) + CodePage::Text("位元組");
    n /= 1024;
    if (n < 1024) return std::to_string(n) + "KB";
    n /= 1024;
    if (n < 1024) return std::to_string(n) + "MB";
    n /= 1024;
    return std::to_string(n) + "GB";
}

namespace {

// "位元組" in the current code page, converted once per page: the sort asks for every row.
const AnsiString& bytesUnit() {
    static thread_local int page = 0;
    static thread_local AnsiString unit;
    if (page != CodePage::GetACP()) {
        page = CodePage::GetACP();
        unit = CodePage::Text("位元組");
    }
    return unit;
}

// More digits than a size text has; keeps the product below 2^64.
constexpr size_t MaxSizeDigits = 10;

} // namespace

std::optional<uint64_t> SizeTextBytes(std::string_view text) {
    size_t digits = 0;
    uint64_t number = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        number = number * 10 + static_cast<uint64_t>(text[digits++] - '0');
    if (digits == 0 || digits > MaxSizeDigits) return std::nullopt;
    const std::string_view unit = text.substr(digits);
    if (unit == bytesUnit()) return number;
    const struct {
        std::string_view Unit;
        int Shift;
    } units[] = {{"KB", 10}, {"MB", 20}, {"GB", 30}};
    for (const auto& u : units)
        if (unit == u.Unit) return number << u.Shift;
    return std::nullopt;
}

AnsiString FileSizeText(const AnsiString& path) {
    // The reader never opens a FIFO or device (it would hang the window); a folder is no file.
    Os::TFileReader file;
    if (file.Open(path) != Os::TFileReader::TOpenResult::Opened) throw FileOpenError(path);
    return SizeText(file.Identity().Size);
}
