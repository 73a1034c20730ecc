/*
 * Builds settings pages row by row. TFormBuilder owns one QFormLayout on its container, and each
 * helper makes a control parented to that container, adds it as a row and returns it for the
 * caller to bind. Group nests a new builder on a group box, so later rows go into the box.
 * THalfStepSpin and THexSpin change only how a QSpinBox value is shown, parsed and validated.
 */
#include "app/page_builder.h"

#include "app/settings_binder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

THalfStepSpin::THalfStepSpin(int maxSteps, QWidget* parent) : QSpinBox(parent) { setRange(0, maxSteps); }

QString THalfStepSpin::textFromValue(int value) const { return QString::number(value / 2.0, 'f', 1); }

int THalfStepSpin::valueFromText(const QString& text) const
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // The text is read as the shown value and doubled, truncated toward zero: "3.7" gives 7, which
    // is shown again as "3.5". Text that does not parse keeps the current value.
    return ok ? int(v * 2) : value();
}

QValidator::State THalfStepSpin::validate(QString& text, int&) const
{
    // Empty or out-of-range text is only Intermediate, so editing can go on; text that is not a
    // number is refused outright. With maxSteps 10, "6" gives 12 and stays Intermediate.
    if (text.trimmed().isEmpty())
        return QValidator::Intermediate;
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok)
        return QValidator::Invalid;
    return v * 2 >= minimum() && v * 2 <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
}

THexSpin::THexSpin(QWidget* parent) : QSpinBox(parent)
{
    setRange(0, 255);
    // A step of 16 moves the high hex digit by one.
    setSingleStep(16);
}

// Pads to two uppercase hex digits: 10 gives "0A".
QString THexSpin::textFromValue(int value) const { return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper(); }

int THexSpin::valueFromText(const QString& text) const
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 16);
    return ok ? v : value();
}

QValidator::State THexSpin::validate(QString& text, int&) const
{
    if (text.trimmed().isEmpty())
        return QValidator::Intermediate;
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 16);
    // Unlike the half-step field, any text that is not at most two hex digits within 0..255 is
    // refused outright, so a third digit cannot be typed.
    return ok && v >= 0 && v <= 255 && text.trimmed().size() <= 2 ? QValidator::Acceptable : QValidator::Invalid;
}

QString NotYetBuiltTip() { return QStringLiteral("この機能はまだ組み込まれていません"); }

QPushButton* NotYetBuilt(QPushButton* button)
{
    button->setEnabled(false);
    button->setToolTip(NotYetBuiltTip());
    return button;
}

TFormBuilder::TFormBuilder(QWidget* container) : m_container(container), m_form(new QFormLayout(container))
{
    m_form->setContentsMargins(6, 6, 6, 6);
    m_form->setVerticalSpacing(4);
    // Fields keep their size hint instead of stretching across the page.
    m_form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
}

void TFormBuilder::Row(const QString& label, QWidget* field) { m_form->addRow(label, field); }

void TFormBuilder::Row(QWidget* field) { m_form->addRow(field); }

QCheckBox* TFormBuilder::Check(const QString& caption)
{
    auto* c = new QCheckBox(caption, m_container);
    Row(c);
    return c;
}

QSpinBox* TFormBuilder::Spin(const QString& label, int lo, int hi, int step, const QString& suffix)
{
    auto* s = new QSpinBox(m_container);
    s->setRange(lo, hi);
    s->setSingleStep(step);
    s->setSuffix(suffix);
    Row(label, s);
    return s;
}

THalfStepSpin* TFormBuilder::HalfStep(const QString& label, int maxSteps)
{
    auto* s = new THalfStepSpin(maxSteps, m_container);
    Row(label, s);
    return s;
}

QLineEdit* TFormBuilder::Edit(const QString& label)
{
    auto* e = new QLineEdit(m_container);
    e->setMinimumWidth(200);
    Row(label, e);
    return e;
}

QComboBox* TFormBuilder::Combo(const QString& label, const QStringList& items)
{
    auto* c = new QComboBox(m_container);
    c->addItems(items);
    Row(label, c);
    return c;
}

QSlider* TFormBuilder::Slider(const QString& label, int lo, int hi, int step)
{
    auto* s = new QSlider(Qt::Horizontal, m_container);
    s->setRange(lo, hi);
    s->setSingleStep(step);
    s->setPageStep(step);
    // Ticks fall every fourth step: step 5 gives a tick every 20.
    s->setTickInterval(step * 4);
    s->setTickPosition(QSlider::TicksBelow);
    s->setMinimumWidth(200);
    Row(label, s);
    return s;
}

TChoice* TFormBuilder::Radios(const QString& label, const QList<std::pair<QString, int>>& options, bool vertical)
{
    auto* box = new QWidget(m_container);
    // Both box layouts derive from QBoxLayout, so the rest of the method works for either
    // direction.
    QBoxLayout* lay = vertical ? static_cast<QBoxLayout*>(new QVBoxLayout(box)) : new QHBoxLayout(box);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* choice = new TChoice(box);
    for (const auto& [caption, value] : options) {
        auto* r = new QRadioButton(caption, box);
        lay->addWidget(r);
        // Each button is registered with its value in the choice, in the order given.
        choice->Add(r, value);
    }
    // Only a horizontal row gets the stretch, which keeps its buttons packed to the left.
    if (!vertical)
        lay->addStretch();
    // An empty label makes the row span both columns.
    if (label.isEmpty())
        Row(box);
    else
        Row(label, box);
    return choice;
}

// A one-item Buttons row; front() is valid because exactly one caption is passed.
QPushButton* TFormBuilder::Button(const QString& caption) { return Buttons({caption}).front(); }

QList<QPushButton*> TFormBuilder::Buttons(const QStringList& captions)
{
    auto* box = new QWidget(m_container);
    auto* lay = new QHBoxLayout(box);
    lay->setContentsMargins(0, 0, 0, 0);
    QList<QPushButton*> result;
    for (const auto& caption : captions) {
        auto* b = new QPushButton(caption, box);
        lay->addWidget(b);
        result.push_back(b);
    }
    lay->addStretch();
    Row(box);
    return result;
}

QLabel* TFormBuilder::Note(const QString& text)
{
    auto* l = new QLabel(text, m_container);
    l->setWordWrap(true);
    Row(l);
    return l;
}

TFormBuilder TFormBuilder::Group(const QString& title)
{
    auto* g = new QGroupBox(title, m_container);
    // The group box takes a full-width row here, and the returned builder puts its own form layout
    // on the box, so its rows appear inside the group.
    Row(g);
    return TFormBuilder(g);
}
