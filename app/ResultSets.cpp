#include "app/ResultSets.h"

#include "platform/core/Classes.h"

#include <QKeySequence>
#include <QMenu>
#include <QShortcut>
#include <QTimer>

namespace {

// The kept sets, newest first: "serial bytes rowsKept", comma-separated.
const char* const IndexKey = "ResultSets::Index";

// A set's value without its rows costs about this much: texts, ticks and a few numbers.
constexpr uint64_t BytesWithoutRows = 4096;

std::string readValue(TIni& ini, const AnsiString& key) {
    TMemoryStream stream;
    ini.Get(key, &stream);
    return stream.Bytes();
}

void writeValue(TIni& ini, const AnsiString& key, const std::string& bytes) {
    TMemoryStream stream;
    stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0); // the store writes from the stream's position on
    ini.Put(key, &stream);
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

void TResultSets::Restore(TIni& ini) {
    FEntries = KeptSetIndexFromText(ini.Get(IndexKey, AnsiString()));
    for (const TKeptSetEntry& e : FEntries)
        FNextSerial = std::max(FNextSerial, e.Serial + 1);
    FPosition = 0;
}

void TResultSets::WriteIndex(TIni& ini) const {
    ini.Put(IndexKey, KeptSetIndexText(FEntries));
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
    TIni& ini = *TIni::Instance;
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
    try {
        // The new set first: if the store refuses it, nothing else changes.
        writeValue(ini, KeptSetIdent(added.Serial), bytes);
        ++FNextSerial;
        for (uint32_t serial : dropped)
            ini.Erase(KeptSetIdent(serial));
        for (uint32_t serial : stripped) {
            TKeptSet old = DecodeKeptSet(readValue(ini, KeptSetIdent(serial)));
            old.RowsKept = false;
            old.Rows.clear();
            const std::string smaller = EncodeKeptSet(old);
            writeValue(ini, KeptSetIdent(serial), smaller);
            for (TKeptSetEntry& e : entries)
                if (e.Serial == serial) e.Bytes = smaller.size();
        }
        FEntries = std::move(entries);
        WriteIndex(ini);
    } catch (...) {
        // Locked by another running copy, or no room: this set is not kept, and no dialog says
        // so; the sets dropped to make room are gone.
        FEntries.erase(std::remove_if(FEntries.begin(), FEntries.end(),
                                      [&](const TKeptSetEntry& e) {
                                          return std::find(dropped.begin(), dropped.end(),
                                                           e.Serial) != dropped.end();
                                      }),
                       FEntries.end());
    }
}

TResultSets::~TResultSets() {
    try {
        Flush();
    } catch (...) {
        // The store is closing: a set not written by now is not kept.
    }
}

bool TResultSets::DropOldest(TIni& ini) {
    if (FEntries.empty()) return false;
    ini.Erase(KeptSetIdent(FEntries.back().Serial));
    FEntries.pop_back();
    if (FPosition >= FEntries.size()) FPosition = FEntries.empty() ? 0 : FEntries.size() - 1;
    WriteIndex(ini);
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
        set = DecodeKeptSet(readValue(*TIni::Instance, KeptSetIdent(FEntries[position].Serial)));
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
