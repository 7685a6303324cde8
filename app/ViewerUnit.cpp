#include "app/ViewerUnit.h"

#include "components/Ini.h"
#include "platform/gui/Colours.h"
#include "platform/gui/ShellApi.h"
#include "platform/os/Files.h"
#include "search/ScanPlan.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCache>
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
#include <climits>
#include <cmath>
#include <new>
#include <optional>

namespace {

const char* const WidthKey = "TViewer::Width";
const char* const HeightKey = "TViewer::Height";
const char* const ContextKey = "TViewer::Context";

// A row that is no matching line (a context line or a gap) says so under this role: it is dimmed.
constexpr int DimmedRole = Qt::UserRole;

// Control characters other than the tab show as their picture (U+2400 + c), so a line never
// draws as if it ended or jumped.
void showControls(QString& s) {
    for (QChar& c : s) {
        if (c.unicode() < 0x20 && c != u'\t') c = QChar(0x2400 + c.unicode());
        if (c.unicode() == 0x7F) c = QChar(0x2421);
    }
}

// What the viewer looks for, as the search that listed the file counted it.
TMatchingLinesSettings settingsFor(const AnsiString& text, const TSearchOptions& options,
                                   size_t blockSize, std::chrono::milliseconds interval,
                                   int64_t maxListed) {
    TScanPlan plan = MakeScanPlan(text, options, CodePage::GetACP());
    return TMatchingLinesSettings{.Needle = std::move(plan.Needle),
                                  .Page = plan.Page,
                                  .BlockSize = blockSize,
                                  .Interval = interval,
                                  .MaxListed = maxListed,
                                  .Rule = std::move(plan.Rule),
                                  .Auto = std::move(plan.Auto)};
}

QString converted(std::string_view ansi, int codePage) {
    QString s = QString::fromStdU16String(CodePage::ToUtf16(ansi, codePage));
    showControls(s);
    return s;
}

} // namespace

// ---- TViewerModel ---------------------------------------------------------------------------

// The rows of a viewer: a line number and a line's text (read from the file when first shown and
// kept for the rows on screen), or, for a gap row, "⋯". It keeps no pixels: how a row is drawn
// is the delegate's and the view's business.
class TViewerModel : public QAbstractTableModel {
public:
    struct TRowText {
        QString Text;
        std::vector<std::pair<int, int>> Marks;
    };

    TViewerModel(const AnsiString& path, const TMatchingLinesSettings& settings)
        : FReader(path, settings), FCache(4096) {}

    // The file's encoding, as its scan detected it (the automatic encoding only): the rows are
    // read and converted in it from now on.
    void SetEncoding(TTextEncoding encoding) {
        FReader.SetEncoding(encoding);
        FCache.clear();
    }
    int CodePage() const { return FReader.CodePage(); }

    TShownLines Lines;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : FShownRows;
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
        const std::optional<TShownLine> line = Lines.Row(static_cast<size_t>(index.row()));
        switch (role) {
        case Qt::DisplayRole:
            if (!line) return index.column() == 0 ? QString::fromUtf8("⋯") : QString();
            if (index.column() == 0) return QString::number(line->Number);
            return self->Text(static_cast<size_t>(index.row())).Text;
        case Qt::TextAlignmentRole:
            return index.column() == 0 ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                       : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        case DimmedRole:
            return !line || line->Distance > 0;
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

    // The lines go into the store first, all or nothing (it may run out of memory); only then
    // is the view told, in an insert bracket that nothing inside can leave by an exception.
    void Append(const std::vector<TShownLine>& lines) {
        Lines.Append(lines);
        const int rows = shownRows();
        if (rows <= FShownRows) return;
        beginInsertRows({}, FShownRows, rows - 1);
        FShownRows = rows;
        endInsertRows();
    }

    void SetContext(int context) {
        beginResetModel();
        Lines.SetContext(context);
        FShownRows = shownRows();
        endResetModel();
    }

private:
    int shownRows() const { return static_cast<int>(std::min<size_t>(Lines.RowCount(), INT_MAX)); }

    void Build(const TShownLine& line, TRowText& out) {
        const TShownText shown = FReader.Text(line);
        const int page = FReader.CodePage();
        // Converted piece by piece: each mark and the text between marks begin and end at whole
        // characters, so the marks' places carry over into the converted text.
        if (shown.CutBefore) out.Text += QString::fromUtf8("…");
        size_t at = 0;
        for (const auto& [begin, end] : shown.Marks) {
            out.Text += converted(std::string_view(shown.Bytes).substr(at, begin - at), page);
            const int from = static_cast<int>(out.Text.size());
            out.Text += converted(std::string_view(shown.Bytes).substr(begin, end - begin), page);
            out.Marks.emplace_back(from, static_cast<int>(out.Text.size()));
            at = end;
        }
        out.Text += converted(std::string_view(shown.Bytes).substr(at), page);
        if (shown.CutAfter) out.Text += QString::fromUtf8("…");
    }

    TShownTextReader FReader;
    QCache<size_t, TRowText> FCache;
    int FShownRows = 0; // the rows the view knows of
};

// ---- TLinesView -------------------------------------------------------------------------------

// The list of lines: a table, which keeps nothing per row, so that a file with millions of
// matching lines lists them as fast as they come. A left double click on a row opens it, as in
// the result list. The text column is as wide as the widest line painted so far, and never
// narrower than the view.
class TLinesView : public QTableView {
public:
    using QTableView::QTableView;
    std::function<void(int row)> OnOpen;

    // A line was painted `width` pixels wide: the text column grows to it after the paint.
    void Painted(int width) {
        if (width <= FTextWidth) return;
        FTextWidth = width;
        if (FFitQueued) return;
        FFitQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                FFitQueued = false;
                FitTextColumn();
            },
            Qt::QueuedConnection);
    }

    void FitTextColumn() {
        const int want = std::max(viewport()->width() - columnWidth(0), FTextWidth + 12);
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

private:
    int FTextWidth = 0;
    bool FFitQueued = false;
};

// ---- TLineDelegate ----------------------------------------------------------------------------

// Draws the rows in the view's palette: context lines and gaps dimmed (still readable), and a
// line's text with its marks on a highlight, in one text layout, tabs every four characters.
class TLineDelegate : public QStyledItemDelegate {
public:
    TLineDelegate(TViewerModel& model, TLinesView& view)
        : QStyledItemDelegate(&view), FModel(model), FView(view) {}

    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!index.data(DimmedRole).toBool()) return;
        for (auto group : {QPalette::Active, QPalette::Inactive})
            option->palette.setColor(group, QPalette::Text,
                                     TfViewer::DimmedText(option->palette, group));
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        if (index.column() == 0) return QStyledItemDelegate::paint(painter, option, index);
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const TViewerModel::TRowText& row = FModel.Text(static_cast<size_t>(index.row()));
        opt.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        if (row.Text.isEmpty()) return;

        const QPalette::ColorGroup group =
            opt.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
        QTextLayout layout(row.Text, opt.font);
        QTextOption textOption;
        textOption.setWrapMode(QTextOption::NoWrap);
        textOption.setTabStopDistance(4 * QFontMetricsF(opt.font).horizontalAdvance(u' '));
        layout.setTextOption(textOption);
        const auto [markBack, markFore] = TfViewer::MarkColours(opt.palette, group);
        QList<QTextLayout::FormatRange> formats;
        for (const auto& [begin, end] : row.Marks) {
            QTextLayout::FormatRange range;
            range.start = begin;
            range.length = end - begin;
            range.format.setBackground(markBack);
            range.format.setForeground(markFore);
            formats.append(range);
        }
        layout.setFormats(formats);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        if (!line.isValid()) return;

        const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
        const bool selected = opt.state & QStyle::State_Selected;
        const QColor pen =
            opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
        painter->save();
        painter->setClipRect(text);
        painter->setPen(pen);
        const qreal y = text.top() + (text.height() - line.height()) / 2;
        line.draw(painter, QPointF(text.left() + 2, y));
        painter->restore();
        FView.Painted(static_cast<int>(std::ceil(line.naturalTextWidth())) + 4);
    }

private:
    TViewerModel& FModel;
    TLinesView& FView;
};

// ---- TfViewer -----------------------------------------------------------------------------------

TfViewer::TfViewer(const AnsiString& path, const AnsiString& text, const TSearchOptions& options,
                   size_t blockSize, int64_t maxListed)
    : TForm(nullptr), FPath(path), FOptions(options),
      FSettings(settingsFor(text, options, blockSize, BatchInterval, maxListed)) {
    SetName("fViewer");
    const AnsiString name(Os::ExtractFileName(path));
    setWindowTitle(QString::fromUtf8("符合的行 - ") + ToQString(name));
    SetPosition(TPosition::poDesktopCenter);
    setFont(CaptionFont({"Verdana", "DejaVu Sans"}, 12));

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

    FModel = std::make_unique<TViewerModel>(path, FSettings);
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
    const QFont mono = CaptionFont({"DejaVu Sans Mono", "Monospace"}, 13);
    lvLines->setFont(mono);
    lvLines->setModel(FModel.get());
    lvLines->setItemDelegate(new TLineDelegate(*FModel, *view));
    // Rows of one fixed height: the table never measures them.
    lvLines->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    lvLines->verticalHeader()->setDefaultSectionSize(QFontMetrics(mono).height() + 4);
    lvLines->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    lvLines->horizontalHeader()->resizeSection(0, QFontMetrics(mono).horizontalAdvance("00000000") +
                                                      12);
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
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    QObject::connect(escape, &QShortcut::activated, this, [this] { Close(); });
    // A closed viewer is done with: its search stops, its settings are saved, and it goes.
    OnClose = [this](TCloseAction&) {
        StopWorker();
        SaveSettings();
        deleteLater();
    };

    UpdateHeader();
    FWorker = std::thread([this] { Scan(); });
}

QColor TfViewer::DimmedText(const QPalette& palette, QPalette::ColorGroup group) {
    return Colours::Dimmed(palette.color(group, QPalette::Text),
                           palette.color(group, QPalette::Base));
}

std::pair<QColor, QColor> TfViewer::MarkColours(const QPalette& palette,
                                                QPalette::ColorGroup group) {
    const QColor base = palette.color(group, QPalette::Base);
    const QColor text = palette.color(group, QPalette::Text);
    const QColor amber(0xFF, 0xD8, 0x4D);
    const QColor back = Colours::Luminance(base) > 0.5 ? amber : Colours::Mixed(base, amber, 0.35);
    for (const QColor& fore : {text, base})
        if (Colours::Contrast(fore, back) >= Colours::ReadableContrast) return {back, fore};
    const QColor black(Qt::black), white(Qt::white);
    return {back, Colours::Contrast(black, back) >= Colours::Contrast(white, back) ? black : white};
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
        TMatchingLinesScan scan(FSettings);
        scan.OnEncoding = [this](TTextEncoding encoding) {
            QMetaObject::invokeMethod(
                this, [this, encoding] { EncodingFound(encoding); }, Qt::QueuedConnection);
        };
        scan.Run(FPath, FStop, [this](std::vector<TShownLine>&& lines, int64_t matches) {
            auto batch = std::make_shared<std::vector<TShownLine>>(std::move(lines));
            QMetaObject::invokeMethod(
                this, [this, batch, matches] { Receive(std::move(*batch), matches); },
                Qt::QueuedConnection);
        });
        stopped = scan.Stopped();
    } catch (const Exception& e) {
        error = e.Message();
    } catch (const std::bad_alloc&) {
        error = AnsiString(Messages::OutOfMemory);
    } catch (const std::exception& e) {
        error = e.what();
    }
    QMetaObject::invokeMethod(
        this, [this, stopped, error] { Finished(stopped, error); }, Qt::QueuedConnection);
}

void TfViewer::EncodingFound(TTextEncoding encoding) {
    if (FFailed) return;
    FModel->SetEncoding(encoding);
    FEncodingName = EncodingName(encoding, FModel->CodePage());
    UpdateHeader();
}

void TfViewer::Receive(std::vector<TShownLine>&& lines, int64_t matches) {
    if (FFailed) return;
    try {
        FModel->Append(lines);
    } catch (const Exception& e) {
        return Fail(e.Message());
    } catch (const std::bad_alloc&) {
        return Fail(AnsiString(Messages::OutOfMemory));
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    FMatchCount = matches;
    UpdateHeader();
}

void TfViewer::Fail(const AnsiString& error) {
    FFailed = true;
    FStop = true;
    FError = error;
    bStop->setEnabled(false);
    UpdateHeader();
}

void TfViewer::Finished(bool stopped, const AnsiString& error) {
    FScanning = false;
    bStop->setEnabled(false);
    if (FFailed) return UpdateHeader();
    FStopped = stopped;
    FError = error;
    UpdateHeader();
}

QString TfViewer::HeaderText() const {
    if (!FError.empty()) return ToQString(FError);
    QString count = QString::number(FMatchCount) + QString::fromUtf8(" 行含有「") +
                    ToQString(FSettings.Needle) + QString::fromUtf8("」");
    if (FMatchCount > FModel->Lines.MatchCount())
        count += QString::fromUtf8("（只列出前 %1 行）").arg(FModel->Lines.MatchCount());
    if (!FEncodingName.empty())
        count += QString::fromUtf8("（") + QString::fromStdString(FEncodingName) +
                 QString::fromUtf8("）");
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
    if (const std::optional<TShownLine> line = FModel->Lines.Row(static_cast<size_t>(row)))
        ShellOpenInEditorAt(FPath, line->Number);
}

void TfViewer::ContextChanged(int lines) {
    // Keep the line in view that was current, when it is still listed.
    const QModelIndex current = lvLines->currentIndex();
    const std::optional<TShownLine> was =
        current.isValid() ? FModel->Lines.Row(current.row()) : std::nullopt;
    const int64_t number = was ? was->Number : 0;
    FModel->SetContext(lines);
    if (!number) return;
    const std::optional<size_t> row = FModel->Lines.RowOfLine(number);
    if (!row) return;
    const QModelIndex index = FModel->index(static_cast<int>(*row), 0);
    lvLines->setCurrentIndex(index);
    lvLines->scrollTo(index, QAbstractItemView::PositionAtCenter);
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

std::optional<int64_t> FirstMatchingLine(const AnsiString& path, const AnsiString& text,
                                         const TSearchOptions& options) {
    TMatchingLinesScan scan(settingsFor(text, options, TMatchingLinesSettings::DefaultBlockSize,
                                        std::chrono::milliseconds(0), 1));
    std::atomic<bool> stop{false};
    std::optional<int64_t> first;
    scan.Run(path, stop, [&](std::vector<TShownLine>&& lines, int64_t) {
        for (const TShownLine& line : lines)
            if (line.Distance == 0 && !first) first = line.Number;
        // Found: the rest of the file is not read.
        if (first) stop = true;
    });
    return first;
}
