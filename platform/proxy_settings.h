#pragma once
// The process-wide proxy settings that every HTTP request applies right before it is sent.
// Written by the settings (at start and when the user changes them), read by any thread.

#include <QString>

struct TProxySettings {
    bool Enabled = false;
    QString Server;
    int Port = 8080;
    bool BasicAuth = false;
    QString Username;
    QString Password; // plain text, in memory only
};

TProxySettings ProxySettings();
void SetProxySettings(const TProxySettings& settings);
