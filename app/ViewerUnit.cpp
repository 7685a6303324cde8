#include "app/ViewerUnit.h"

#include "components/Ini.h"
#include "platform/gui/ShellApi.h"
#include "platform/os/Files.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char* const WidthKey = "TViewer::Width";
const char* const HeightKey = "TViewer::Height";
const char* const ContextKey = "TViewer::Context";

// Control characters other than the tab show as their picture (U+2400 + c), so a line never
// draws as if it ended or jumped.
void showControls(QString& s) {
    for (QChar& c : s) {
        if (c.unicode() < 0x20 && c != u'\t') c = QChar(0x2400 + c.unicode());
        if (c.unicode() == 0x7F) c = QChar(0x2421);
    }
}

QString converted(std::string_view ansi, int codePage) {
    QString s = QString::fromStdU16String(CodePage::ToUtf16(ansi, codePage));
    showControls(s);
    return s;
}

} // namespace

// ---- TViewerModel ---------------------------------------------------------------------------

// The rows of a viewer: a line number and a line's text (read from the file when first shown and
// kept for the rows on screen), or, for a gap row, "⋯".
class TViewerModel : public QAbstractTableModel {
public:
    struct TRowText {
        QString Text;
        std::vector<std::pair<int, int>> Marks;
    };

    TViewerModel(const AnsiString& path, const AnsiString& needle, int codePage,
                 std::shared_ptr<const TTextRule> rule)
        : FCodePage(codePage), FReader(path, needle, codePage, std::move(rule)), FCache(4096) {}

    TShownLines Lines;
    // The widest text built so far, in pixels of the view's font, and a call when it grows.
    QFont Font;
    int TextWidth = 0;
    std::function<void()> OnWider;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(std::min<size_t>(Lines.RowCount(), INT_MAX));
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : 2;
    }

    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
        return section == 0 ? QString::fromUtf8("行號") : QString::fromUtf8("內容");
    }

    QVariant data(const QModelIndex& index, int role) const override {
        auto* self = const_cast<TViewerModel*>(this); // texts are built and kept on first use
        if (!index.isValid()) return {};
        const TShownLine* line = Lines.Row(static_cast<size_t>(index.row()));
        switch (role) {
        case Qt::DisplayRole:
            if (!line) return index.column() == 0 ? QString::fromUtf8("⋯") : QString();
            if (index.column() == 0) return QString::number(line->Number);
            return self->Text(static_cast<size_t>(index.row())).Text;
        case Qt::TextAlignmentRole:
            return index.column() == 0 ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                       : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::ForegroundRole:
            if (!line || line->Distance > 0)
                return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
            return {};
        default:
            return {};
        }
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    // The row's text and marks; empty for a gap row or when the file can't be read.
    const TRowText& Text(size_t row) {
        static const TRowText none;
        const size_t index = Lines.LineIndex(row);
        if (index == TShownLines::Gap) return none;
        if (const TRowText* kept = FCache.object(index)) return *kept;
        auto text = std::make_unique<TRowText>();
        Build(Lines.Line(index), *text);
        const TRowText& out = *text;
        FCache.insert(index, text.release());
        return out;
    }

    void Append(std::vector<TShownLine>&& lines) {
        const size_t n = Lines.RowsAdded(lines);
        if (n == 0) {
            Lines.Append(std::move(lines));
            return;
        }
        const int first = rowCount();
        beginInsertRows({}, first, first + static_cast<int>(n) - 1);
        Lines.Append(std::move(lines));
        endInsertRows();
    }

    void SetContext(int context) {
        beginResetModel();
        Lines.SetContext(context);
        endResetModel();
    }

private:
    void Build(const TShownLine& line, TRowText& out) {
        const TShownText shown = FReader.Text(line);
        // Converted piece by piece: each mark and the text between marks begin and end at whole
        // characters, so the marks' places carry over into the converted text.
        if (shown.CutBefore) out.Text += QString::fromUtf8("…");
        size_t at = 0;
        for (const auto& [begin, end] : shown.Marks) {
            out.Text += converted(std::string_view(shown.Bytes).substr(at, begin - at), FCodePage);
            const int from = static_cast<int>(out.Text.size());
            out.Text +=
                converted(std::string_view(shown.Bytes).substr(begin, end - begin), FCodePage);
            out.Marks.emplace_back(from, static_cast<int>(out.Text.size()));
            at = end;
        }
        out.Text += converted(std::string_view(shown.Bytes).substr(at), FCodePage);
        if (shown.CutAfter) out.Text += QString::fromUtf8("…");
        QString measured = out.Text;
        measured.replace(u'\t', QString(4, u' '));
        const int width = QFontMetrics(Font).horizontalAdvance(measured);
        if (width > TextWidth) {
            TextWidth = width;
            if (OnWider) OnWider();
        }
    }

    const int FCodePage;
    TShownTextReader FReader;
    QCache<size_t, TRowText> FCache;
};

// ---- TLineDelegate ----------------------------------------------------------------------------

// Draws a line's text with its marks on a highlight, in one text layout; tabs every four
// characters.
class TLineDelegate : public QStyledItemDelegate {
public:
    TLineDelegate(TViewerModel& model, QObject* parent)
        : QStyledItemDelegate(parent), FModel(model) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const TViewerModel::TRowText& row = FModel.Text(static_cast<size_t>(index.row()));
        opt.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        if (row.Text.isEmpty()) return;

        QTextLayout layout(row.Text, opt.font);
        QTextOption textOption;
        textOption.setWrapMode(QTextOption::NoWrap);
        textOption.setTabStopDistance(4 * QFontMetricsF(opt.font).horizontalAdvance(u' '));
        layout.setTextOption(textOption);
        QList<QTextLayout::FormatRange> formats;
        for (const auto& [begin, end] : row.Marks) {
            QTextLayout::FormatRange range;
            range.start = begin;
            range.length = end - begin;
            range.format.setBackground(QColor(0xFF, 0xD8, 0x4D));
            range.format.setForeground(Qt::black);
            formats.append(range);
        }
        layout.setFormats(formats);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        if (!line.isValid()) return;

        const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
        const bool selected = opt.state & QStyle::State_Selected;
        const QPalette::ColorGroup group =
            opt.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
        QColor pen = index.data(Qt::ForegroundRole).isValid()
                         ? index.data(Qt::ForegroundRole).value<QBrush>().color()
                         : opt.palette.color(group, QPalette::Text);
        if (selected) pen = opt.palette.color(group, QPalette::HighlightedText);
        painter->save();
        painter->setClipRect(text);
        painter->setPen(pen);
        const qreal y = text.top() + (text.height() - line.height()) / 2;
        line.draw(painter, QPointF(text.left() + 2, y));
        painter->restore();
    }

private:
    TViewerModel& FModel;
};

// ---- TLinesView -------------------------------------------------------------------------------

// The list of lines: a table, which keeps nothing per row, so that a file with millions of
// matching lines lists them as fast as they come. A left double click on a row opens it, as in
// the result list.
class TLinesView : public QTableView {
public:
    using QTableView::QTableView;
    std::function<void(int row)> OnOpen;
    // The widest text to fit (pixels); the text column is never narrower than the view.
    int TextWidth = 0;

    void FitTextColumn() {
        const int want = std::max(viewport()->width() - columnWidth(0), TextWidth + 12);
        if (columnWidth(1) != want) setColumnWidth(1, want);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QTableView::resizeEvent(event);
        FitTextColumn();
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override {
        QTableView::mouseDoubleClickEvent(event);
        const QModelIndex index = indexAt(event->position().toPoint());
        if (event->button() == Qt::LeftButton && index.isValid() && OnOpen) OnOpen(index.row());
    }
};

// ---- TfViewer -----------------------------------------------------------------------------------

TfViewer::TfViewer(const AnsiString& path, const AnsiString& text, const TSearchOptions& options)
    : TForm(nullptr), FPath(path), FText(text), FCodePage(CodePage::GetACP()), FOptions(options),
      FRule(options.PlainMatch() ? nullptr
                                 : std::make_shared<const TTextRule>(
                                       text, CodePage::LeadBytes(FCodePage), FCodePage, options)) {
    SetName("fViewer");
    const AnsiString name(Os::ExtractFileName(path));
    setWindowTitle(QString::fromUtf8("符合的行 - ") + ToQString(name));
    SetPosition(TPosition::poDesktopCenter);
    QFont font;
    font.setFamilies({"Verdana", "DejaVu Sans", "AR PL UMing TW"});
    font.setPixelSize(12);
    setFont(font);

    lHeader = new QLabel(this);
    lHeader->setObjectName("lHeader");
    lHeader->setTextFormat(Qt::PlainText);
    lPath = new QLabel(ToQString(path), this);
    lPath->setObjectName("lPath");
    lPath->setTextFormat(Qt::PlainText);
    lPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lPath->setForegroundRole(QPalette::PlaceholderText);

    auto* contextLabel = new QLabel(QString::fromUtf8("前後行數:"), this);
    seContext = new QSpinBox(this);
    seContext->setObjectName("seContext");
    seContext->setRange(0, TMatchingLinesScan::MaxContext);
    contextLabel->setBuddy(seContext);
    bStop = new QPushButton(QString::fromUtf8("停止"), this);
    bStop->setObjectName("bStop");

    FModel = std::make_unique<TViewerModel>(path, text, FCodePage, FRule);
    auto* view = new TLinesView(this);
    view->OnOpen = [this](int row) { OpenRow(row); };
    lvLines = view;
    lvLines->setObjectName("lvLines");
    lvLines->setShowGrid(false);
    lvLines->setWordWrap(false);
    lvLines->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvLines->setSelectionMode(QAbstractItemView::SingleSelection);
    lvLines->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvLines->verticalHeader()->hide();
    lvLines->horizontalHeader()->setHighlightSections(false);
    lvLines->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont mono;
    mono.setFamilies({"DejaVu Sans Mono", "Monospace", "AR PL UMing TW"});
    mono.setPixelSize(13);
    lvLines->setFont(mono);
    lvLines->setModel(FModel.get());
    lvLines->setItemDelegateForColumn(1, new TLineDelegate(*FModel, lvLines));
    // Rows of one fixed height: the table never measures them.
    lvLines->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    lvLines->verticalHeader()->setDefaultSectionSize(QFontMetrics(mono).height() + 4);
    lvLines->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    lvLines->horizontalHeader()->resizeSection(0, QFontMetrics(mono).horizontalAdvance("00000000") +
                                                      12);

    // The text column grows to the widest line shown so far (after the paint that measured it).
    FModel->Font = mono;
    FModel->OnWider = [this, view] {
        QMetaObject::invokeMethod(
            view,
            [this, view] {
                view->TextWidth = FModel->TextWidth;
                view->FitTextColumn();
            },
            Qt::QueuedConnection);
    };
    QObject::connect(lvLines->horizontalHeader(), &QHeaderView::sectionResized, view,
                     [view](int section) {
                         if (section == 0) view->FitTextColumn();
                     });

    auto* bar = new QHBoxLayout;
    bar->addWidget(contextLabel);
    bar->addWidget(seContext);
    bar->addStretch(1);
    bar->addWidget(bStop);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(lHeader);
    layout->addWidget(lPath);
    layout->addLayout(bar);
    layout->addWidget(lvLines, 1);

    RestoreSettings();
    FModel->SetContext(seContext->value());
    QObject::connect(seContext, &QSpinBox::valueChanged, this,
                     [this](int lines) { ContextChanged(lines); });
    QObject::connect(bStop, &QPushButton::clicked, this, [this] { bStopClick(); });
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter =
            new QShortcut(QKeySequence(key), lvLines, nullptr, nullptr, Qt::WidgetShortcut);
        QObject::connect(enter, &QShortcut::activated, this, [this] {
            if (lvLines->currentIndex().isValid()) OpenRow(lvLines->currentIndex().row());
        });
    }
    // A closed viewer is done with: its search stops, its settings are saved, and it goes.
    OnClose = [this](TCloseAction&) {
        StopWorker();
        SaveSettings();
        deleteLater();
    };

    UpdateHeader();
    FWorker = std::thread([this] { Scan(); });
}

TfViewer::~TfViewer() {
    StopWorker();
    if (!FSaved) {
        try {
            SaveSettings();
        } catch (...) {
            // Freed without its close event (the main window deletes the open viewers when it
            // goes): a destructor must not throw, so a store that can't be written loses only the
            // viewer's own settings.
        }
    }
    // The view goes before the model it shows.
    delete lvLines;
}

const TShownLines& TfViewer::Lines() const {
    return FModel->Lines;
}

void TfViewer::StopWorker() {
    FStop = true;
    if (FWorker.joinable()) FWorker.join();
}

void TfViewer::Scan() {
    AnsiString error;
    bool stopped = false;
    try {
        TMatchingLinesScan scan(FText, CodePage::LeadBytes(FCodePage), BlockSize, BatchInterval,
                                FRule);
        scan.Run(FPath, FStop, [this](std::vector<TShownLine>&& lines) {
            auto batch = std::make_shared<std::vector<TShownLine>>(std::move(lines));
            QMetaObject::invokeMethod(
                this, [this, batch] { Receive(std::move(*batch)); }, Qt::QueuedConnection);
        });
        stopped = scan.Stopped();
    } catch (const Exception& e) {
        error = e.Message();
    } catch (const std::exception& e) {
        error = e.what();
    }
    QMetaObject::invokeMethod(
        this, [this, stopped, error] { Finished(stopped, error); }, Qt::QueuedConnection);
}

void TfViewer::Receive(std::vector<TShownLine>&& lines) {
    FModel->Append(std::move(lines));
    UpdateHeader();
}

void TfViewer::Finished(bool stopped, const AnsiString& error) {
    FScanning = false;
    FStopped = stopped;
    FError = error;
    bStop->setEnabled(false);
    UpdateHeader();
}

QString TfViewer::HeaderText() const {
    if (!FError.empty()) return ToQString(FError);
    const QString count = QString::number(FModel->Lines.MatchCount()) +
                          QString::fromUtf8(" 行含有「") + ToQString(FText) +
                          QString::fromUtf8("」");
    if (FScanning) return QString::fromUtf8("尋找中… ") + count;
    if (FStopped) return QString::fromUtf8("已停止: ") + count;
    return count;
}

void TfViewer::UpdateHeader() {
    lHeader->setText(HeaderText());
}

QString TfViewer::RowText(int row, std::vector<std::pair<int, int>>* marks) const {
    const TViewerModel::TRowText& text = FModel->Text(static_cast<size_t>(row));
    if (marks) *marks = text.Marks;
    return text.Text;
}

void TfViewer::bStopClick() {
    FStop = true;
}

void TfViewer::OpenRow(int row) {
    if (row < 0 || static_cast<size_t>(row) >= FModel->Lines.RowCount()) return;
    if (const TShownLine* line = FModel->Lines.Row(static_cast<size_t>(row)))
        ShellOpenInEditorAt(FPath, line->Number);
}

void TfViewer::ContextChanged(int lines) {
    // Keep the line in view that was current, when it is still listed.
    const QModelIndex current = lvLines->currentIndex();
    const TShownLine* was = current.isValid() ? FModel->Lines.Row(current.row()) : nullptr;
    const int64_t number = was ? was->Number : 0;
    FModel->SetContext(lines);
    if (!number) return;
    for (size_t r = 0; r < FModel->Lines.RowCount(); ++r) {
        const TShownLine* line = FModel->Lines.Row(r);
        if (!line || line->Number != number) continue;
        const QModelIndex index = FModel->index(static_cast<int>(r), 0);
        lvLines->setCurrentIndex(index);
        lvLines->scrollTo(index, QAbstractItemView::PositionAtCenter);
        break;
    }
}

void TfViewer::RestoreSettings() {
    int width = DefaultWidth, height = DefaultHeight, context = 0;
    if (TIni* ini = TIni::Instance) {
        width = ini->Get(WidthKey, width);
        height = ini->Get(HeightKey, height);
        context = ini->Get(ContextKey, context);
    }
    // A stored size never opens a window larger than the screen's free area.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize desk = screen->availableGeometry().size();
        width = std::min(width, std::max(desk.width(), MinWidth));
        height = std::min(height, std::max(desk.height(), MinHeight));
    }
    SetClientSize(std::max(width, MinWidth) - FrameWidth,
                  std::max(height, MinHeight) - FrameHeight);
    seContext->setValue(std::clamp(context, 0, TMatchingLinesScan::MaxContext));
}

void TfViewer::SaveSettings() {
    FSaved = true;
    TIni* ini = TIni::Instance;
    if (!ini) return;
    ini->Put(WidthKey, Width());
    ini->Put(HeightKey, Height());
    ini->Put(ContextKey, seContext->value());
}
