#pragma once
// The boolean search options, one row each, in the order the dialog, the search box's menu, the
// marker's tooltip, the store and the harness take them: each of those is one loop over this
// table, so adding a boolean option is its field in TSearchOptions and one row here. The excluded
// folders, the file names, the size and date range, the encoding and its fallback page are no
// booleans and keep code of their own.

#include "search/SearchOptions.h"

#include <span>

// The dialog's frame a row's box sits in.
enum class TOptionGroup { Match, Files };

struct TOptionRow {
    const char* Ident;           // the stored ident and the word in the list's set; never renamed
    bool TSearchOptions::*Field; // where the option lives in the value
    const char* Name;            // the dialog's box is "cb" + Name, the menu entry "a" + Name
    bool Inverted;               // the box and the entry are ticked while the field is off
    const char* Caption;         // the box's and the menu entry's caption (UTF-8)
    const char* ActiveCaption;   // what the marker's tooltip calls the option while it is set
    char Key;                    // the menu entry's key with Alt (an ASCII capital); 0: no entry
    const char* Flag;            // the harness flag, without its leading "--"
    TOptionGroup Group;
    bool ChangesResults; // false for an option that only changes the speed (such as an index)
};

// Every row, in order.
std::span<const TOptionRow> OptionRows();

// The excluded folders are named in the marker's tooltip, and their flag in the harness's usage,
// right before this row's.
extern bool TSearchOptions::*const ExcludedFoldersBefore;

// Whether the row's box and entry show ticked for `options`, and the options with it ticked.
bool Ticked(const TOptionRow& row, const TSearchOptions& options);
void SetTicked(const TOptionRow& row, TSearchOptions& options, bool ticked);
// Whether the row's option differs from its default in `options`, and `options` with it set.
bool IsSet(const TOptionRow& row, const TSearchOptions& options);
void Set(const TOptionRow& row, TSearchOptions& options);

// Whether a search with `a` finds and counts what one with `b` does: every row that changes
// results, the excluded folders, the file names, the size and date range, the encoding and the
// fallback page are the same.
bool SameResults(const TSearchOptions& a, const TSearchOptions& b);
