#pragma once
// A main window on temporary folders: data folder, the client's application-data folder (no
// client installed), the configuration folder (autostart entries); the program folder is the
// build's, for the shipped data.

#include "app/main_form.h"
#include "app/window_table.h"
#include "core/globals.h"
#include "test_support.h"
#include "warning/client_paths.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTemporaryDir>
#include <algorithm>
#include <initializer_list>
#include <memory>

namespace apptest {

class TMainFormFixture {
public:
    explicit TMainFormFixture(TMainFormOptions options = Quiet())
    {
        SetProgramFolder(testsupport::BinDir());
        SetClientAppDataRoot(m_client.path());
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        SetClosing(false);
        m_options = options;
    }
    ~TMainFormFixture()
    {
        if (Form)
            Form->SetWindows(nullptr);
        Windows.reset();
        Form.reset();
        SetClosing(false);
        qunsetenv("XDG_CONFIG_HOME");
    }

    static TMainFormOptions Quiet()
    {
        TMainFormOptions o;
        o.WatchPower = false;
        o.UseKeychain = false;
        o.UseSound = false;
        return o;
    }

    // Writes a settings file before the window reads it.
    void WriteSettings(const QByteArray& text)
    {
        QFile f(Data.File(QStringLiteral("Seismora.ini")));
        f.open(QIODevice::WriteOnly);
        f.write(text);
    }

    TSeismoraMainForm& Create()
    {
        Form = std::make_unique<TSeismoraMainForm>(m_options);
        return *Form;
    }

    // Creates only the windows named, in the program's creation order, and hands them to the
    // form (after Create); they go before the form does.
    TAppWindows& CreateWindows(std::initializer_list<TWindowId> ids)
    {
        std::vector<TWindowEntry> order;
        for (const TWindowEntry& e : WindowCreationOrder())
            if (std::find(ids.begin(), ids.end(), e.Id) != ids.end())
                order.push_back(e);
        Windows = std::make_unique<TAppWindows>();
        TWindowContext context{Form->Settings(), *Form};
        Windows->CreateAll(context, order);
        Form->SetWindows(Windows.get());
        return *Windows;
    }

    QString ConfigFolder() const { return m_config.path(); }

    testsupport::ScopedDataFolder Data;
    std::unique_ptr<TSeismoraMainForm> Form;
    std::unique_ptr<TAppWindows> Windows;

private:
    QTemporaryDir m_client;
    QTemporaryDir m_config;
    TMainFormOptions m_options;
};

// A button (check box, radio button, push button) of a page by its caption.
template <class T = QAbstractButton>
T* ButtonByText(QWidget* root, const QString& text)
{
    for (T* b : root->findChildren<T*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// The field of a labelled row by its label.
inline QWidget* FieldByLabel(QWidget* root, const QString& label)
{
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->text() == label && l->buddy())
            return l->buddy();
    return nullptr;
}

} // namespace apptest
