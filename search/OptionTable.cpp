/*
 * Ties each boolean search option to its member pointer in one constant table, through which the
 * functions here read and write the options. Ticked and SetTicked deal in what a box shows, which
 * Inverted may flip, while IsSet and Set deal in the difference from a default-constructed
 * TSearchOptions. SameResults walks the same table, then compares the fields that have no row.
 */
#include "search/OptionTable.h"

namespace {

using O = TSearchOptions;
using G = TOptionGroup;

const TOptionRow Rows[] = {
    // Ident, field, name, inverted, caption, active caption, key, flag, group, changes results
    {"IgnoreCase", &O::IgnoreCase, "MatchCase", true, "大小寫須相符", "大小寫不須相符", 'C',
     "ignore-case", G::Match, true},
    {"WholeWord", &O::WholeWord, "WholeWord", false, "全字拼寫須相符", "全字拼寫須相符", 'W',
     "whole-word", G::Match, true},
    {"Regex", &O::Regex, "Regex", false, "規則運算式", "規則運算式", 'R', "regex", G::Match, true},
    {"ExtAnyCase", &O::ExtAnyCase, "ExtAnyCase", false, "副檔名不分大小寫", "副檔名不分大小寫", 0,
     "ext-any-case", G::Files, true},
    {"NoExtension", &O::NoExtension, "NoExtension", false, "包含沒有副檔名的檔案",
     "包含沒有副檔名的檔案", 0, "no-extension", G::Files, true},
    {"Hidden", &O::Hidden, "Hidden", false, "包含以點開頭的檔案與資料夾",
     "包含以點開頭的檔案與資料夾", 0, "hidden", G::Files, true},
    {"FollowLinks", &O::FollowLinks, "FollowLinks", false, "跟隨資料夾連結", "跟隨資料夾連結", 0,
     "follow-links", G::Files, true},
    {"GitIgnore", &O::GitIgnore, "GitIgnore", false, "遵循 .gitignore", "遵循 .gitignore", 0,
     "gitignore", G::Files, true},
    {"SkipUnreadable", &O::SkipUnreadable, "SkipUnreadable", false, "略過無法開啟的檔案",
     "略過無法開啟的檔案", 0, "skip-unreadable", G::Files, true},
    {"UseIndex", &O::UseIndex, "UseIndex", false, "使用索引", "使用索引", 0, "index", G::Files,
     false},
};

} // namespace

std::span<const TOptionRow> OptionRows() {
    return Rows;
}

bool TSearchOptions::*const ExcludedFoldersBefore = &TSearchOptions::FollowLinks;

// With IgnoreCase false, its inverted row gives false != true, so the MatchCase box shows ticked.
bool Ticked(const TOptionRow& row, const TSearchOptions& options) {
    return options.*row.Field != row.Inverted;
}

// Undoes Ticked, since != on bools is its own inverse: ticking MatchCase stores true != true, so
// IgnoreCase becomes false.
void SetTicked(const TOptionRow& row, TSearchOptions& options, bool ticked) {
    options.*row.Field = ticked != row.Inverted;
}

bool IsSet(const TOptionRow& row, const TSearchOptions& options) {
    return options.*row.Field != TSearchOptions{}.*row.Field;
}

// Stores the opposite of the default rather than true, so IsSet holds afterwards; a second call
// changes nothing.
void Set(const TOptionRow& row, TSearchOptions& options) {
    options.*row.Field = !(TSearchOptions{}.*row.Field);
}

bool SameResults(const TSearchOptions& a, const TSearchOptions& b) {
    // UseIndex is the one row skipped here.
    for (const TOptionRow& row : OptionRows())
        if (row.ChangesResults && a.*row.Field != b.*row.Field) return false;
    // A new non-boolean option that affects results must be added here by hand, or searches
    // differing only in it compare equal.
    return a.ExcludeFolders == b.ExcludeFolders && a.IncludeNames == b.IncludeNames &&
           a.ExcludeNames == b.ExcludeNames && a.MinSize == b.MinSize && a.MaxSize == b.MaxSize &&
           a.ModifiedWithinDays == b.ModifiedWithinDays && a.ModifiedSince == b.ModifiedSince &&
           a.Encoding == b.Encoding && a.FallbackCodePage == b.FallbackCodePage;
}
