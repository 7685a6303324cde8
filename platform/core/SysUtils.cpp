/*
 * Builds the program's error texts and exceptions and settles its decimal separator. The exception
 * makers fill a message pattern through one formatter and return the exception for the caller to
 * throw; the list index error alone is thrown here. The separator is one shared value, taken from
 * the locale when first asked unless it was set before.
 */
#include "platform/core/SysUtils.h"

#include "platform/core/Contract.h"

#include <cstdio>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>
#include <optional>

AnsiString FormatMessage(std::string_view pattern, std::initializer_list<std::string_view> args) {
    AnsiString out;
    out.reserve(pattern.size() + 32);
    auto next = args.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        // An argument's own text is not scanned again: a path "a%s" goes in as it is. Once the
        // arguments run out, a further "%s" is copied literally.
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' &&
            next != args.end()) {
            out += *next++;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

void RaiseListIndexError(int64_t index) {
    throw EStringListError(FormatMessage(Messages::ListIndexError, {std::to_string(index)}));
}

EFOpenError FileOpenError(const AnsiString& path) {
    return EFOpenError(FormatMessage(Messages::FOpenError, {path}));
}

ETooManyOpenFilesError TooManyOpenFilesError(const AnsiString& path) {
    return ETooManyOpenFilesError(FormatMessage(Messages::TooManyOpenFiles, {path}));
}

EOutOfMemory OutOfMemoryError(const AnsiString& path) {
    return EOutOfMemory(FormatMessage(Messages::OutOfMemoryFor, {path}));
}

AnsiString LocaleDecimalSeparator() {
    locale_t numbers = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (!numbers) return ".";
    const char* radix = ::nl_langinfo_l(RADIXCHAR, numbers);
    // Copied before freelocale, because the radix string belongs to the locale object.
    AnsiString out = radix && *radix ? radix : ".";
    ::freelocale(numbers);
    return out;
}

namespace {
std::optional<AnsiString>& chosenSeparator() {
    static std::optional<AnsiString> separator;
    return separator;
}
} // namespace

AnsiString DecimalSeparator() {
    auto& chosen = chosenSeparator();
    if (!chosen) chosen = LocaleDecimalSeparator();
    return *chosen;
}

void SetDecimalSeparator(AnsiString separator) {
    chosenSeparator() = std::move(separator);
}

void ContractFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: contract broken: %s\n", file, line, condition);
    std::abort();
}
