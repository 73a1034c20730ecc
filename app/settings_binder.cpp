/*
 * Implements the binding machinery. TChoice wraps an exclusive button group as one int, and the
 * conv factories give pairs of Show and Take functions. Each Bind overload builds a TBinding: its
 * Load writes a converted field into a control with that control's signals blocked, and its Store
 * reads the control back through Take. TSettingsBinder keeps the rows in the order added, connects
 * each row's notifier to Edited, and runs every Load or Store in that order.
 */
#include "app/settings_binder.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <cmath>

TChoice::TChoice(QObject* parent) : QObject(parent), m_group(new QButtonGroup(this))
{
    m_group->setExclusive(true);
    // idToggled fires for the button turned off as well as for the one turned on; passing on only
    // the checked one gives one Changed per switch.
    connect(m_group, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            emit Changed();
    });
}

void TChoice::Add(QAbstractButton* button, int value) { m_group->addButton(button, value); }

// -1 when no button is checked; a Take then receives that -1 unchanged.
int TChoice::Value() const { return m_group->checkedId(); }

void TChoice::SetValue(int value)
{
    // Blocked so a programmatic change never raises Changed; a value with no matching button
    // leaves the current selection untouched.
    QSignalBlocker block(m_group);
    if (auto* b = m_group->button(value))
        b->setChecked(true);
}

namespace conv {

TConverter<bool, bool> Checked()
{
    return {[](const bool& v) { return v; }, [](const bool& v) { return v; }};
}

TConverter<bool, bool> Inverted()
{
    return {[](const bool& v) { return !v; }, [](const bool& v) { return !v; }};
}

TConverter<int, int> Value()
{
    return {[](const int& v) { return v; }, [](const int& v) { return v; }};
}

TConverter<int, int> Offset(int offset)
{
    // Show adds and Take subtracts: with Offset(-1), a stored 3 shows as index 2, and index 2
    // stores 3 again.
    return {[offset](const int& v) { return v + offset; }, [offset](const int& v) { return v - offset; }};
}

TConverter<double, int> HalfSteps()
{
    // int() truncates toward zero, so 3.5 shows as 7 and 3.74 also as 7; Take turns 7 back into
    // 3.5.
    return {[](const double& v) { return int(v * 2); }, [](const int& v) { return v / 2.0; }};
}

TConverter<double, int> Percent()
{
    // Rounds rather than truncates, so a factor such as 0.29, whose product with 100 falls just
    // under 29 in binary, still shows as 29.
    return {[](const double& v) { return int(std::lround(v * 100)); }, [](const int& v) { return v / 100.0; }};
}

TConverter<QString, QString> Text()
{
    // Only the stored direction trims; a loaded value is shown exactly as stored.
    return {[](const QString& v) { return v; }, [](const QString& v) { return v.trimmed(); }};
}

TConverter<QString, QString> Path()
{
    return {[](const QString& v) { return v; }, [](const QString& v) { return StorePath(v); }};
}

TConverter<THideTiming, int> HideTiming()
{
    return {[](const THideTiming& v) { return int(v); }, [](const int& v) { return THideTiming(v); }};
}

} // namespace conv

namespace {

// Spin boxes and sliders give their value and combo boxes their current index; any other widget
// reads as 0.
int IntOf(QWidget* w)
{
    if (auto* s = qobject_cast<QSpinBox*>(w))
        return s->value();
    if (auto* s = qobject_cast<QAbstractSlider*>(w))
        return s->value();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentIndex();
    return 0;
}

void SetIntOf(QWidget* w, int v)
{
    // Blocked for every kind, so loading a value never looks like an edit; widgets of other kinds
    // are left unchanged.
    QSignalBlocker block(w);
    if (auto* s = qobject_cast<QSpinBox*>(w))
        s->setValue(v);
    else if (auto* s = qobject_cast<QAbstractSlider*>(w))
        s->setValue(v);
    else if (auto* c = qobject_cast<QComboBox*>(w))
        c->setCurrentIndex(v);
}

template <class T, class V, class Get, class Set>
TBinding Make(QWidget* control, QObject* notifier, TFieldRef<T> field, TConverter<T, V> c, Get get, Set set)
{
    TBinding b;
    b.Control = control;
    b.Notifier = notifier;
    // TFieldRef needs a non-const settings object; Load only reads through it.
    b.Load = [=](const TSeismoraSettings& s) { set(c.Show(field(const_cast<TSeismoraSettings&>(s)))); };
    b.Store = [=](TSeismoraSettings& s) { field(s) = c.Take(get()); };
    return b;
}

} // namespace

TBinding Bind(QAbstractButton* control, TFieldRef<bool> field, TConverter<bool, bool> c)
{
    return Make<bool, bool>(control, control, std::move(field), std::move(c), [control] { return control->isChecked(); },
                            [control](bool v) {
                                QSignalBlocker block(control);
                                control->setChecked(v);
                            });
}

TBinding Bind(QWidget* control, TFieldRef<int> field, TConverter<int, int> c)
{
    return Make<int, int>(control, control, std::move(field), std::move(c), [control] { return IntOf(control); },
                          [control](int v) { SetIntOf(control, v); });
}

TBinding Bind(QWidget* control, TFieldRef<double> field, TConverter<double, int> c)
{
    return Make<double, int>(control, control, std::move(field), std::move(c), [control] { return IntOf(control); },
                             [control](int v) { SetIntOf(control, v); });
}

TBinding Bind(TChoice* choice, TFieldRef<int> field, TConverter<int, int> c)
{
    // A TChoice is not a widget, so Control stays null and only Notifier is set.
    return Make<int, int>(nullptr, choice, std::move(field), std::move(c), [choice] { return choice->Value(); },
                          [choice](int v) { choice->SetValue(v); });
}

TBinding Bind(TChoice* choice, TFieldRef<THideTiming> field, TConverter<THideTiming, int> c)
{
    return Make<THideTiming, int>(nullptr, choice, std::move(field), std::move(c), [choice] { return choice->Value(); },
                                  [choice](int v) { choice->SetValue(v); });
}

TBinding Bind(QWidget* control, TFieldRef<QString> field, TConverter<QString, QString> c)
{
    // A control that is not a line edit ignores loads and reads as an empty string, which Store
    // then writes into the field.
    auto* edit = qobject_cast<QLineEdit*>(control);
    return Make<QString, QString>(control, control, std::move(field), std::move(c),
                                  [edit] { return edit ? edit->text() : QString(); },
                                  [edit](const QString& v) {
                                      if (!edit)
                                          return;
                                      QSignalBlocker block(edit);
                                      edit->setText(v);
                                  });
}

void TSettingsBinder::Add(TBinding binding)
{
    QObject* n = binding.Notifier;
    auto edited = [this] {
        if (!m_loading)
            emit Edited();
    };
    // Only the first matching kind is connected. A null or unlisted notifier gets no connection,
    // so its row never raises Edited.
    if (auto* choice = qobject_cast<TChoice*>(n))
        connect(choice, &TChoice::Changed, this, edited);
    else if (auto* b = qobject_cast<QAbstractButton*>(n))
        connect(b, &QAbstractButton::toggled, this, edited);
    else if (auto* s = qobject_cast<QSpinBox*>(n))
        connect(s, &QSpinBox::valueChanged, this, edited);
    else if (auto* s = qobject_cast<QAbstractSlider*>(n))
        connect(s, &QAbstractSlider::valueChanged, this, edited);
    else if (auto* c = qobject_cast<QComboBox*>(n))
        connect(c, &QComboBox::currentIndexChanged, this, edited);
    else if (auto* e = qobject_cast<QLineEdit*>(n))
        connect(e, &QLineEdit::textChanged, this, edited);
    m_rows.push_back(std::move(binding));
}

void TSettingsBinder::Add(std::vector<TBinding> bindings)
{
    for (auto& b : bindings)
        Add(std::move(b));
}

void TSettingsBinder::Load(const TSeismoraSettings& settings)
{
    // The flag drops Edited for signals that a row's Load does not block itself, such as the
    // signals of hand-made rows.
    m_loading = true;
    for (const auto& row : m_rows)
        row.Load(settings);
    m_loading = false;
}

void TSettingsBinder::Store(TSeismoraSettings& settings) const
{
    for (const auto& row : m_rows)
        row.Store(settings);
}
