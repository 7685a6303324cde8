/*
 * Turns search options into stored text and back, in two forms: one key per option for the
 * settings, and a single line of words for the set a result list was counted with. Reading starts
 * from default-built options and replaces a value only when its text passes the checks here, so
 * bad text costs one setting and not the whole set. Writing erases the key of a value that is at
 * its default, which lets the next read fall back to that default. Both forms share readEncoding,
 * and the pattern and size helpers fix what the stored text can express.
 */
#include "app/OptionsStore.h"

#include "platform/core/Bytes.h"
#include "platform/core/CodePage.h"
#include "search/FileRange.h"
#include "search/OptionTable.h"

#include <charconv>
#include <sstream>

namespace {

// A key is this prefix followed directly by an ident, as in "SearchOptions::MinSize".
const char* const Section = "SearchOptions::";
const char* const ListKey = "TForm1::ListViewSearchOptions";
const char* const ExcludeIdent = "ExcludeFolders";
const char* const IncludeNamesIdent = "IncludeNames";
const char* const ExcludeNamesIdent = "ExcludeNames";
const char* const MinSizeIdent = "MinSize";
const char* const MaxSizeIdent = "MaxSize";
const char* const WithinDaysIdent = "ModifiedWithinDays";
const char* const SinceIdent = "ModifiedSince";
const char* const EncodingIdent = "Encoding";
const char* const AutoValue = "Auto";
const char* const FallbackIdent = "FallbackCodePage";

// A stored fallback page: one the dialog offers, else 0 (the locale's).
int fallbackFromText(std::string_view text) {
    int page = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), page);
    // The number has to fill the whole text: for "28591x" parsing stops at the x, so the result is
    // 0 and not 28591.
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    for (const int offered : FallbackPages())
        if (offered == page) return page;
    return 0;
}

// Encoding and fallback as stored: the fallback only counts in automatic mode, so that the
// options with the system's page are the defaults whatever page was chosen before.
void readEncoding(TSearchOptions& o, std::string_view encoding, std::string_view fallback) {
    // Without the automatic mode both fields keep their defaults and the fallback text is not
    // looked at.
    if (!Bytes::SameName(encoding, AutoValue)) return;
    o.Encoding = TSearchOptions::TEncoding::Auto;
    o.FallbackCodePage = fallbackFromText(fallback);
}

// A stored number: decimal digits alone, none for anything else.
std::optional<uint64_t> numberFromText(std::string_view text) {
    uint64_t n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    // from_chars takes no sign for an unsigned type and reports overflow as an error, so "-5",
    // "+5" and a number beyond 64 bits all give none.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return {};
    return n;
}

// A stored size bound: one the dialog can show.
std::optional<uint64_t> sizeFromText(std::string_view text) {
    const std::optional<uint64_t> n = numberFromText(text);
    // 2147483649, for example, is odd and so can only be counted in single bytes, where it exceeds
    // MaxSizeNumber: it reads as no bound.
    if (!n || !SizeParts(*n)) return std::nullopt;
    return n;
}

void readRange(TSearchOptions& o, TIni& ini) {
    o.MinSize = sizeFromText(ini.Get(Section + AnsiString(MinSizeIdent), AnsiString()));
    o.MaxSize = sizeFromText(ini.Get(Section + AnsiString(MaxSizeIdent), AnsiString()));
    const std::optional<uint64_t> days =
        numberFromText(ini.Get(Section + AnsiString(WithinDaysIdent), AnsiString()));
    // The range is checked on the 64-bit value, before the cast, so a huge number can't wrap into
    // a valid count of days.
    if (days && *days >= 1 && *days <= uint64_t(MaxModifiedWithinDays))
        o.ModifiedWithinDays = static_cast<int>(*days);
    o.ModifiedSince = ParseCalendarDay(ini.Get(Section + AnsiString(SinceIdent), AnsiString()));
}

// Each value is first reduced to its text or to none, so that one loop can decide between storing
// and erasing.
void writeRange(TIni& ini, const TSearchOptions& o) {
    const std::pair<const char*, std::optional<AnsiString>> values[] = {
        {MinSizeIdent, o.MinSize ? std::optional(std::to_string(*o.MinSize)) : std::nullopt},
        {MaxSizeIdent, o.MaxSize ? std::optional(std::to_string(*o.MaxSize)) : std::nullopt},
        {WithinDaysIdent, o.ModifiedWithinDays > 0
                              ? std::optional(std::to_string(o.ModifiedWithinDays))
                              : std::nullopt},
        {SinceIdent,
         o.ModifiedSince ? std::optional(CalendarDayText(*o.ModifiedSince)) : std::nullopt},
    };
    for (const auto& [ident, value] : values) {
        const AnsiString key = Section + AnsiString(ident);
        if (value)
            ini.Put(key, *value);
        else
            ini.EraseIfStored(key);
    }
}

} // namespace

// Tries the units from the largest down and takes the first that divides the size exactly. 1572864
// bytes are no whole number of GB or MB, but 1536 KB, so the result is {1536, 1}.
std::optional<TSizeParts> SizeParts(uint64_t bytes) {
    // Zero is divisible by every unit and would otherwise come out in the largest one.
    if (bytes == 0) return TSizeParts{0, 0};
    for (int unit = SizeUnits - 1; unit >= 0; --unit) {
        const uint64_t one = uint64_t(1) << (10 * unit);
        if (bytes % one != 0) continue;
        // Smaller units can only give a larger number, so there is no point in trying them.
        if (bytes / one > MaxSizeNumber) return std::nullopt;
        return TSizeParts{bytes / one, unit};
    }
    return std::nullopt;
}

// This list also decides which stored pages are accepted: once a page is taken out,
// fallbackFromText reads it as 0.
const std::vector<int>& FallbackPages() {
    static const std::vector<int> pages = {
        CodePage::Big5,
        CodePage::GBK,
        CodePage::ShiftJIS,
        CodePage::Korean,
        CodePage::Latin1,
        28591,
        28605,
        20866,
    };
    return pages;
}

std::vector<AnsiString> SplitPatterns(const AnsiString& text) {
    std::vector<AnsiString> patterns;
    // With "a;;b" the loop takes "a", finds nothing between positions 2 and 2, takes "b" and
    // leaves with at = 5. Blanks around a pattern are kept as part of it.
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find(';', at);
        if (end == AnsiString::npos) end = text.size();
        if (end > at) patterns.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return patterns;
}

// The patterns must not hold ';' themselves, since SplitPatterns would return such a pattern in
// pieces.
AnsiString JoinPatterns(const std::vector<AnsiString>& patterns) {
    AnsiString text;
    for (const AnsiString& p : patterns)
        text += (text.empty() ? "" : ";") + p;
    return text;
}

TSearchOptions ReadSearchOptions(TIni& ini) {
    TSearchOptions o;
    // Each field's own default is passed as the fallback value, so a row without a stored value
    // stays as constructed.
    for (const TOptionRow& row : OptionRows())
        o.*row.Field = ini.Get(Section + AnsiString(row.Ident), o.*row.Field);
    o.ExcludeFolders = SplitPatterns(ini.Get(Section + AnsiString(ExcludeIdent), AnsiString()));
    o.IncludeNames = SplitPatterns(ini.Get(Section + AnsiString(IncludeNamesIdent), AnsiString()));
    o.ExcludeNames = SplitPatterns(ini.Get(Section + AnsiString(ExcludeNamesIdent), AnsiString()));
    readRange(o, ini);
    readEncoding(o, ini.Get(Section + AnsiString(EncodingIdent), AnsiString()),
                 ini.Get(Section + AnsiString(FallbackIdent), AnsiString()));
    return o;
}

void WriteSearchOptions(TIni& ini, const TSearchOptions& options) {
    for (const TOptionRow& row : OptionRows()) {
        const AnsiString key = Section + AnsiString(row.Ident);
        // The field's actual value is stored, not a fixed true, which matches how
        // ReadSearchOptions takes it back.
        if (IsSet(row, options))
            ini.Put(key, options.*row.Field);
        else
            ini.EraseIfStored(key);
    }
    for (const auto& [ident, patterns] : {std::pair{ExcludeIdent, &options.ExcludeFolders},
                                          std::pair{IncludeNamesIdent, &options.IncludeNames},
                                          std::pair{ExcludeNamesIdent, &options.ExcludeNames}}) {
        const AnsiString key = Section + AnsiString(ident);
        if (patterns->empty())
            ini.EraseIfStored(key);
        else
            ini.Put(key, JoinPatterns(*patterns));
    }
    writeRange(ini, options);
    const bool autoEncoding = options.AutoEncoding();
    const AnsiString encodingKey = Section + AnsiString(EncodingIdent);
    const AnsiString fallbackKey = Section + AnsiString(FallbackIdent);
    if (autoEncoding)
        ini.Put(encodingKey, AnsiString(AutoValue));
    else
        ini.EraseIfStored(encodingKey);
    // A fallback left over from the automatic mode is erased when that mode is off, even if the
    // options still carry a page.
    if (autoEncoding && options.FallbackCodePage != 0)
        ini.Put(fallbackKey, std::to_string(options.FallbackCodePage));
    else
        ini.EraseIfStored(fallbackKey);
}

// Words that match no row and no known name are passed over, as are rows that don't change
// results.
TSearchOptions ReadListSearchOptions(TIni& ini) {
    TSearchOptions o;
    std::istringstream words(ini.Get(ListKey, AnsiString()));
    // Collected first and applied after the loop, because readEncoding needs both values and the
    // words may come in any order.
    AnsiString encoding, fallback;
    for (std::string word; words >> word;) {
        for (const TOptionRow& row : OptionRows())
            if (row.ChangesResults && word == row.Ident) Set(row, o);
        const size_t eq = word.find('=');
        if (eq == std::string::npos) continue;
        const std::string ident = word.substr(0, eq);
        if (ident == EncodingIdent) encoding = word.substr(eq + 1);
        if (ident == FallbackIdent) fallback = word.substr(eq + 1);
    }
    readEncoding(o, encoding, fallback);
    return o;
}

// The idents must hold no blanks, since the reader splits the line at them. With only the encoding
// changed the text is, for example, "Encoding=Auto FallbackCodePage=28591".
void WriteListSearchOptions(TIni& ini, const TSearchOptions& options) {
    AnsiString words;
    for (const TOptionRow& row : OptionRows())
        if (row.ChangesResults && IsSet(row, options))
            words += (words.empty() ? "" : " ") + AnsiString(row.Ident);
    if (options.AutoEncoding()) {
        words += (words.empty() ? "" : " ") + AnsiString(EncodingIdent) + "=" + AutoValue;
        // The encoding word has just been added, so the separating blank is needed without a test.
        if (options.FallbackCodePage != 0)
            words +=
                " " + AnsiString(FallbackIdent) + "=" + std::to_string(options.FallbackCodePage);
    }
    if (words.empty())
        ini.EraseIfStored(ListKey);
    else
        ini.Put(ListKey, words);
}
