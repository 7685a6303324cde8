#include "app/ResultSets.h"

#include "platform/core/Classes.h"

#include <QKeySequence>
#include <QMenu>
#include <QShortcut>
#include <QTimer>

namespace {

// Where an earlier build kept the index of the sets, in the store itself.
const char* const IndexKey = "ResultSets::Index";

// A set's value without its rows costs about this much: texts, ticks and a few numbers.
constexpr uint64_t BytesWithoutRows = 4096;

// Sets an earlier build kept in the store itself: removed, since nothing reads them now.
void eraseStoredSets(TIni& ini) {
    try {
        const AnsiString index = ini.Get(IndexKey, AnsiString());
        if (index.empty()) return;
        for (const TKeptSetEntry& e : KeptSetIndexFromText(index))
            ini.Erase(KeptSetIdent(e.Serial));
        ini.Erase(IndexKey);
    } catch (const std::exception&) {
        // Left for the next start.
    }
}

} // namespace

AnsiString KeptSetIdent(uint32_t serial) {
    return "ResultSets::Set" + std::to_string(serial);
}

TResultSets::TResultSets(THost host) : FHost(std::move(host)) {
    auto bind = [this](QKeySequence key, std::function<void()> act) {
        auto* shortcut = new QShortcut(key, &FHost.Window);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, &FHost.Window, act);
    };
    bind(QKeySequence(Qt::ALT | Qt::Key_Left), [this] { GoBack(); });
    bind(QKeySequence(Qt::ALT | Qt::Key_Right), [this] { GoForward(); });
}

TKeptSetFiles& TResultSets::Files() {
    if (!FFiles) FFiles = std::make_unique<TKeptSetFiles>(TIni::Instance->IniFile().StorePath());
    return *FFiles;
}

void TResultSets::Restore(TIni& ini) {
    FFiles = std::make_unique<TKeptSetFiles>(ini.IniFile().StorePath());
    eraseStoredSets(ini);
    FEntries = KeptSetIndexFromText(FFiles->ReadIndex());
    for (const TKeptSetEntry& e : FEntries)
        FNextSerial = std::max(FNextSerial, e.Serial + 1);
    FPosition = 0;
}

bool TResultSets::WriteIndex() {
    return Files().WriteIndex(KeptSetIndexText(FEntries));
}

TKeptSet TResultSets::Capture() const {
    TKeptSet set;
    const TSortedListView& list = FHost.List;
    set.ColumnToSort = list.ColumnToSort();
    set.Descend = list.Descend();
    set.ExtraSort = FHost.Columns.ExtraSortColumn();
    set.ExtraAscending = FHost.Columns.ExtraSortAscending();
    for (int c = 0; c < list.Columns().Count(); ++c)
        set.Widths.push_back(list.Columns()[c].Width());
    set.RowCount = static_cast<uint32_t>(list.Items().Count());
    set.RowsKept = set.RowCount <= MostKeptRows;
    if (set.RowsKept) set.Rows = list.Items().Rows();
    return set;
}

void TResultSets::SearchCompleted(const AnsiString& text, const AnsiString& folder,
                                  const std::vector<AnsiString>& ticks,
                                  const TSearchOptions& options) {
    auto set = std::make_shared<TKeptSet>(Capture());
    set->Text = text;
    set->Folder = folder;
    set->Ticks = ticks;
    set->Options = options;
    FPosition = 0;
    // Written once the list has painted: the user sees the rows first. A newer search's set
    // replaces one still waiting, which is written first.
    if (FPending) Keep(*FPending);
    FPending = set;
    QTimer::singleShot(0, &FHost.Window, [this, set] {
        if (FPending != set) return;
        FPending.reset();
        Keep(*set);
    });
}

void TResultSets::Flush() {
    if (!FPending) return;
    const std::shared_ptr<TKeptSet> set = std::move(FPending);
    Keep(*set);
}

void TResultSets::Keep(TKeptSet set) {
    TKeptSetFiles& files = Files();
    // Another running copy changes the sets: this one is not kept, and no dialog says so.
    if (!files.Lock()) return;
    std::string bytes = EncodeKeptSet(set);
    if (bytes.size() > MostKeptBytes) { // a set that can't fit goes without its rows
        set.RowsKept = false;
        set.Rows.clear();
        bytes = EncodeKeptSet(set);
    }
    std::vector<TKeptSetEntry> entries = FEntries;
    const TKeptSetEntry added{FNextSerial, bytes.size(), set.RowsKept};
    entries.insert(entries.begin(), added);
    std::vector<uint32_t> stripped, dropped;
    entries = BudgetKeptSets(std::move(entries), BytesWithoutRows, stripped, dropped);
    // The new set first: if it can't be written (no room), nothing else changes.
    if (!files.Write(added.Serial, bytes)) {
        files.Unlock();
        return;
    }
    ++FNextSerial;
    for (uint32_t serial : dropped)
        files.Erase(serial);
    for (uint32_t serial : stripped) {
        bool smaller = false;
        try {
            TKeptSet old = DecodeKeptSet(files.Read(serial));
            old.RowsKept = false;
            old.Rows.clear();
            const std::string without = EncodeKeptSet(old);
            smaller = files.Write(serial, without);
            for (TKeptSetEntry& e : entries)
                if (smaller && e.Serial == serial) e.Bytes = without.size();
        } catch (const Exception&) {
            // Damaged meanwhile: it goes.
        }
        if (smaller) continue;
        // A set that can't be made smaller goes.
        files.Erase(serial);
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const TKeptSetEntry& e) { return e.Serial == serial; }),
                      entries.end());
    }
    FEntries = std::move(entries);
    // An index that can't be written leaves the one before: a set it names that no file holds
    // any more is passed over when shown.
    WriteIndex();
    files.Unlock();
}

TResultSets::~TResultSets() {
    try {
        Flush();
    } catch (...) {
        // The store is closing: a set not written by now is not kept.
    }
}

bool TResultSets::DropOldest() {
    TKeptSetFiles& files = Files();
    if (FEntries.empty() || !files.Lock()) return false;
    files.Erase(FEntries.back().Serial);
    FEntries.pop_back();
    if (FPosition >= FEntries.size()) FPosition = FEntries.empty() ? 0 : FEntries.size() - 1;
    WriteIndex();
    files.Unlock();
    return true;
}

bool TResultSets::CanGoBack() const {
    return !FHost.Running() && FPosition + 1 < FEntries.size() + (FPending ? 1 : 0);
}

bool TResultSets::CanGoForward() const {
    return !FHost.Running() && FPosition > 0 && FPosition <= FEntries.size() - 1;
}

void TResultSets::GoBack() {
    Flush();
    if (CanGoBack()) Show(FPosition + 1);
}

void TResultSets::GoForward() {
    Flush();
    if (CanGoForward()) Show(FPosition - 1);
}

void TResultSets::Show(size_t position) {
    TKeptSet set;
    try {
        set = DecodeKeptSet(Files().Read(FEntries[position].Serial));
    } catch (const Exception&) {
        // A value gone or damaged meanwhile (another copy's store): that set is no more.
        FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(position));
        if (FPosition >= FEntries.size()) FPosition = FEntries.empty() ? 0 : FEntries.size() - 1;
        return;
    }
    FPosition = position;
    TSortedListView& list = FHost.List;
    FHost.FileList.Clear();
    for (const TListItem& row : set.Rows)
        FHost.FileList.Add(row.Caption);
    list.BeginUpdate();
    list.Items().Assign(std::move(set.Rows));
    list.EndUpdate();
    for (size_t c = 0; c < set.Widths.size() && static_cast<int>(c) < list.Columns().Count(); ++c)
        list.Columns()[static_cast<int>(c)].SetWidth(set.Widths[c]);
    // The rows come in the order they were kept in: the sort state is set, not applied.
    list.PresetColumnToSort(set.ColumnToSort);
    list.PresetDescend(set.Descend);
    FHost.Columns.SetExtraSortState(set.ExtraSort, set.ExtraAscending);
    FHost.Columns.SetSearchedFolder(set.Folder);
    list.SetEmptyNotice(
        set.RowsKept ? QString()
                     : QString::fromUtf8("這次搜尋找到 %1 個檔案；為了節省空間，未保存它們的列")
                           .arg(set.RowCount));
    FHost.Window.SetCaption("Zelmora - Search For [" + set.Text + "]");
    FHost.SearchBox.SetText(set.Text);
    FHost.Viewers.ListFilled(set.Text, set.Options);
    if (FHost.Shown) FHost.Shown();
}

void TResultSets::AddEntries(QMenu& menu) {
    menu.addSeparator();
    QAction* back = menu.addAction(QString::fromUtf8("上一個結果\t") +
                                       QKeySequence(Qt::ALT | Qt::Key_Left).toString(),
                                   [this] { GoBack(); });
    back->setEnabled(CanGoBack());
    QAction* forward = menu.addAction(QString::fromUtf8("下一個結果\t") +
                                          QKeySequence(Qt::ALT | Qt::Key_Right).toString(),
                                      [this] { GoForward(); });
    forward->setEnabled(CanGoForward());
}
