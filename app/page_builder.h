#pragma once
// Small helpers that lay out the controls of a settings page: one column of rows, groups
// inside it, and the number fields the pages need (half steps shown "%1.1f", two hex digits).

#include <QSpinBox>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QWidget;
class TChoice;

// Holds twice a value (0..2 x max) and shows the value with one decimal: 7 -> "3.5".
class THalfStepSpin : public QSpinBox {
public:
    THalfStepSpin(int maxSteps, QWidget* parent = nullptr);

protected:
    QString textFromValue(int value) const override;
    int valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& pos) const override;
};

// 0..255 shown as two hex digits.
class THexSpin : public QSpinBox {
public:
    explicit THexSpin(QWidget* parent = nullptr);

protected:
    QString textFromValue(int value) const override;
    int valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& pos) const override;
};

// Tool tip of the action buttons whose feature is not in this build yet.
QString NotYetBuiltTip();
// Disables the button and says why.
QPushButton* NotYetBuilt(QPushButton* button);

class TFormBuilder {
public:
    explicit TFormBuilder(QWidget* container);

    QWidget* Container() const { return m_container; }
    QFormLayout* Layout() const { return m_form; }

    QCheckBox* Check(const QString& caption);
    QSpinBox* Spin(const QString& label, int lo, int hi, int step = 1, const QString& suffix = QString());
    THalfStepSpin* HalfStep(const QString& label, int maxSteps);
    QLineEdit* Edit(const QString& label);
    QComboBox* Combo(const QString& label, const QStringList& items);
    QSlider* Slider(const QString& label, int lo, int hi, int step);
    // Radio buttons, each with its value, in one row (or one under the other).
    TChoice* Radios(const QString& label, const QList<std::pair<QString, int>>& options, bool vertical = false);
    QPushButton* Button(const QString& caption);
    // Buttons side by side in one row.
    QList<QPushButton*> Buttons(const QStringList& captions);
    QLabel* Note(const QString& text);
    // A titled group below the current rows; rows are then added to it through the result.
    TFormBuilder Group(const QString& title);
    void Row(const QString& label, QWidget* field);
    void Row(QWidget* field);

private:
    QWidget* m_container;
    QFormLayout* m_form;
};
