#pragma once

#include "platform/core/SysUtils.h"

#include <cstdint>
#include <optional>
#include <vector>
// The ways a search may go beyond matching the text byte for byte: every option is off by
// default, and with all of them off a search is exactly the plain one. One value, read once when
// a search starts and handed by value to the engine, the fill, the viewer and the harness, so that
// what they count and show can never disagree. Options are grouped by what they change; a new group
// adds its fields with their defaults here.

// A day of the calendar, as a user names one.
struct TCalendarDay {
    int Year = 0, Month = 0, Day = 0;
    bool operator==(const TCalendarDay&) const = default;
};

struct TSearchOptions {
    // How the text is matched.
    bool IgnoreCase = false; // ASCII letters fold (PCRE2's own caseless matching in a pattern)
    bool WholeWord = false;  // no word character (ASCII letter, digit, '_') right before or after
    bool Regex = false;      // the text is a PCRE2 pattern, matched within each line

    // Which files are searched.
    bool ExtAnyCase = false;  // the extension test folds ASCII letters
    bool NoExtension = false; // a file without an extension passes the extension filter
    bool Hidden = false;      // names beginning with a dot are walked ("." and ".." never)
    bool FollowLinks = false; // a link to a folder is walked; a folder on the current path never
    // The repositories' ignore files are followed (search/IgnoreRules.h): an entry they ignore is
    // left out, an ignored folder not entered, and a repository's own `.git` never walked.
    bool GitIgnore = false;
    // Folder-name patterns (`*` any run, `?` one character of the code page, case-sensitive); a
    // folder whose name matches one is not entered.
    std::vector<AnsiString> ExcludeFolders;
    // File-name patterns of the same form, over the file's whole name: a file whose name matches
    // one of IncludeNames passes the extension filter whatever is ticked ("Makefile", "*.mk"), and
    // one whose name matches one of ExcludeNames never passes ("*.min.js"); exclusion wins.
    std::vector<AnsiString> IncludeNames;
    std::vector<AnsiString> ExcludeNames;
    // The size and the time of modification a file must have to be searched, decided from what
    // the open of the file tells (search/FileRange.h): a file outside them is no hit and is not
    // read; one that can't be opened fails as ever. Bounds in bytes, both inclusive; modified at
    // or after the search's one clock read less ModifiedWithinDays days (0: any time), and at or
    // after the first second of ModifiedSince in local time. Given both, a file meets both.
    std::optional<uint64_t> MinSize, MaxSize;
    int ModifiedWithinDays = 0;
    std::optional<TCalendarDay> ModifiedSince;
    // A file that can't be opened or read for a reason of its own, and a folder that can't be
    // listed, is skipped (and named in the search's skipped list) instead of ending the search.
    bool SkipUnreadable = false;

    // How fast a search goes, never what it finds: the content filter keeps an index of the files
    // it read (search/ContentIndex.h) and passes by, unread, a file the index proves can't hold
    // the text.
    bool UseIndex = false;

    // How each file's bytes are read.
    enum class TEncoding { System, Auto };
    // System: every file is in the ANSI code page. Auto: each file in its own encoding (a UTF-16
    // byte-order mark, else strict UTF-8, else FallbackCodePage).
    TEncoding Encoding = TEncoding::System;
    // The page of a file that is neither UTF-16 nor UTF-8 in Auto mode; 0 stands for the one the
    // locale's language suggests (CodePage::FallbackFromLocale).
    int FallbackCodePage = 0;

    bool operator==(const TSearchOptions&) const = default;
    bool IsDefault() const { return *this == TSearchOptions{}; }
    // Only how the text is matched differs from the plain search's.
    bool PlainMatch() const { return !IgnoreCase && !WholeWord && !Regex; }
    // Only the walk's own rule for entries: dot names skipped, no folder excluded, no link
    // followed.
    bool AutoEncoding() const { return Encoding == TEncoding::Auto; }
    bool PlainWalk() const {
        return !Hidden && !FollowLinks && !GitIgnore && ExcludeFolders.empty();
    }
};
