#pragma once
// The search options in the window: the dialog that sets them all, and the marker that shows
// that some differ from their defaults; where they are stored is app/OptionsStore.h.

#include "app/OptionsStore.h"
#include "search/ContentIndex.h"
#include "search/OptionTable.h"
#include "search/SearchOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QIcon>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QString>
#include <QVBoxLayout>

// The page a fallback of `page` reads in: the locale's suggestion for 0.
int EffectiveFallback(int page);

// An extension item typed by the user, in the ANSI code page, and the message that refuses it
// (empty when the rules of ExtensionItems.h accept it against `listed`); a character the code
// page can't hold refuses it too.
struct TTypedItem {
    AnsiString Item;
    AnsiString Refusal;
};
TTypedItem CheckTypedExtension(const QString& typed, const std::vector<AnsiString>& listed);

// The captions of the options that differ from their defaults: the option table's, in its order
// (the excluded folders before ExcludedFoldersBefore's row), then the encoding.
QStringList ActiveOptionNames(const TSearchOptions& options);
// The search box's marker: a small icon, and its tooltip naming the active options.
QIcon OptionsMarkerIcon();
QString OptionsMarkerToolTip(const TSearchOptions& options);
// What a search's index did, for the summary line ("索引略過 N 個檔案", or why it ran without
// it) and for the marker's tooltip (only why it ran without it); empty without the option.
QString IndexSummaryPart(const TIndexReport& report);
QString IndexToolTipNote(const TIndexReport& report);

// The options dialog 搜尋選項: every option in groups, the extension list's added items, OK, Cancel
// and a button that puts every option back to its default (without closing; the items stay as
// they are). Each group is a frame of its own; a group of options is added by giving the dialog
// its boxes and reading them back in Options.
class TfSearchOptions : public QDialog {
public:
    explicit TfSearchOptions(const TSearchOptions& options, QWidget* parent = nullptr);
    // The options as the dialog's boxes set them.
    TSearchOptions Options() const;
    // Sets every box from `options`.
    void SetOptions(const TSearchOptions& options);
    // The extension list's added items, in their order, as the dialog shows them after the six.
    std::vector<AnsiString> Extensions() const;
    void SetExtensions(const std::vector<AnsiString>& added);
    // Adds the item typed in eNewExtension, or says why not; removes the selected added item.
    void AddTypedExtension();
    void RemoveSelectedExtension();

    // The box of the option table's row for `field` ("cb" + the row's name).
    QCheckBox* Box(bool TSearchOptions::*field) const;
    QLineEdit* eExcludeFolders; // patterns separated by ';'
    QLineEdit* eIncludeNames;   // file-name patterns separated by ';'
    QLineEdit* eExcludeNames;
    // The size and date range, each bound 不限 (no bound) until one is given: a size as a whole
    // number of a unit (SizeParts), the days, the day as YYYY-MM-DD.
    QSpinBox* sbMinSize;      // -1: 不限
    QComboBox* cbMinSizeUnit; // 位元組, KB, MB, GB
    QSpinBox* sbMaxSize;
    QComboBox* cbMaxSizeUnit;
    QSpinBox* sbModifiedWithinDays; // 0: 不限
    QLineEdit* eModifiedSince;      // empty: 不限
    // Why the typed options can't be taken (a day the calendar has not), empty when they can; OK
    // says it and keeps the dialog open.
    QString Refusal() const;
    void accept() override;
    QListWidget* lbExtensions; // the six (not selectable), then the added items
    QLineEdit* eNewExtension;
    QPushButton* bAddExtension;
    QPushButton* bRemoveExtension;
    QComboBox* cbEncoding;         // 系統字碼頁, 自動偵測
    QComboBox* cbFallbackCodePage; // FallbackPages(), enabled with 自動偵測

    // Sizes the dialog to show its whole body where `available` (logical pixels) has room, else
    // to `available`, the body scrolling and the buttons below it always on screen.
    void FitWithin(const QSize& available);

protected:
    void showEvent(QShowEvent* e) override;

private:
    // A titled frame in column 0 or 1 of the dialog, its layout to put the group's controls in.
    QVBoxLayout* AddGroup(const QString& title, int column);
    void CreateRangeControls(QVBoxLayout* group);
    void CreateExtensionGroup();
    void CreateEncodingGroup();
    QWidget* FBody; // the groups, in two columns, inside a scrolling area
    QVBoxLayout* FColumns[2];
    bool FFitted = false;           // FitWithin ran: showing the dialog keeps its size
    std::vector<QCheckBox*> FBoxes; // the box of each row of the option table, by row
};
