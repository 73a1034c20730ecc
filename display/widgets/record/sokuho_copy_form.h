#pragma once
// TSokuhoCopyForm: the report copy page ("速報コピー"), a thin view over TSokuhoCopy. The user
// chooses the title and report items, the separator and the options; each finished copy is
// listed under its ID and, with "終報時にコピーする", put on the clipboard. The display
// feeds the engine as one of its event observers (Engine()).

#include "warning/sokuho_copy.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class TSeismoraSettings;

class TSokuhoCopyForm : public QWidget {
public:
    explicit TSokuhoCopyForm(const TSeismoraSettings& settings, QWidget* parent = nullptr);
    ~TSokuhoCopyForm() override;
    // Called when the form goes (the display stops feeding the engine).
    std::function<void()> Detach;
    void WriteIni(TSeismoraSettings& settings) const;

    TSokuhoCopy& Engine() { return m_copy; }
    // "コピー": the selected finished copy onto the clipboard.
    void Button9Click();

    // The controls, for tests.
    QCheckBox *Enabled, *CopyOnLast, *AddTitle, *AddSpace, *AddComma;
    QComboBox *Delimiter, *IDs;
    QLineEdit* CustomDelimiter;
    QListWidget *TitleAvailable, *TitleChosen, *HoAvailable, *HoChosen;
    QPlainTextEdit* Text;

private:
    QWidget* ItemPage(QListWidget*& available, QListWidget*& chosen, const QStringList& items, const QString& stored);
    void FormatChanged();
    void CopyFinished(const TCopyRec& copy);
    TSokuhoCopy m_copy;
};
