#pragma once
// The search options in the window: where they are stored, the dialog that sets them all, and
// the marker that shows that some differ from their defaults.
//
// Stored through TIni in the section "SearchOptions", one boolean per option ("IgnoreCase",
// "WholeWord", "Regex", "ExtAnyCase", "NoExtension", "Hidden", "FollowLinks", "SkipUnreadable") and
// the excluded folder patterns as one text joined by ';' ("ExcludeFolders"), each only while it
// differs from its default: a value that is missing or unreadable is the default. The set a result
// list was counted with is stored beside the list's state as "TForm1::ListViewSearchOptions": the
// idents of the options that differ, separated by blanks, and no value at all for the defaults.

#include "components/Ini.h"
#include "search/SearchOptions.h"

#include <QCheckBox>
#include <QDialog>
#include <QIcon>
#include <QLineEdit>
#include <QString>
#include <QVBoxLayout>

// Folder-name patterns as the dialog and the store hold them: separated by ';', empty ones dropped.
std::vector<AnsiString> SplitPatterns(const AnsiString& text);
AnsiString JoinPatterns(const std::vector<AnsiString>& patterns);

TSearchOptions ReadSearchOptions(TIni& ini);
void WriteSearchOptions(TIni& ini, const TSearchOptions& options);
TSearchOptions ReadListSearchOptions(TIni& ini);
void WriteListSearchOptions(TIni& ini, const TSearchOptions& options);

// The captions of the options that differ from their defaults, in the dialog's order.
QStringList ActiveOptionNames(const TSearchOptions& options);
// The search box's marker: a small icon, and its tooltip naming the active options.
QIcon OptionsMarkerIcon();
QString OptionsMarkerToolTip(const TSearchOptions& options);

// The options dialog 搜尋選項: every option in groups, OK, Cancel and a button that puts every
// option back to its default (without closing). Each group is a frame of its own; a group of
// options is added by giving the dialog its boxes and reading them back in Options.
class TfSearchOptions : public QDialog {
public:
    explicit TfSearchOptions(const TSearchOptions& options, QWidget* parent = nullptr);
    // The options as the dialog's boxes set them.
    TSearchOptions Options() const;
    // Sets every box from `options`.
    void SetOptions(const TSearchOptions& options);

    QCheckBox* cbMatchCase;
    QCheckBox* cbWholeWord;
    QCheckBox* cbRegex;
    QCheckBox* cbExtAnyCase;
    QCheckBox* cbNoExtension;
    QCheckBox* cbHidden;
    QCheckBox* cbFollowLinks;
    QCheckBox* cbSkipUnreadable;
    QLineEdit* eExcludeFolders; // patterns separated by ';'

private:
    // A titled frame in the dialog, its layout to put the group's controls in.
    QVBoxLayout* AddGroup(const QString& title);
    QVBoxLayout* FGroups;
};
