#include "app/SearchOptionsUnit.h"

#include "search/FileRange.h"
#include "search/ScanPlan.h"
#include "search/TextEncoding.h"

#include "app/ExtensionItems.h"
#include "platform/gui/Controls.h"
#include "platform/gui/Forms.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>

#include <functional>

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

// The units a size bound is typed in, by SizeParts's Unit, as the size column writes them.
const char* const SizeUnitNames[SizeUnits] = {"位元組", "KB", "MB", "GB"};

// "100KB", as the size column shows a size, for a bound SizeParts shows (else in bytes).
QString sizeBoundText(uint64_t bytes) {
    const std::optional<TSizeParts> parts = SizeParts(bytes);
    if (!parts) return QString::number(bytes) + QString::fromUtf8(SizeUnitNames[0]);
    return QString::number(parts->Number) + QString::fromUtf8(SizeUnitNames[parts->Unit]);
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

QStringList ActiveOptionNames(const TSearchOptions& o) {
    QStringList names;
    for (const TOptionRow& row : OptionRows()) {
        if (row.Field == ExcludedFoldersBefore && !o.ExcludeFolders.empty())
            names << QString::fromUtf8("排除的資料夾 ") +
                         PathToQString(JoinPatterns(o.ExcludeFolders));
        if (IsSet(row, o)) names << QString::fromUtf8(row.ActiveCaption);
    }
    if (!o.IncludeNames.empty())
        names << QString::fromUtf8("包含的檔名 ") + PathToQString(JoinPatterns(o.IncludeNames));
    if (!o.ExcludeNames.empty())
        names << QString::fromUtf8("排除的檔案 ") + PathToQString(JoinPatterns(o.ExcludeNames));
    if (o.MinSize) names << QString::fromUtf8("大小至少 ") + sizeBoundText(*o.MinSize);
    if (o.MaxSize) names << QString::fromUtf8("大小至多 ") + sizeBoundText(*o.MaxSize);
    if (o.ModifiedWithinDays > 0)
        names << QString::fromUtf8("最近 %1 天內修改過").arg(o.ModifiedWithinDays);
    if (o.ModifiedSince)
        names << QString::fromUtf8("自 %1 起修改過")
                     .arg(QString::fromStdString(CalendarDayText(*o.ModifiedSince)));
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

QString IndexSummaryPart(const TIndexReport& report) {
    if (!report.On) return {};
    if (report.Fault != TIndexFault::None)
        return QString::fromUtf8("未使用索引（%1）")
            .arg(QString::fromUtf8(IndexFaultText(report.Fault)));
    return QString::fromUtf8("索引略過 %1 個檔案").arg(report.PassedBy);
}

QString IndexToolTipNote(const TIndexReport& report) {
    if (!report.On || report.Fault == TIndexFault::None) return {};
    return QString::fromUtf8("上次搜尋未使用索引：%1")
        .arg(QString::fromUtf8(IndexFaultText(report.Fault)));
}

TfSearchOptions::TfSearchOptions(const TSearchOptions& options, QWidget* parent) : QDialog(parent) {
    setObjectName("fSearchOptions");
    setWindowTitle(QString::fromUtf8("搜尋選項"));
    auto* layout = new QVBoxLayout(this);
    // The groups in two columns (what is matched and which files on the left, the extensions
    // and the encoding on the right) on a body that scrolls where the screen is too small for
    // it; the buttons stay below it, on screen.
    FBody = new QWidget;
    auto* columns = new QHBoxLayout(FBody);
    columns->setContentsMargins(0, 0, 0, 0);
    for (QVBoxLayout*& column : FColumns) {
        column = new QVBoxLayout;
        columns->addLayout(column, 1);
    }
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("sbOptions");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidget(FBody);
    layout->addWidget(scroll, 1);

    // The option table's boxes, group by group, named for the tests and the saved layout.
    const struct {
        TOptionGroup Group;
        const char* Title;
    } groups[] = {{TOptionGroup::Match, "比對方式"}, {TOptionGroup::Files, "搜尋的檔案"}};
    FBoxes.resize(OptionRows().size());
    QVBoxLayout* frame = nullptr;
    for (const auto& g : groups) {
        frame = AddGroup(QString::fromUtf8(g.Title), 0);
        for (size_t i = 0; i < OptionRows().size(); ++i) {
            const TOptionRow& row = OptionRows()[i];
            if (row.Group != g.Group) continue;
            FBoxes[i] = new QCheckBox(QString::fromUtf8(row.Caption), this);
            FBoxes[i]->setObjectName(QString("cb") + row.Name);
            frame->addWidget(FBoxes[i]);
        }
    }
    // The last group, the files searched, ends with the excluded folders.
    QVBoxLayout* which = frame;
    which->addWidget(
        new QLabel(QString::fromUtf8("排除的資料夾（以 ; 分隔，可用 * 與 ?）："), this));
    eExcludeFolders = new QLineEdit(this);
    eExcludeFolders->setObjectName("eExcludeFolders");
    eExcludeFolders->setPlaceholderText(".git;node_modules;build");
    which->addWidget(eExcludeFolders);
    // The names a search takes or leaves whatever is ticked: empty by default.
    auto names = [&](const char* label, const char* name, const char* placeholder) {
        which->addWidget(new QLabel(QString::fromUtf8(label), this));
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setPlaceholderText(placeholder);
        which->addWidget(edit);
        return edit;
    };
    eIncludeNames = names("包含的檔名（以 ; 分隔，可用 * 與 ?）：", "eIncludeNames",
                          "Makefile;CMakeLists.txt;*.mk");
    eExcludeNames = names("排除的檔案（以 ; 分隔，可用 * 與 ?）：", "eExcludeNames", "*.min.js");
    CreateRangeControls(which);
    CreateExtensionGroup();
    CreateEncodingGroup();
    for (QVBoxLayout* column : FColumns)
        column->addStretch(1);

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

void TfSearchOptions::showEvent(QShowEvent* e) {
    // Fitted when first shown, once its font is the one it shows with.
    if (!FFitted)
        if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen())
            FitWithin(s->availableGeometry().size());
    QDialog::showEvent(e);
}

void TfSearchOptions::FitWithin(const QSize& available) {
    FFitted = true;
    // The whole body and the buttons, as the layout wants them, plus the frame the window
    // manager adds around a dialog.
    const QSize frame(TForm::DialogFrameWidth, TForm::DialogFrameHeight);
    const QSize chrome = layout()->sizeHint() - layout()->itemAt(0)->sizeHint();
    QSize want = FBody->sizeHint() + QSize(0, chrome.height());
    want = want.expandedTo(QSize(layout()->sizeHint().width(), 0));
    const QSize room = (available - frame).expandedTo(QSize(1, 1));
    // A scroll bar takes room beside the body when the height does not fit.
    if (want.height() > room.height())
        want.rwidth() += style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    resize(want.boundedTo(room));
}

QCheckBox* TfSearchOptions::Box(bool TSearchOptions::*field) const {
    for (size_t i = 0; i < FBoxes.size(); ++i)
        if (OptionRows()[i].Field == field) return FBoxes[i];
    return nullptr;
}

QVBoxLayout* TfSearchOptions::AddGroup(const QString& title, int column) {
    auto* group = new QGroupBox(title, FBody);
    auto* layout = new QVBoxLayout(group);
    FColumns[column]->addWidget(group);
    return layout;
}

void TfSearchOptions::CreateRangeControls(QVBoxLayout* group) {
    // One row per bound: what it is, the value (不限 until one is given), its unit.
    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    group->addLayout(grid);
    int row = 0;
    auto add = [&](const char* caption, QWidget* value, QWidget* unit) {
        grid->addWidget(new QLabel(QString::fromUtf8(caption), this), row, 0);
        grid->addWidget(value, row, 1);
        if (unit) grid->addWidget(unit, row, 2);
        ++row;
    };
    const QString none = QString::fromUtf8("不限");
    auto size = [&](const char* caption, const char* name, QSpinBox*& number, QComboBox*& unit) {
        number = new QSpinBox(this);
        number->setObjectName(QString("sb") + name);
        number->setRange(-1, static_cast<int>(MaxSizeNumber));
        number->setSpecialValueText(none);
        unit = new QComboBox(this);
        unit->setObjectName(QString("cb") + name + "Unit");
        for (const char* u : SizeUnitNames)
            unit->addItem(QString::fromUtf8(u));
        add(caption, number, unit);
    };
    size("大小至少：", "MinSize", sbMinSize, cbMinSizeUnit);
    size("大小至多：", "MaxSize", sbMaxSize, cbMaxSizeUnit);
    sbModifiedWithinDays = new QSpinBox(this);
    sbModifiedWithinDays->setObjectName("sbModifiedWithinDays");
    sbModifiedWithinDays->setRange(0, MaxModifiedWithinDays);
    sbModifiedWithinDays->setSpecialValueText(none);
    sbModifiedWithinDays->setSuffix(QString::fromUtf8(" 天內"));
    add("修改於最近：", sbModifiedWithinDays, nullptr);
    eModifiedSince = new QLineEdit(this);
    eModifiedSince->setObjectName("eModifiedSince");
    eModifiedSince->setPlaceholderText("YYYY-MM-DD");
    // Digits and the two dashes where they go: anything else can't be typed; a day the calendar
    // has not (2026-02-30) is refused by OK.
    eModifiedSince->setValidator(new QRegularExpressionValidator(
        QRegularExpression("[0-9]{4}-[0-9]{2}-[0-9]{2}"), eModifiedSince));
    add("修改日期自：", eModifiedSince, new QLabel(QString::fromUtf8("起"), this));
    const QString tip = QString::fromUtf8(
        "以開啟檔案時讀到的大小與修改時間判斷，範圍外的檔案不搜尋；大小以 1024 為進位。"
        "天數自搜尋開始時算起，日期自當天第一秒（本地時間）算起");
    for (QWidget* w :
         {static_cast<QWidget*>(sbMinSize), static_cast<QWidget*>(sbMaxSize),
          static_cast<QWidget*>(sbModifiedWithinDays), static_cast<QWidget*>(eModifiedSince)})
        w->setToolTip(tip);
}

QString TfSearchOptions::Refusal() const {
    const QString day = eModifiedSince->text();
    if (day.isEmpty() || ParseCalendarDay(day.toStdString())) return {};
    return QString::fromUtf8("「%1」不是可用的日期：請以 YYYY-MM-DD 輸入 %2-01-01 至 %3-12-31 "
                             "之間實有的日期，或留空表示不限")
        .arg(day)
        .arg(FirstCalendarYear)
        .arg(LastCalendarYear);
}

void TfSearchOptions::accept() {
    const QString refusal = Refusal();
    if (!refusal.isEmpty()) {
        Application->MessageBox(FromQString(refusal));
        eModifiedSince->setFocus();
        return;
    }
    QDialog::accept();
}

void TfSearchOptions::CreateExtensionGroup() {
    QVBoxLayout* group = AddGroup(QString::fromUtf8("副檔名清單"), 1);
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
    AddGroup(QString::fromUtf8("檔案的編碼"), 1)->addLayout(form);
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
    for (size_t i = 0; i < FBoxes.size(); ++i)
        FBoxes[i]->setChecked(Ticked(OptionRows()[i], o));
    eExcludeFolders->setText(PathToQString(JoinPatterns(o.ExcludeFolders)));
    eIncludeNames->setText(PathToQString(JoinPatterns(o.IncludeNames)));
    eExcludeNames->setText(PathToQString(JoinPatterns(o.ExcludeNames)));
    // An unset bound shows 不限, its unit the one a bound is most often given in.
    auto setSize = [](const std::optional<uint64_t>& bound, int unset, QSpinBox* number,
                      QComboBox* unit) {
        const std::optional<TSizeParts> parts = bound ? SizeParts(*bound) : std::nullopt;
        number->setValue(parts ? static_cast<int>(parts->Number) : -1);
        unit->setCurrentIndex(parts ? parts->Unit : unset);
    };
    setSize(o.MinSize, 1, sbMinSize, cbMinSizeUnit);
    setSize(o.MaxSize, 2, sbMaxSize, cbMaxSizeUnit);
    sbModifiedWithinDays->setValue(o.ModifiedWithinDays);
    eModifiedSince->setText(
        o.ModifiedSince ? QString::fromStdString(CalendarDayText(*o.ModifiedSince)) : QString());
    cbEncoding->setCurrentIndex(o.AutoEncoding() ? 1 : 0);
    cbFallbackCodePage->setEnabled(o.AutoEncoding());
    const int page = EffectiveFallback(o.FallbackCodePage);
    cbFallbackCodePage->setCurrentIndex(std::max(0, cbFallbackCodePage->findData(page)));
}

TSearchOptions TfSearchOptions::Options() const {
    TSearchOptions o;
    for (size_t i = 0; i < FBoxes.size(); ++i)
        SetTicked(OptionRows()[i], o, FBoxes[i]->isChecked());
    o.ExcludeFolders = SplitPatterns(PathFromQString(eExcludeFolders->text()));
    o.IncludeNames = SplitPatterns(PathFromQString(eIncludeNames->text()));
    o.ExcludeNames = SplitPatterns(PathFromQString(eExcludeNames->text()));
    auto size = [](QSpinBox* number, QComboBox* unit) -> std::optional<uint64_t> {
        if (number->value() < 0) return std::nullopt;
        return TSizeParts{static_cast<uint64_t>(number->value()), unit->currentIndex()}.Bytes();
    };
    o.MinSize = size(sbMinSize, cbMinSizeUnit);
    o.MaxSize = size(sbMaxSize, cbMaxSizeUnit);
    o.ModifiedWithinDays = sbModifiedWithinDays->value();
    o.ModifiedSince = ParseCalendarDay(eModifiedSince->text().toStdString());
    if (cbEncoding->currentIndex() == 1) {
        o.Encoding = TSearchOptions::TEncoding::Auto;
        // The locale's own suggestion stays 0, so that it follows the locale.
        const int page = cbFallbackCodePage->currentData().toInt();
        o.FallbackCodePage = page == CodePage::FallbackFromLocale() ? 0 : page;
    }
    return o;
}
