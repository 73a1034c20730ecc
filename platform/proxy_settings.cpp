/*
 * Keeps one process-wide copy of the proxy settings behind TGuarded, read and replaced whole.
 */
#include "platform/proxy_settings.h"

#include "core/guarded.h"

namespace {
TGuarded<TProxySettings> g_settings;
} // namespace

TProxySettings ProxySettings() { return g_settings.Get(); }
void SetProxySettings(const TProxySettings& settings) { g_settings.Set(settings); }
