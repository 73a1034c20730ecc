#include "platform/proxy_settings.h"

#include <mutex>

namespace {
std::mutex g_mutex;
TProxySettings g_settings;
} // namespace

TProxySettings ProxySettings()
{
    std::lock_guard lock(g_mutex);
    return g_settings;
}

void SetProxySettings(const TProxySettings& settings)
{
    std::lock_guard lock(g_mutex);
    g_settings = settings;
}
