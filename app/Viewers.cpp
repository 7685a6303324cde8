/*
 * Tracks the viewer windows it creates through QPointers, which turn null when a window is
 * destroyed elsewhere. ListFilled switches ListText and ListOptions from the restored state to the
 * last fill for good, and both ways of opening a file take their text and options from these two.
 */
#include "app/Viewers.h"

#include "app/ViewerUnit.h"
#include "platform/gui/ShellApi.h"

TViewers::TViewers(const TMemoComboBox& searchBox) : FSearchBox(searchBox) {}

TViewers::~TViewers() {
    CloseAll();
}

void TViewers::ListFilled(const AnsiString& text, const TSearchOptions& options) {
    FListText = text;
    FListOptions = options;
    FFilled = true;
}

AnsiString TViewers::ListText() const {
    if (FFilled) return FListText;
    return FSearchBox.Items().Count() > 0 ? FSearchBox.Items()[0] : FSearchBox.Text();
}

TSearchOptions TViewers::ListOptions() const {
    return FFilled ? FListOptions : FRestoredOptions;
}

std::vector<TfViewer*> TViewers::Open() const {
    std::vector<TfViewer*> open;
    for (const QPointer<TfViewer>& v : FViewers)
        if (v && v->isVisible()) open.push_back(v.data());
    return open;
}

void TViewers::ViewMatchingLines(const AnsiString& path) {
    const AnsiString text = ListText();
    // Dropping null entries first lets the loop below dereference each one unchecked.
    std::erase_if(FViewers, [](const QPointer<TfViewer>& v) { return v.isNull(); });
    // A hidden viewer never matches, so asking for its file again creates a second one.
    for (const QPointer<TfViewer>& v : FViewers)
        if (v->isVisible() && v->Path() == path && v->Text() == text &&
            v->Options() == ListOptions()) {
            v->Show();
            v->activateWindow();
            return;
        }
    auto* viewer = new TfViewer(path, text, ListOptions());
    FViewers.emplace_back(viewer);
    viewer->Show();
}

void TViewers::OpenAtFirstMatch(const AnsiString& path) {
    const std::optional<int64_t> line = FirstMatchingLine(path, ListText(), ListOptions());
    if (line)
        ShellOpenInEditorAt(path, *line);
    else
        ShellOpenInEditor(path);
}

void TViewers::CloseAll() {
    // Deleting nulls the QPointer but leaves the vector's size alone, so the loop stays valid; an
    // already null entry is a no-op.
    for (const QPointer<TfViewer>& v : FViewers)
        delete v.data();
    FViewers.clear();
}
