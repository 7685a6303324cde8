#pragma once
// The matching-lines viewers the result list opens, and the text and options its rows were
// counted with, which a new viewer counts with too.

#include "components/MemoComboBox.h"
#include "search/SearchOptions.h"

#include <QPointer>
#include <vector>

class TfViewer;

class TViewers {
public:
    // `searchBox` gives the text of rows no search of this run filled (see ListText).
    explicit TViewers(const TMemoComboBox& searchBox);
    ~TViewers();

    // The rows were just filled from a search for `text` under `options`.
    void ListFilled(const AnsiString& text, const TSearchOptions& options);
    // The options stored with the rows restored at start; ListOptions until the first fill.
    void SetRestoredOptions(const TSearchOptions& options) { FRestoredOptions = options; }

    // The text the rows were counted with: the search text of the last fill; before any fill in
    // this run (rows restored from the last run), the newest history entry, which the last
    // completed search filed, or, with no history, the search box's text.
    AnsiString ListText() const;
    // The options the rows were counted with: those of the last fill; before any fill in this
    // run, the ones stored with the list.
    TSearchOptions ListOptions() const;

    // Opens the viewer of the lines of `path` that hold ListText() under ListOptions(); a viewer
    // already open on the same file, text and options comes to the front instead.
    void ViewMatchingLines(const AnsiString& path);
    // Opens `path` in the text editor at its first line that holds ListText() under
    // ListOptions(), for editors whose command line takes a line; where no line holds it (the
    // file changed), or for other editors, as a double click opens it.
    void OpenAtFirstMatch(const AnsiString& path);
    // The viewers open now, oldest first.
    std::vector<TfViewer*> Open() const;
    // Closes every viewer; each saves its own settings, so the store must still exist.
    void CloseAll();

private:
    const TMemoComboBox& FSearchBox;
    AnsiString FListText;
    bool FFilled = false;
    TSearchOptions FListOptions;     // of the last fill
    TSearchOptions FRestoredOptions; // stored with the list, for rows restored at start
    std::vector<QPointer<TfViewer>> FViewers;
};
