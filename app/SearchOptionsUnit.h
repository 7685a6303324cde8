#pragma once
// The search options in the window: where they are stored, the dialog that sets them all, and
// the marker that shows that some differ from their defaults.
//
// Stored through TIni in the section "SearchOptions", one boolean per option ("IgnoreCase",
// "WholeWord", "Regex", "ExtAnyCase", "NoExtension", "Hidden", "FollowLinks", "SkipUnreadable"),
// the excluded folder patterns as one text joined by ';' ("ExcludeFolders"), "Encoding" ("Auto")
// and "FallbackCodePage" (the page's number, only with "Auto"), each only while it differs from
// its default: a value that is missing or unreadable is the default. The set a result list was
// counted with is stored beside the list's state as "TForm1::ListViewSearchOptions": the idents of
// the options that differ, separated by blanks ("Encoding=Auto" and "FallbackCodePage=<page>" for
// the encoding), and no value at all for the defaults.

#include "components/Ini.h"
#include "search/SearchOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QIcon>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>

// Folder-name patterns as the dialog and the store hold them: separated by ';', empty ones dropped.
std::vector<AnsiString> SplitPatterns(const AnsiString& text);
AnsiString JoinPatterns(const std::vector<AnsiString>& patterns);

// The pages a file that is neither UTF-16 nor UTF-8 may be read in, in the order offered; each
// named as the viewer names a file's encoding (EncodingName).
const std::vector<int>& FallbackPages();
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

TSearchOptions ReadSearchOptions(TIni& ini);
void WriteSearchOptions(TIni& ini, const TSearchOptions& options);
TSearchOptions ReadListSearchOptions(TIni& ini);
void WriteListSearchOptions(TIni& ini, const TSearchOptions& options);

// The captions of the options that differ from their defaults, in the dialog's order.
QStringList ActiveOptionNames(const TSearchOptions& options);
// The search box's marker: a small icon, and its tooltip naming the active options.
QIcon OptionsMarkerIcon();
QString OptionsMarkerToolTip(const TSearchOptions& options);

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

    QCheckBox* cbMatchCase;
    QCheckBox* cbWholeWord;
    QCheckBox* cbRegex;
    QCheckBox* cbExtAnyCase;
    QCheckBox* cbNoExtension;
    QCheckBox* cbHidden;
    QCheckBox* cbFollowLinks;
    QCheckBox* cbSkipUnreadable;
    QLineEdit* eExcludeFolders; // patterns separated by ';'
    QListWidget* lbExtensions;  // the six (not selectable), then the added items
    QLineEdit* eNewExtension;
    QPushButton* bAddExtension;
    QPushButton* bRemoveExtension;
    QComboBox* cbEncoding;         // 系統字碼頁, 自動偵測
    QComboBox* cbFallbackCodePage; // FallbackPages(), enabled with 自動偵測

private:
    // A titled frame in the dialog, its layout to put the group's controls in.
    QVBoxLayout* AddGroup(const QString& title);
    void CreateExtensionGroup();
    void CreateEncodingGroup();
    QVBoxLayout* FGroups;
};
