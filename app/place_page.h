#pragma once
// The pages of the user's own desktop: "現在地" (the user's place, chosen later like in the
// first-start window; the settings window's "適用" makes it the place in force) and "通知"
// (the desktop's notifications).

#include "app/settings_pages.h"

class TPlaceEditor;

class TPlacePage : public TSettingsPage {
public:
    explicit TPlacePage(QWidget* parent = nullptr);
    TPlaceEditor* Editor() const { return m_editor; }

private:
    TPlaceEditor* m_editor;
};

class TNotificationPage : public TSettingsPage {
public:
    explicit TNotificationPage(QWidget* parent = nullptr);
};
