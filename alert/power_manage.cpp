#include "alert/power_manage.h"

const QString TPowerManage::kLogTitle = QStringLiteral("電源管理");
TPowerManage::TPowerManage(std::function<TPowerSettings()> settings, const QDBusConnection& bus)
    : m_settings(std::move(settings)), m_bus(bus) {}
TPowerManage::~TPowerManage() = default;
void TPowerManage::StateChange(TSokuhoModes) {}
void TPowerManage::DisplayStateChanged(bool) {}
