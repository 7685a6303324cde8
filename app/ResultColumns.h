#pragma once
// The result list's columns beyond what its state record holds: how each column's cells are cut
// (only the path in its middle; sizes and counts never), the fit after every fill (a column the
// user never dragged fits its content, the path column takes what the others leave), and which
// columns the user dragged, kept under an ident of its own so that the list's record keeps its
// bytes.

#include "components/Ini.h"
#include "components/SortedListView.h"

class TResultColumns {
public:
    // Sets the cut of each of `list`'s four columns.
    explicit TResultColumns(TSortedListView& list);

    // After each fill: fits every column the user never dragged, and widens the dragged sizes and
    // counts that their new texts would cut.
    void Filled();

    // After the list's record was read: which columns were dragged; the sizes and counts the
    // restored rows would cut are widened.
    void Restore(TIni& ini);
    // Writes which columns were dragged, once any was (or the store holds the ident already).
    void Save(TIni& ini) const;

private:
    TSortedListView& FList;
    bool FStored = false; // the store held the ident when the state was read
};

// The dragged columns' indexes as stored ("0,3"), and back; what is no index is skipped.
AnsiString DraggedColumnsText(const std::vector<int>& columns);
std::vector<int> DraggedColumnsFromText(const AnsiString& text);
