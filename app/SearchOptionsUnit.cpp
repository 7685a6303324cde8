#include "app/SearchOptionsUnit.h"

#include "platform/gui/Controls.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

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

// Removes a stored value, writing nothing when there is none.
void eraseIfStored(TIni& ini, const AnsiString& key) {
    if (!ini.Get(key, AnsiString()).empty()) ini.Erase(key);
}

} // namespace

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
    return o;
}

void WriteSearchOptions(TIni& ini, const TSearchOptions& options) {
    const TSearchOptions defaults;
    for (const TOptionIdent& i : Idents) {
        const AnsiString key = Section + AnsiString(i.Ident);
        if (options.*i.Field != defaults.*i.Field)
            ini.Put(key, options.*i.Field);
        else
            eraseIfStored(ini, key);
    }
    const AnsiString key = Section + AnsiString(ExcludeIdent);
    if (options.ExcludeFolders.empty())
        eraseIfStored(ini, key);
    else
        ini.Put(key, JoinPatterns(options.ExcludeFolders));
}

TSearchOptions ReadListSearchOptions(TIni& ini) {
    TSearchOptions o;
    std::istringstream words(ini.Get(ListKey, AnsiString()));
    for (std::string word; words >> word;)
        for (const TOptionIdent& i : Idents)
            if (word == i.Ident) o.*i.Field = !(TSearchOptions{}.*i.Field);
    return o;
}

void WriteListSearchOptions(TIni& ini, const TSearchOptions& options) {
    AnsiString words;
    const TSearchOptions defaults;
    for (const TOptionIdent& i : Idents)
        if (options.*i.Field != defaults.*i.Field)
            words += (words.empty() ? "" : " ") + AnsiString(i.Ident);
    if (words.empty())
        eraseIfStored(ini, ListKey);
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
}

QVBoxLayout* TfSearchOptions::AddGroup(const QString& title) {
    auto* group = new QGroupBox(title, this);
    auto* layout = new QVBoxLayout(group);
    FGroups->addWidget(group);
    return layout;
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
    return o;
}
