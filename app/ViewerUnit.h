#pragma once
// The viewer of one result file: the lines that hold the search text, exactly the lines the
// result list counted, each with its number and the text marked, and 0 to 5 lines around each,
// dimmed and merged where they overlap. The lines are found on a worker thread and shown as they
// come; a stop ends the search, and so does closing the window. A double click (or Enter) on a
// line opens the file in the text editor at that line. Its size and context setting are kept in
// the settings store under "TViewer::Width", "TViewer::Height" and "TViewer::Context".

#include "platform/core/CodePage.h"
#include "platform/gui/Forms.h"
#include "search/MatchingLines.h"
#include "search/SearchOptions.h"

#include <QCache>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

class TViewerModel;

class TfViewer : public TForm {
public:
    // Starts finding the lines of `path` that hold `text` under `options`, in the ANSI code page
    // of this moment. A pattern PCRE2 refuses raises EPatternError.
    TfViewer(const AnsiString& path, const AnsiString& text, const TSearchOptions& options = {});
    ~TfViewer() override;

    static constexpr int DefaultWidth = 720, DefaultHeight = 480, MinWidth = 320, MinHeight = 200;
    // Files are read in blocks of this many bytes; tests set it small.
    static inline size_t BlockSize = 256 * 1024;
    // Lines found are shown at once, then at most this often.
    static constexpr std::chrono::milliseconds BatchInterval{20};

    const AnsiString& Path() const { return FPath; }
    const AnsiString& Text() const { return FText; }
    const TSearchOptions& Options() const { return FOptions; }
    bool Scanning() const { return FScanning; }
    const TShownLines& Lines() const;
    // The header's text: how many lines hold the text, and whether the search still runs.
    QString HeaderText() const;
    // The text a row shows, with its marks as [begin, end) positions of that text.
    QString RowText(int row, std::vector<std::pair<int, int>>* marks = nullptr) const;

    QLabel* lHeader;
    QLabel* lPath;
    QSpinBox* seContext;
    QPushButton* bStop;
    QTableView* lvLines;

    // Ends the search at the next block; the lines found so far stay.
    void bStopClick();
    // Opens the file in the text editor at the line of `row`; nothing on a gap row.
    void OpenRow(int row);

private:
    void Scan(); // on the worker thread
    void Receive(std::vector<TShownLine>&& lines);
    void Finished(bool stopped, const AnsiString& error);
    void UpdateHeader();
    void ContextChanged(int lines);
    void RestoreSettings();
    void SaveSettings();
    void StopWorker();

    const AnsiString FPath;
    const AnsiString FText;
    const int FCodePage;
    const TSearchOptions FOptions;
    const std::shared_ptr<const TTextRule> FRule; // null for the plain search
    std::unique_ptr<TViewerModel> FModel;
    std::atomic<bool> FStop{false};
    std::thread FWorker;
    bool FScanning = true;
    bool FStopped = false;
    AnsiString FError;
    bool FSaved = false;
};
