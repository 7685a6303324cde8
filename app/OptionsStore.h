#pragma once
// Where the search options are stored (Qt-free).
//
// Stored through TIni in the section "SearchOptions", one boolean per row of the option table
// under the row's ident ("IgnoreCase", "WholeWord", "Regex", "ExtAnyCase", "NoExtension",
// "Hidden", "FollowLinks", "SkipUnreadable"), the excluded folder patterns as one text joined by
// ';' ("ExcludeFolders"), the included and excluded file-name patterns the same way
// ("IncludeNames", "ExcludeNames"), the size bounds in bytes ("MinSize", "MaxSize", only sizes
// SizeParts shows), the days ("ModifiedWithinDays", 1 to MaxModifiedWithinDays) and the day
// ("ModifiedSince", YYYY-MM-DD) of the range, "Encoding" ("Auto") and "FallbackCodePage" (the
// page's number, only with "Auto"), each only while it differs from its default: a value that is
// missing or unreadable is the default. The set a result list was counted with is stored beside the
// list's state as "TForm1::ListViewSearchOptions": the idents of the options that differ among the
// rows that change results, separated by blanks ("Encoding=Auto" and "FallbackCodePage=<page>" for
// the encoding), and no value at all for the defaults.

#include "components/Ini.h"
#include "search/SearchOptions.h"

#include <cstdint>
#include <optional>
#include <vector>

// Folder- and file-name patterns as the dialog and the store hold them: separated by ';', empty
// ones dropped.
std::vector<AnsiString> SplitPatterns(const AnsiString& text);
AnsiString JoinPatterns(const std::vector<AnsiString>& patterns);

// A size bound as the dialog shows and takes it: a whole number of one of the units 位元組, KB, MB
// and GB (1024 to the power Unit), the largest that divides the size; none when that number
// would be more than MaxSizeNumber (the dialog's box holds no more).
inline constexpr uint64_t MaxSizeNumber = 2147483647;
inline constexpr int SizeUnits = 4;
struct TSizeParts {
    uint64_t Number = 0;
    int Unit = 0;
    uint64_t Bytes() const { return Number << (10 * Unit); }
    bool operator==(const TSizeParts&) const = default;
};
std::optional<TSizeParts> SizeParts(uint64_t bytes);

// The pages a file that is neither UTF-16 nor UTF-8 may be read in, in the order offered; a
// stored fallback that is none of them is the locale's.
const std::vector<int>& FallbackPages();

TSearchOptions ReadSearchOptions(TIni& ini);
void WriteSearchOptions(TIni& ini, const TSearchOptions& options);
TSearchOptions ReadListSearchOptions(TIni& ini);
void WriteListSearchOptions(TIni& ini, const TSearchOptions& options);
