#include "app/ResultColumns.h"

#include "app/ResultCommands.h"

#include <cstdlib>

namespace {

// Which of the list's columns the user dragged: their indexes, comma-separated.
const char* const DraggedKey = "TForm1::ListView->DraggedColumns";

} // namespace

AnsiString DraggedColumnsText(const std::vector<int>& columns) {
    AnsiString text;
    for (int c : columns) {
        if (!text.empty()) text += ',';
        text += std::to_string(c);
    }
    return text;
}

std::vector<int> DraggedColumnsFromText(const AnsiString& text) {
    std::vector<int> columns;
    size_t at = 0;
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        if (comma == AnsiString::npos) comma = text.size();
        const AnsiString item = text.substr(at, comma - at);
        char* end = nullptr;
        const long value = std::strtol(item.c_str(), &end, 10);
        if (!item.empty() && end && *end == '\0' && value >= 0 && value < 1000)
            columns.push_back(static_cast<int>(value));
        at = comma + 1;
    }
    return columns;
}

TResultColumns::TResultColumns(TSortedListView& list) : FList(list) {
    // A long path is cut in its middle so that its file name shows; sizes and counts never.
    FList.SetColumnCut(PathColumn, TCellCut::InMiddle);
    FList.SetColumnCut(SizeColumn, TCellCut::Never);
    FList.SetColumnCut(CountColumn, TCellCut::Never);
}

void TResultColumns::Filled() {
    FList.FitColumns(PathColumn);
}

void TResultColumns::Restore(TIni& ini) {
    const AnsiString stored = ini.Get(DraggedKey, AnsiString());
    FStored = !stored.empty();
    for (int c : DraggedColumnsFromText(stored))
        if (c < FList.Columns().Count()) FList.Columns()[c].SetDragged(true);
    FList.KeepUncut();
}

void TResultColumns::Save(TIni& ini) const {
    std::vector<int> dragged;
    for (int c = 0; c < FList.Columns().Count(); ++c)
        if (FList.Columns()[c].Dragged()) dragged.push_back(c);
    if (dragged.empty() && !FStored) return;
    ini.Put(DraggedKey, DraggedColumnsText(dragged));
}
