#pragma once
// The earlier result sets: the last ten completed searches of this run and earlier ones, each
// with its text, folder, ticks, options, rows, order and widths, kept in files beside the store
// (app/KeptSets, app/KeptSetFiles) and written when a search completes. Alt+Left and Alt+Right, or 上一個結果 and 下一個結果 in the
// list's menu, show an older or a newer one: its rows replace the list, FFileList, the caption and
// the search box's text, and F3 views with its text and options. Nothing moves while a search
// runs. A set of more than 100,000 rows is kept without its rows, and says so when shown.

#include "app/KeptSetFiles.h"
#include "app/KeptSets.h"
#include "app/ResultColumns.h"
#include "app/Viewers.h"
#include "components/MemoComboBox.h"
#include "components/SortedListView.h"
#include "platform/gui/Forms.h"

#include <functional>
#include <memory>

class QMenu;

class TResultSets {
public:
    struct THost {
        TForm& Window;                 // its caption, and the keys' window
        TSortedListView& List;         // the rows, their order and widths
        TResultColumns& Columns;       // the extra column's order
        TStringList& FileList;         // the shown set's paths
        TMemoComboBox& SearchBox;      // the shown set's text
        TViewers& Viewers;             // what F3 views with
        std::function<bool()> Running; // whether a search runs now
        std::function<void()> Shown;   // after a kept set was shown
    };
    explicit TResultSets(THost host);
    // Writes a set still waiting (see SearchCompleted).
    ~TResultSets();

    // Reads the index of the kept sets (none written yet at a first start).
    void Restore(TIni& ini);
    // A search of `text` in `folder` with `ticks` and `options` completed and filled the list:
    // keeps it as the newest set and shows it. Its value is written once the window's messages
    // run (after the list painted), or before the sets are moved through, or at the end; a
    // write the store refuses (another running copy's lock, no space) keeps nothing, silently.
    void SearchCompleted(const AnsiString& text, const AnsiString& folder,
                         const std::vector<AnsiString>& ticks, const TSearchOptions& options);

    bool CanGoBack() const;
    bool CanGoForward() const;
    void GoBack();
    void GoForward();
    // The list menu's entries: 上一個結果, 下一個結果.
    void AddEntries(QMenu& menu);

    // Writes the set SearchCompleted left waiting, now.
    void Flush();
    // The kept sets, newest first, and the one shown (0: the newest).
    const std::vector<TKeptSetEntry>& Entries() const { return FEntries; }
    size_t Position() const { return FPosition; }

    // Drops the oldest kept set, giving its space back at once; false when none is left (or
    // another running copy holds the sets). For a value of the window that failed for space.
    bool DropOldest();

private:
    void Show(size_t position);
    void Keep(TKeptSet set);
    bool WriteIndex();
    TKeptSetFiles& Files(); // made from the store on first use
    TKeptSet Capture() const;

    THost FHost;
    std::vector<TKeptSetEntry> FEntries;
    size_t FPosition = 0;
    uint32_t FNextSerial = 1;
    std::shared_ptr<TKeptSet> FPending; // captured at the search's end, not written yet
    std::unique_ptr<TKeptSetFiles> FFiles;
};

// The ident of a kept set's value.
AnsiString KeptSetIdent(uint32_t serial);
