#pragma once
// The viewer of one result file: the lines that hold the search text, exactly the lines the
// result list counted, each with its number and the text marked, and 0 to 5 lines around each,
// dimmed and merged where they overlap. The lines are found on a worker thread and shown as they
// come; a stop ends the search, and so does closing the window (Escape or its close box). A file
// with more than MaxListed matching lines lists the first ones and counts them all. A double
// click (or Enter) on a line opens the file in the text editor at that line. Its size and context
// setting are kept in the settings store under "TViewer::Width", "TViewer::Height" and
// "TViewer::Context".

#include "platform/core/CodePage.h"
#include "platform/gui/Forms.h"
#include "search/MatchingLines.h"
#include "search/SearchOptions.h"

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>

#include <QPalette>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

class TViewerModel;

class TfViewer : public TForm {
public:
    // Starts finding the lines of `path` that hold `text` under `options`, in the ANSI code page
    // of this moment, reading the file in blocks of `blockSize` bytes and listing at most
    // `maxListed` matching lines. A pattern PCRE2 refuses raises EPatternError.
    TfViewer(const AnsiString& path, const AnsiString& text, const TSearchOptions& options = {},
             size_t blockSize = TMatchingLinesSettings::DefaultBlockSize,
             int64_t maxListed = TMatchingLinesSettings::DefaultMaxListed);
    ~TfViewer() override;

    static constexpr int DefaultWidth = 720, DefaultHeight = 480, MinWidth = 320, MinHeight = 200;
    // Lines found are shown at once, then at most this often.
    static constexpr std::chrono::milliseconds BatchInterval{20};

    const AnsiString& Path() const { return FPath; }
    const AnsiString& Text() const { return FSettings.Needle; }
    const TSearchOptions& Options() const { return FOptions; }
    bool Scanning() const { return FScanning; }
    const TShownLines& Lines() const;
    // The matching lines found so far, listed or not.
    int64_t MatchCount() const { return FMatchCount; }
    // The header's text: how many lines hold the text, whether the search still runs, and whether
    // only the first of them are listed; or the error that ended it.
    QString HeaderText() const;
    // The text a row shows, with its marks as [begin, end) positions of that text.
    QString RowText(int row, std::vector<std::pair<int, int>>* marks = nullptr) const;

    QLabel* lHeader;
    QLabel* lPath;
    QSpinBox* seContext;
    QPushButton* bStop;
    QTableView* lvLines;

    // The colours of the rows, from the palette of the view: a context line's text, moved towards
    // the background as far as it stays readable, and a mark's background and text (amber on a
    // light background, a dark amber on a dark one; the palette's text colour on it, or its base
    // colour, when that reads at 4.5:1, else black or white).
    static QColor DimmedText(const QPalette& palette, QPalette::ColorGroup group);
    static std::pair<QColor, QColor> MarkColours(const QPalette& palette,
                                                 QPalette::ColorGroup group);

    // Ends the search at the next block; the lines found so far stay.
    void bStopClick();
    // Opens the file in the text editor at the line of `row`; nothing on a gap row.
    void OpenRow(int row);

    // Takes a batch from the scan (the queued call of the worker thread): adds its lines to the
    // rows and shows the count. A batch that cannot be added (memory ran out) stops the search
    // and shows its error in the header once; the rows stay as they were, and later batches are
    // dropped.
    void Receive(std::vector<TShownLine>&& lines, int64_t matches);

private:
    void Scan();
    // The scan detected the file's encoding (the automatic encoding only).
    void EncodingFound(TTextEncoding encoding);
    void Finished(bool stopped, const AnsiString& error);
    void Fail(const AnsiString& error);
    void UpdateHeader();
    void ContextChanged(int lines);
    void RestoreSettings();
    void SaveSettings();
    void StopWorker();

    const AnsiString FPath;
    const TSearchOptions FOptions;
    const TMatchingLinesSettings FSettings; // with the options' rule, null for the plain search
    std::unique_ptr<TViewerModel> FModel;
    // The scanning thread runs Scan(): it reads only FPath, FSettings (both const; the rule in
    // FSettings is shared read-only) and FStop, and reports only through calls queued to this
    // window (EncodingFound once, Receive for each batch, Finished once at the end), so everything
    // else here belongs to the GUI thread. FStop asks it to end at its next block; StopWorker sets
    // it and joins the thread, on close and at the latest in the destructor, before any member
    // goes. Calls still queued when the window closes run before it goes (it is deleted later) and
    // only update its rows and header; those still queued when it is destroyed are dropped with its
    // QObject. After a failure Receive drops every batch and Finished keeps the failure's message.
    std::atomic<bool> FStop{false};
    std::thread FWorker;
    int64_t FMatchCount = 0;
    bool FScanning = true;
    bool FStopped = false;
    bool FFailed = false;
    AnsiString FError;
    bool FSaved = false;
    std::string FEncodingName; // the file's encoding, once detected: named in the header
};

// The number of the first line of `path` that holds `text` under `options`, as the viewer finds
// it (the count's own rules), read only as far as that line; nothing when no line holds it.
// Raises EFOpenError when the file can't be opened, EReadError, EPatternError.
std::optional<int64_t> FirstMatchingLine(const AnsiString& path, const AnsiString& text,
                                         const TSearchOptions& options);
