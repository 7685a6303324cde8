#include "app/SearchOptionsUnit.h"

#include "search/ScanPlan.h"
#include "search/TextEncoding.h"

#include "app/ExtensionItems.h"
#include "platform/core/Bytes.h"
#include "platform/gui/Controls.h"
#include "platform/gui/Forms.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

#include <charconv>
#include <functional>
#include <sstream>

namespace {

const char* const Section = "SearchOptions::";
const char* const ListKey = "TForm1::ListViewSearchOptions";

// Each option's ident, and where it lives in the value.
struct TOptionIdent {
    const char* Ident;
    bool TSearchOptions::*Field;
};
const TOptionIdent Idents[] = {
    {"IgnoreCase", &TSearchOptions::IgnoreCase},
    {"WholeWord", &TSearchOptions::WholeWord},
    {"Regex", &TSearchOptions::Regex},
    {"ExtAnyCase", &TSearchOptions::ExtAnyCase},
    {"NoExtension", &TSearchOptions::NoExtension},
    {"Hidden", &TSearchOptions::Hidden},
    {"FollowLinks", &TSearchOptions::FollowLinks},
    {"SkipUnreadable", &TSearchOptions::SkipUnreadable},
};
const char* const ExcludeIdent = "ExcludeFolders";
const char* const EncodingIdent = "Encoding";
const char* const AutoValue = "Auto";
const char* const FallbackIdent = "FallbackCodePage";

// A stored fallback page: one the dialog offers, else 0 (the locale's).
int fallbackFromText(std::string_view text) {
    int page = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), page);
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    for (const int offered : FallbackPages())
        if (offered == page) return page;
    return 0;
}

// Encoding and fallback as stored: the fallback only counts in automatic mode, so that the
// options with the system's page are the defaults whatever page was chosen before.
void readEncoding(TSearchOptions& o, std::string_view encoding, std::string_view fallback) {
    if (!Bytes::SameName(encoding, AutoValue)) return;
    o.Encoding = TSearchOptions::TEncoding::Auto;
    o.FallbackCodePage = fallbackFromText(fallback);
}

} // namespace

const std::vector<int>& FallbackPages() {
    static const std::vector<int> pages = {
        CodePage::Big5,
        CodePage::GBK,
        CodePage::ShiftJIS,
        CodePage::Korean,
        CodePage::Latin1,
        28591,
        28605,
        20866,
    };
    return pages;
}

int EffectiveFallback(int page) {
    return EffectiveFallbackPage(page);
}

namespace {

// "Big5 (950)"; a page the dialog does not offer by its number alone.
QString fallbackPageName(int page) {
    for (const int offered : FallbackPages())
        if (offered == page)
            return QString("%1 (%2)")
                .arg(QString::fromStdString(EncodingName(TTextEncoding::Page, page)))
                .arg(page);
    return QString::number(page);
}

// Enter in the new item's box adds the item instead of closing the dialog.
class TEnterAdds : public QObject {
public:
    TEnterAdds(QObject* parent, std::function<void()> add)
        : QObject(parent), FAdd(std::move(add)) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        FAdd();
        return true;
    }

private:
    std::function<void()> FAdd;
};

} // namespace

TTypedItem CheckTypedExtension(const QString& typed, const std::vector<AnsiString>& listed) {
    TTypedItem t{FromQString(typed), {}};
    const CodePage::LeadByteTable& lead = CodePage::LeadBytes();
    const TItemRefusal why = ToQString(t.Item) != typed ? TItemRefusal::NotInCodePage
                                                        : RefuseExtensionItem(t.Item, listed, lead);
    if (why != TItemRefusal::None) t.Refusal = ExtensionItemMessage(t.Item, why, listed, lead);
    return t;
}

std::vector<AnsiString> SplitPatterns(const AnsiString& text) {
    std::vector<AnsiString> patterns;
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find(';', at);
        if (end == AnsiString::npos) end = text.size();
        if (end > at) patterns.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return patterns;
}

AnsiString JoinPatterns(const std::vector<AnsiString>& patterns) {
    AnsiString text;
    for (const AnsiString& p : patterns)
        text += (text.empty() ? "" : ";") + p;
    return text;
}

TSearchOptions ReadSearchOptions(TIni& ini) {
    TSearchOptions o;
    for (const TOptionIdent& i : Idents)
        o.*i.Field = ini.Get(Section + AnsiString(i.Ident), o.*i.Field);
    o.ExcludeFolders = SplitPatterns(ini.Get(Section + AnsiString(ExcludeIdent), AnsiString()));
    readEncoding(o, ini.Get(Section + AnsiString(EncodingIdent), AnsiString()),
                 ini.Get(Section + AnsiString(FallbackIdent), AnsiString()));
    return o;
}

void WriteSearchOptions(TIni& ini, const TSearchOptions& options) {
    const TSearchOptions defaults;
    for (const TOptionIdent& i : Idents) {
        const AnsiString key = Section + AnsiString(i.Ident);
        if (options.*i.Field != defaults.*i.Field)
            ini.Put(key, options.*i.Field);
        else
            ini.EraseIfStored(key);
    }
    const AnsiString key = Section + AnsiString(ExcludeIdent);
    if (options.ExcludeFolders.empty())
        ini.EraseIfStored(key);
    else
        ini.Put(key, JoinPatterns(options.ExcludeFolders));
    const bool autoEncoding = options.AutoEncoding();
    const AnsiString encodingKey = Section + AnsiString(EncodingIdent);
    const AnsiString fallbackKey = Section + AnsiString(FallbackIdent);
    if (autoEncoding)
        ini.Put(encodingKey, AnsiString(AutoValue));
    else
        ini.EraseIfStored(encodingKey);
    if (autoEncoding && options.FallbackCodePage != 0)
        ini.Put(fallbackKey, std::to_string(options.FallbackCodePage));
    else
        ini.EraseIfStored(fallbackKey);
}

TSearchOptions ReadListSearchOptions(TIni& ini) {
    TSearchOptions o;
    std::istringstream words(ini.Get(ListKey, AnsiString()));
    AnsiString encoding, fallback;
    for (std::string word; words >> word;) {
        for (const TOptionIdent& i : Idents)
            if (word == i.Ident) o.*i.Field = !(TSearchOptions{}.*i.Field);
        const size_t eq = word.find('=');
        if (eq == std::string::npos) continue;
        const std::string ident = word.substr(0, eq);
        if (ident == EncodingIdent) encoding = word.substr(eq + 1);
        if (ident == FallbackIdent) fallback = word.substr(eq + 1);
    }
    readEncoding(o, encoding, fallback);
    return o;
}

void WriteListSearchOptions(TIni& ini, const TSearchOptions& options) {
    AnsiString words;
    const TSearchOptions defaults;
    for (const TOptionIdent& i : Idents)
        if (options.*i.Field != defaults.*i.Field)
            words += (words.empty() ? "" : " ") + AnsiString(i.Ident);
    if (options.AutoEncoding()) {
        words += (words.empty() ? "" : " ") + AnsiString(EncodingIdent) + "=" + AutoValue;
        if (options.FallbackCodePage != 0)
            words +=
                " " + AnsiString(FallbackIdent) + "=" + std::to_string(options.FallbackCodePage);
    }
    if (words.empty())
        ini.EraseIfStored(ListKey);
    else
        ini.Put(ListKey, words);
}

QStringList ActiveOptionNames(const TSearchOptions& o) {
    QStringList names;
    if (o.IgnoreCase) names << QString::fromUtf8("大小寫不須相符");
    if (o.WholeWord) names << QString::fromUtf8("全字拼寫須相符");
    if (o.Regex) names << QString::fromUtf8("規則運算式");
    if (o.ExtAnyCase) names << QString::fromUtf8("副檔名不分大小寫");
    if (o.NoExtension) names << QString::fromUtf8("包含沒有副檔名的檔案");
    if (o.Hidden) names << QString::fromUtf8("包含以點開頭的檔案與資料夾");
    if (!o.ExcludeFolders.empty())
        names << QString::fromUtf8("排除的資料夾 ") + PathToQString(JoinPatterns(o.ExcludeFolders));
    if (o.FollowLinks) names << QString::fromUtf8("跟隨資料夾連結");
    if (o.SkipUnreadable) names << QString::fromUtf8("略過無法開啟的檔案");
    if (o.AutoEncoding())
        names << QString::fromUtf8("自動偵測編碼（備用字碼頁 %1）")
                     .arg(fallbackPageName(EffectiveFallback(o.FallbackCodePage)));
    return names;
}

QIcon OptionsMarkerIcon() {
    // Drawn, not taken from a theme: the marker must show wherever the program runs.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2A, 0x6F, 0xD6));
    p.drawRoundedRect(QRectF(2, 2, 28, 28), 7, 7);
    p.setBrush(Qt::white);
    // Three sliders: options set.
    for (int k = 0; k < 3; ++k) {
        const qreal y = 9 + 7 * k;
        p.drawRect(QRectF(8, y - 1, 16, 2));
        p.drawEllipse(QPointF(k == 1 ? 19 : 12, y), 3, 3);
    }
    return QIcon(pixmap);
}

QString OptionsMarkerToolTip(const TSearchOptions& options) {
    return QString::fromUtf8("搜尋選項：") +
           ActiveOptionNames(options).join(QString::fromUtf8("、"));
}

TfSearchOptions::TfSearchOptions(const TSearchOptions& options, QWidget* parent) : QDialog(parent) {
    setObjectName("fSearchOptions");
    setWindowTitle(QString::fromUtf8("搜尋選項"));
    auto* layout = new QVBoxLayout(this);
    FGroups = new QVBoxLayout;
    layout->addLayout(FGroups);

    // A check box of a group, named for the tests and the saved layout.
    auto box = [this](QVBoxLayout* group, const char* caption, const char* name) {
        auto* b = new QCheckBox(QString::fromUtf8(caption), this);
        b->setObjectName(name);
        group->addWidget(b);
        return b;
    };
    QVBoxLayout* match = AddGroup(QString::fromUtf8("比對方式"));
    cbMatchCase = box(match, "大小寫須相符", "cbMatchCase");
    cbWholeWord = box(match, "全字拼寫須相符", "cbWholeWord");
    cbRegex = box(match, "規則運算式", "cbRegex");

    QVBoxLayout* which = AddGroup(QString::fromUtf8("搜尋的檔案"));
    cbExtAnyCase = box(which, "副檔名不分大小寫", "cbExtAnyCase");
    cbNoExtension = box(which, "包含沒有副檔名的檔案", "cbNoExtension");
    cbHidden = box(which, "包含以點開頭的檔案與資料夾", "cbHidden");
    cbFollowLinks = box(which, "跟隨資料夾連結", "cbFollowLinks");
    cbSkipUnreadable = box(which, "略過無法開啟的檔案", "cbSkipUnreadable");
    which->addWidget(
        new QLabel(QString::fromUtf8("排除的資料夾（以 ; 分隔，可用 * 與 ?）："), this));
    eExcludeFolders = new QLineEdit(this);
    eExcludeFolders->setObjectName("eExcludeFolders");
    eExcludeFolders->setPlaceholderText(".git;node_modules;build");
    which->addWidget(eExcludeFolders);
    CreateExtensionGroup();
    CreateEncodingGroup();

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QString::fromUtf8("確定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QString::fromUtf8("取消"), QDialogButtonBox::RejectRole);
    QPushButton* defaults =
        buttons->addButton(QString::fromUtf8("還原預設值"), QDialogButtonBox::ResetRole);
    defaults->setObjectName("bDefaults");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(defaults, &QPushButton::clicked, this, [this] { SetOptions(TSearchOptions{}); });
    layout->addWidget(buttons);
    SetOptions(options);
    SetExtensions({});
}

QVBoxLayout* TfSearchOptions::AddGroup(const QString& title) {
    auto* group = new QGroupBox(title, this);
    auto* layout = new QVBoxLayout(group);
    FGroups->addWidget(group);
    return layout;
}

void TfSearchOptions::CreateExtensionGroup() {
    QVBoxLayout* group = AddGroup(QString::fromUtf8("副檔名清單"));
    lbExtensions = new QListWidget(this);
    lbExtensions->setObjectName("lbExtensions");
    // Room for the six and a few added ones; the list scrolls beyond.
    lbExtensions->setFixedHeight(lbExtensions->fontMetrics().height() * 6);
    lbExtensions->setFlow(QListView::LeftToRight);
    lbExtensions->setWrapping(true);
    lbExtensions->setSpacing(2);
    group->addWidget(lbExtensions);
    auto* row = new QHBoxLayout;
    eNewExtension = new QLineEdit(this);
    eNewExtension->setObjectName("eNewExtension");
    eNewExtension->setPlaceholderText(".md");
    eNewExtension->installEventFilter(new TEnterAdds(this, [this] { AddTypedExtension(); }));
    bAddExtension = new QPushButton(QString::fromUtf8("新增"), this);
    bAddExtension->setObjectName("bAddExtension");
    bAddExtension->setAutoDefault(false);
    bRemoveExtension = new QPushButton(QString::fromUtf8("移除"), this);
    bRemoveExtension->setObjectName("bRemoveExtension");
    bRemoveExtension->setAutoDefault(false);
    row->addWidget(eNewExtension, 1);
    row->addWidget(bAddExtension);
    row->addWidget(bRemoveExtension);
    group->addLayout(row);
    connect(bAddExtension, &QPushButton::clicked, this, [this] { AddTypedExtension(); });
    connect(bRemoveExtension, &QPushButton::clicked, this, [this] { RemoveSelectedExtension(); });
    connect(lbExtensions, &QListWidget::itemSelectionChanged, this,
            [this] { bRemoveExtension->setEnabled(!lbExtensions->selectedItems().isEmpty()); });
}

void TfSearchOptions::CreateEncodingGroup() {
    auto* form = new QFormLayout;
    AddGroup(QString::fromUtf8("檔案的編碼"))->addLayout(form);
    cbEncoding = new QComboBox(this);
    cbEncoding->setObjectName("cbEncoding");
    cbEncoding->addItem(QString::fromUtf8("系統字碼頁"));
    cbEncoding->addItem(QString::fromUtf8("自動偵測"));
    cbEncoding->setToolTip(QString::fromUtf8(
        "自動偵測：有 UTF-16 位元組順序記號的檔案以 UTF-16 讀取，合乎 UTF-8 的檔案以 UTF-8 "
        "讀取，其他檔案以備用字碼頁讀取"));
    cbFallbackCodePage = new QComboBox(this);
    cbFallbackCodePage->setObjectName("cbFallbackCodePage");
    for (const int page : FallbackPages())
        cbFallbackCodePage->addItem(fallbackPageName(page), page);
    form->addRow(QString::fromUtf8("編碼："), cbEncoding);
    form->addRow(QString::fromUtf8("備用字碼頁："), cbFallbackCodePage);
    connect(cbEncoding, &QComboBox::currentIndexChanged, this,
            [this](int index) { cbFallbackCodePage->setEnabled(index == 1); });
}

std::vector<AnsiString> TfSearchOptions::Extensions() const {
    std::vector<AnsiString> added;
    for (int i = static_cast<int>(FixedExtensionItems().size()); i < lbExtensions->count(); ++i)
        added.push_back(lbExtensions->item(i)->data(Qt::UserRole).toByteArray().toStdString());
    return added;
}

void TfSearchOptions::SetExtensions(const std::vector<AnsiString>& added) {
    lbExtensions->clear();
    auto add = [this](const AnsiString& item, bool fixed) {
        auto* row = new QListWidgetItem(ToQString(item), lbExtensions);
        row->setData(Qt::UserRole, QByteArray::fromStdString(item));
        if (fixed) {
            row->setFlags(Qt::NoItemFlags); // shown, never selected: the six can't be removed
            row->setToolTip(QString::fromUtf8("固定的副檔名，不能移除"));
        }
    };
    for (const AnsiString& item : FixedExtensionItems())
        add(item, true);
    for (const AnsiString& item : added)
        add(item, false);
    bRemoveExtension->setEnabled(false);
}

void TfSearchOptions::AddTypedExtension() {
    std::vector<AnsiString> listed = FixedExtensionItems();
    for (const AnsiString& item : Extensions())
        listed.push_back(item);
    const TTypedItem typed = CheckTypedExtension(eNewExtension->text(), listed);
    if (!typed.Refusal.empty()) {
        Application->MessageBox(typed.Refusal);
        return;
    }
    listed.erase(listed.begin(), listed.begin() + FixedExtensionItems().size());
    listed.push_back(typed.Item);
    SetExtensions(listed);
    eNewExtension->clear();
}

void TfSearchOptions::RemoveSelectedExtension() {
    const int fixed = static_cast<int>(FixedExtensionItems().size());
    const int row = lbExtensions->currentRow();
    if (row < fixed || lbExtensions->selectedItems().isEmpty()) return;
    std::vector<AnsiString> added = Extensions();
    added.erase(added.begin() + (row - fixed));
    SetExtensions(added);
}

void TfSearchOptions::SetOptions(const TSearchOptions& o) {
    cbMatchCase->setChecked(!o.IgnoreCase);
    cbWholeWord->setChecked(o.WholeWord);
    cbRegex->setChecked(o.Regex);
    cbExtAnyCase->setChecked(o.ExtAnyCase);
    cbNoExtension->setChecked(o.NoExtension);
    cbHidden->setChecked(o.Hidden);
    cbFollowLinks->setChecked(o.FollowLinks);
    cbSkipUnreadable->setChecked(o.SkipUnreadable);
    eExcludeFolders->setText(PathToQString(JoinPatterns(o.ExcludeFolders)));
    cbEncoding->setCurrentIndex(o.AutoEncoding() ? 1 : 0);
    cbFallbackCodePage->setEnabled(o.AutoEncoding());
    const int page = EffectiveFallback(o.FallbackCodePage);
    cbFallbackCodePage->setCurrentIndex(std::max(0, cbFallbackCodePage->findData(page)));
}

TSearchOptions TfSearchOptions::Options() const {
    TSearchOptions o;
    o.IgnoreCase = !cbMatchCase->isChecked();
    o.WholeWord = cbWholeWord->isChecked();
    o.Regex = cbRegex->isChecked();
    o.ExtAnyCase = cbExtAnyCase->isChecked();
    o.NoExtension = cbNoExtension->isChecked();
    o.Hidden = cbHidden->isChecked();
    o.FollowLinks = cbFollowLinks->isChecked();
    o.SkipUnreadable = cbSkipUnreadable->isChecked();
    o.ExcludeFolders = SplitPatterns(PathFromQString(eExcludeFolders->text()));
    if (cbEncoding->currentIndex() == 1) {
        o.Encoding = TSearchOptions::TEncoding::Auto;
        // The locale's own suggestion stays 0, so that it follows the locale.
        const int page = cbFallbackCodePage->currentData().toInt();
        o.FallbackCodePage = page == CodePage::FallbackFromLocale() ? 0 : page;
    }
    return o;
}
