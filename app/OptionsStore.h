#pragma once
// Where the search options are stored (Qt-free).
//
// Stored through TIni in the section "SearchOptions", one boolean per row of the option table
// under the row's ident ("IgnoreCase", "WholeWord", "Regex", "ExtAnyCase", "NoExtension",
// "Hidden", "FollowLinks", "SkipUnreadable"), the excluded folder patterns as one text joined by
// ';' ("ExcludeFolders"), the included and excluded file-name patterns the same way
// ("IncludeNames", "ExcludeNames"), "Encoding" ("Auto") and "FallbackCodePage" (the page's number,
// only with "Auto"), each only while it differs from its default: a value that is missing or
// unreadable is the default. The set a result list was counted with is stored beside the list's
// state as "TForm1::ListViewSearchOptions": the idents of the options that differ among the rows
// that change results, separated by blanks ("Encoding=Auto" and "FallbackCodePage=<page>" for the
// encoding), and no value at all for the defaults.

#include "components/Ini.h"
#include "search/SearchOptions.h"

#include <vector>

// Folder- and file-name patterns as the dialog and the store hold them: separated by ';', empty
// ones dropped.
std::vector<AnsiString> SplitPatterns(const AnsiString& text);
AnsiString JoinPatterns(const std::vector<AnsiString>& patterns);

// The pages a file that is neither UTF-16 nor UTF-8 may be read in, in the order offered; a
// stored fallback that is none of them is the locale's.
const std::vector<int>& FallbackPages();

TSearchOptions ReadSearchOptions(TIni& ini);
void WriteSearchOptions(TIni& ini, const TSearchOptions& options);
TSearchOptions ReadListSearchOptions(TIni& ini);
void WriteListSearchOptions(TIni& ini, const TSearchOptions& options);
