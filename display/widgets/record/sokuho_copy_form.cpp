/*
 * Settings page that lets the user choose how report copies are built and copied, as a view over a
 * TSokuhoCopy engine. The constructor fills the controls from the stored settings, and every
 * change to the format controls sends a freshly built format to the engine through FormatChanged.
 * The engine's Finished callback adds each finished copy to the ID combo box, whose current entry
 * selects the text shown. WriteIni stores the same controls back, with the chosen item lists
 * joined by commas.
 */
#include "display/widgets/record/sokuho_copy_form.h"

#include "core/log.h"
#include "settings/settings.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <exception>

namespace {

// Collects item texts in display order, which is the order they take in the copy format.
QStringList Items(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// The log source carries the button number, for example "TSokuhoCopyForm.Button3Click".
void Log(int button, const std::exception& e)
{
    LogError(QStringLiteral("TSokuhoCopyForm.Button%1Click").arg(button), QString::fromUtf8(e.what()));
}

} // namespace

TSokuhoCopyForm::TSokuhoCopyForm(const TSeismoraSettings& settings, QWidget* parent) : QWidget(parent)
{
    const TSokuhoCopySettings& s = settings.SokuhoCopy;
    Enabled = new QCheckBox(QStringLiteral("速報コピーを準備する"));
    CopyOnLast = new QCheckBox(QStringLiteral("終報時にコピーする"));
    AddTitle = new QCheckBox(QStringLiteral("タイトル行を追加する"));
    AddSpace = new QCheckBox(QStringLiteral("区切り文字の前後にスペースを挿入する"));
    AddComma = new QCheckBox(QStringLiteral("経度と緯度の間にカンマを挿入する"));
    Delimiter = new QComboBox;
    Delimiter->addItems(CopyDelimiters());
    CustomDelimiter = new QLineEdit(s.CustomDelimiter);
    CustomDelimiter->setMaximumWidth(60);
    Enabled->setChecked(s.Enabled);
    CopyOnLast->setChecked(s.CopyOnLast);
    AddTitle->setChecked(s.AddTitle);
    AddSpace->setChecked(s.AddSpace);
    AddComma->setChecked(s.AddComma);
    // A stored delimiter index outside the combo's range falls back to the first entry.
    Delimiter->setCurrentIndex(s.Delimiter >= 0 && s.Delimiter < Delimiter->count() ? s.Delimiter : 0);

    auto* pages = new QTabWidget;
    pages->addTab(ItemPage(TitleAvailable, TitleChosen, CopyTitleItems(), s.TitleLine), QStringLiteral("タイトル行フォーマット"));
    pages->addTab(ItemPage(HoAvailable, HoChosen, CopyHoItems(), s.HoLine), QStringLiteral("各報フォーマット"));
    pages->setCurrentIndex(0);

    IDs = new QComboBox;
    auto* copyButton = new QPushButton(QStringLiteral("コピー"));
    Text = new QPlainTextEdit;
    Text->setReadOnly(true);

    auto* separator = new QHBoxLayout;
    separator->addWidget(new QLabel(QStringLiteral("区切り文字を選択")));
    separator->addWidget(Delimiter);
    separator->addWidget(CustomDelimiter);
    separator->addStretch();
    auto* copies = new QHBoxLayout;
    copies->addWidget(IDs, 1);
    copies->addWidget(copyButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QCheckBox* c : {Enabled, CopyOnLast, AddTitle, AddSpace, AddComma})
        layout->addWidget(c);
    layout->addLayout(separator);
    layout->addWidget(pages);
    layout->addLayout(copies);
    layout->addWidget(Text, 1);

    // CopyOnLast is not connected here; it is only read when a copy finishes.
    for (QCheckBox* c : {Enabled, AddTitle, AddSpace, AddComma})
        connect(c, &QCheckBox::toggled, this, [this] { FormatChanged(); });
    connect(Delimiter, &QComboBox::currentIndexChanged, this, [this] { FormatChanged(); });
    connect(CustomDelimiter, &QLineEdit::textChanged, this, [this] { FormatChanged(); });
    connect(copyButton, &QPushButton::clicked, this, [this] { Button9Click(); });
    // Row i of the combo shows the engine's i-th finished copy; an out-of-range row shows empty
    // text.
    connect(IDs, &QComboBox::currentIndexChanged, this, [this](int i) {
        const auto& list = m_copy.Copies();
        Text->setPlainText(i >= 0 && i < int(list.size()) ? list[size_t(i)].Text() : QString());
    });
    m_copy.Finished = [this](const TCopyRec& copy) { CopyFinished(copy); };
    // Called once after all controls are set so the engine starts with the stored format and
    // enabled state.
    FormatChanged();
}

TSokuhoCopyForm::~TSokuhoCopyForm()
{
    // Detach is optional; with it unset, nothing is told that the form is going.
    if (Detach)
        Detach();
}

QWidget* TSokuhoCopyForm::ItemPage(QListWidget*& available, QListWidget*& chosen, const QStringList& items, const QString& stored)
{
    auto* page = new QWidget;
    available = new QListWidget;
    chosen = new QListWidget;
    available->addItems(items);
    available->setCurrentRow(0);
    // Stored items are a comma-separated list; empty parts are dropped, so "a,,b" gives two items.
    chosen->addItems(stored.split(u',', Qt::SkipEmptyParts));
    QListWidget* from = available;
    QListWidget* to = chosen;
    // The page whose item list is as long as CopyTitleItems is numbered 1 to 4 for add, remove, up
    // and down, and the other page 5 to 8.
    const int base = items.size() == CopyTitleItems().size() ? 1 : 5; // the buttons' numbers in the logs
    auto* add = new QPushButton(QStringLiteral("追加 →"));
    auto* remove = new QPushButton(QStringLiteral("削除 ←"));
    auto* up = new QPushButton(QStringLiteral("上へ ↑"));
    auto* down = new QPushButton(QStringLiteral("下へ ↓"));
    // The same item may be added more than once; each add selects the new last row.
    connect(add, &QPushButton::clicked, this, [this, from, to, base] {
        try {
            if (QListWidgetItem* item = from->currentItem()) {
                to->addItem(item->text());
                to->setCurrentRow(to->count() - 1);
                FormatChanged();
            }
        } catch (const std::exception& e) {
            Log(base, e);
        }
    });
    connect(remove, &QPushButton::clicked, this, [this, to, base] {
        try {
            const int row = to->currentRow();
            if (row >= 0) {
                delete to->takeItem(row);
                // After a removal, the first remaining row becomes current, or none if the list is
                // empty.
                to->setCurrentRow(to->count() > 0 ? 0 : -1);
                FormatChanged();
            }
        } catch (const std::exception& e) {
            Log(base + 1, e);
        }
    });
    // Moves the current chosen item one step; for example with four items, row 2 moved down
    // becomes row 3, while a move that would pass either end does nothing.
    const auto move = [this, to](int step, int number) {
        try {
            const int row = to->currentRow();
            const int other = row + step;
            if (row < 0 || other < 0 || other >= to->count())
                return;
            QListWidgetItem* item = to->takeItem(row);
            to->insertItem(other, item);
            to->setCurrentRow(other);
            FormatChanged();
        } catch (const std::exception& e) {
            Log(number, e);
        }
    };
    connect(up, &QPushButton::clicked, this, [move, base] { move(-1, base + 2); });
    connect(down, &QPushButton::clicked, this, [move, base] { move(+1, base + 3); });
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {add, remove, up, down})
        buttons->addWidget(b);
    buttons->addStretch();
    auto* grid = new QGridLayout(page);
    grid->addWidget(new QLabel(QStringLiteral("選択可能な項目")), 0, 0);
    grid->addWidget(available, 1, 0);
    grid->addLayout(buttons, 1, 1);
    grid->addWidget(chosen, 1, 2);
    return page;
}

// Rebuilds the whole format from the controls on every change rather than patching one field.
void TSokuhoCopyForm::FormatChanged()
{
    TSokuhoCopyFormat f;
    f.TitleItems = Items(TitleChosen);
    f.HoItems = Items(HoChosen);
    f.Delimiter = Delimiter->currentIndex();
    f.CustomDelimiter = CustomDelimiter->text();
    f.AddTitle = AddTitle->isChecked();
    f.AddSpace = AddSpace->isChecked();
    f.AddComma = AddComma->isChecked();
    m_copy.SetFormat(f);
    m_copy.SetEnabled(Enabled->isChecked());
}

void TSokuhoCopyForm::CopyFinished(const TCopyRec& copy)
{
    // The new ID becomes current, which through the combo's signal also shows its text.
    IDs->addItem(copy.ID);
    IDs->setCurrentIndex(IDs->count() - 1);
    if (CopyOnLast->isChecked())
        QGuiApplication::clipboard()->setText(copy.Text());
}

// Copies the text of the copy selected in the ID combo; with nothing selected the clipboard is
// left alone.
void TSokuhoCopyForm::Button9Click()
{
    try {
        const int i = IDs->currentIndex();
        if (i >= 0 && i < int(m_copy.Copies().size()))
            QGuiApplication::clipboard()->setText(m_copy.Copies()[size_t(i)].Text());
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSokuhoCopyForm.Button9Click"), QString::fromUtf8(e.what()));
    }
}

void TSokuhoCopyForm::WriteIni(TSeismoraSettings& settings) const
{
    TSokuhoCopySettings& s = settings.SokuhoCopy;
    s.Enabled = Enabled->isChecked();
    s.CopyOnLast = CopyOnLast->isChecked();
    s.Delimiter = Delimiter->currentIndex();
    s.CustomDelimiter = CustomDelimiter->text();
    s.AddTitle = AddTitle->isChecked();
    s.AddSpace = AddSpace->isChecked();
    s.AddComma = AddComma->isChecked();
    s.TitleLine = Items(TitleChosen).join(u',');
    s.HoLine = Items(HoChosen).join(u',');
}
