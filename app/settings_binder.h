#pragma once
// Binds settings-page controls to fields of TSeismoraSettings. A page declares one table of
// rows {control, field, converter}; the binder moves every value into its control (with the
// controls' signals blocked, so loading never counts as an edit), reads the controls back
// into a settings object, and tells when the user changed a control.
//
// Control kinds: check boxes and radio buttons (bool), spin boxes, sliders, combo boxes
// (current index) and TChoice groups (int), line edits (text). Converters map a field's type
// to the control's value and back; the value rules themselves stay in app/settings.cpp.

#include "settings/settings.h"

#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QWidget;

// A group of radio buttons that holds one int: the id of the checked button.
class TChoice : public QObject {
    Q_OBJECT
public:
    explicit TChoice(QObject* parent = nullptr);
    void Add(QAbstractButton* button, int value);
    int Value() const;
    void SetValue(int value);
    QButtonGroup* Group() const { return m_group; }

signals:
    void Changed();

private:
    QButtonGroup* m_group;
};

// Where a field lives in the settings: its section and member (or array element).
template <class T>
using TFieldRef = std::function<T&(TSeismoraSettings&)>;

template <class Sec, class T>
TFieldRef<T> Field(Sec TSeismoraSettings::*section, T Sec::*member)
{
    return [=](TSeismoraSettings& s) -> T& { return s.*section.*member; };
}

template <class Sec, class T, std::size_t N>
TFieldRef<T> Field(Sec TSeismoraSettings::*section, std::array<T, N> Sec::*member, std::size_t index)
{
    return [=](TSeismoraSettings& s) -> T& { return (s.*section.*member)[index]; };
}

// Field value <-> control value.
template <class T, class V>
struct TConverter {
    std::function<V(const T&)> Show;
    std::function<T(const V&)> Take;
};

namespace conv {
TConverter<bool, bool> Checked();
TConverter<bool, bool> Inverted(); // the control shows the opposite of the stored flag
TConverter<int, int> Value();
TConverter<int, int> Offset(int offset); // control = field + offset (lists shown from 0)
TConverter<double, int> HalfSteps(); // 3.5 <-> 7
TConverter<double, int> Percent(); // 1.1 <-> 110
TConverter<QString, QString> Text(); // trimmed
TConverter<QString, QString> Path(); // shown and kept as stored, "$(EXEPATH)" for the program folder
TConverter<THideTiming, int> HideTiming();
} // namespace conv

struct TBinding {
    QWidget* Control = nullptr;
    QObject* Notifier = nullptr; // the control or its TChoice
    std::function<void(const TSeismoraSettings&)> Load;
    std::function<void(TSeismoraSettings&)> Store;
};

TBinding Bind(QAbstractButton* control, TFieldRef<bool> field, TConverter<bool, bool> c = conv::Checked());
// Spin boxes, sliders and combo boxes (index).
TBinding Bind(QWidget* control, TFieldRef<int> field, TConverter<int, int> c = conv::Value());
TBinding Bind(QWidget* control, TFieldRef<double> field, TConverter<double, int> c);
TBinding Bind(TChoice* choice, TFieldRef<int> field, TConverter<int, int> c = conv::Value());
TBinding Bind(TChoice* choice, TFieldRef<THideTiming> field, TConverter<THideTiming, int> c = conv::HideTiming());
// Line edits.
TBinding Bind(QWidget* control, TFieldRef<QString> field, TConverter<QString, QString> c = conv::Text());

// The rows of one page, with the edit notification.
class TSettingsBinder : public QObject {
    Q_OBJECT
public:
    explicit TSettingsBinder(QObject* parent = nullptr) : QObject(parent) {}
    void Add(TBinding binding);
    void Add(std::vector<TBinding> bindings);

    void Load(const TSeismoraSettings& settings); // no Edited while loading
    void Store(TSeismoraSettings& settings) const;
    bool Loading() const { return m_loading; }
    const std::vector<TBinding>& Rows() const { return m_rows; }

signals:
    void Edited();

private:
    std::vector<TBinding> m_rows;
    bool m_loading = false;
};
