/*
 * Builds two settings pages: the place page wraps a TPlaceEditor in a hand-made binding row whose
 * Load passes both the stored place and UserPlace(), and whose editor changes count as edits only
 * while the page is not loading; the notification page binds its single check box to
 * Notification.Enabled.
 */
#include "app/place_page.h"

#include "app/page_builder.h"
#include "app/place_editor.h"

#include <QCheckBox>
#include <QFormLayout>

TPlacePage::TPlacePage(QWidget* parent) : TSettingsPage(parent), m_editor(new TPlaceEditor(this))
{
    auto& f = Form();
    f.Note(QStringLiteral("到達時間と予想震度を計算する場所です。"));
    f.Row(m_editor);
    TBinding row;
    row.Control = m_editor;
    row.Load = [this](const TSeismoraSettings& s) { m_editor->Load(s.Place, UserPlace()); };
    row.Store = [this](TSeismoraSettings& s) { m_editor->Store(s.Place); };
    Bind({row});
    connect(m_editor, &TPlaceEditor::Changed, this, [this] {
        if (!Loading())
            emit Edited();
    });
}

TNotificationPage::TNotificationPage(QWidget* parent) : TSettingsPage(parent)
{
    auto& f = Form();
    auto* enabled = f.Check(QStringLiteral("地震をデスクトップ通知で知らせる"));
    f.Note(QStringLiteral("地震ごとに一つの通知を表示し、続報で書き換えます。強震モニタ監視の地震検出も、検出ごとに一つの通知で知らせます。"
                           "通知をクリックするとメイン画面を開きます。"));
    Bind({::Bind(enabled, Field(&TSeismoraSettings::Notification, &TNotificationSettings::Enabled))});
}
