#pragma once
// "現在地": the user's place, chosen later like in the first-start window. The settings
// window's "適用" makes it the place in force.

#include "app/settings_pages.h"

class TPlaceEditor;

class TPlacePage : public TSettingsPage {
public:
    explicit TPlacePage(QWidget* parent = nullptr);
    TPlaceEditor* Editor() const { return m_editor; }

private:
    TPlaceEditor* m_editor;
};
