#pragma once
// The application diagnosis's "総合" rows, without a window: the system (OS, memory, the PC
// clock against a time server, desktop session, notification-area host, sound server,
// keychain, session and system bus, free disk, time zone) and the application (the clients'
// settings files, the program folder, the autostart and desktop entries). Each row has a
// state text and a level: "0" fine, "1" doubtful (a feature is off), "2" broken. Blocking
// (the clock query waits up to its time-out per server): run it off the GUI thread.

#include "monitor/ntp_time.h"

#include <QByteArray>
#include <QString>
#include <vector>

struct TDiagRow {
    QString Group;   // "システム" or "アプリケーション"
    QString Caption; // "OS", "PC時計", "セッションバス"...
    QString Text;
    QString Level;   // "0", "1", "2"
};

struct TDiagOptions {
    std::vector<TNtpServer> TimeServers = DefaultNtpServers();
    int TimeoutMs = 2000;
    QString ProgramPath; // the program the autostart entries must start; empty: <program folder>/seismora
    // The clock thread runs and writes the "PC時計" row itself: the row starts empty (level 0)
    // and no time server is asked here.
    bool ClockFromThread = false;
};

std::vector<TDiagRow> RunDiagnosis(const TDiagOptions& options = {});

// The "PC時計" row for a measured offset (local minus server), or for no answer.
TDiagRow ClockRow(bool answered, int64_t offsetMs);

// One row as a JSON object on one line: {"group":..,"item":..,"state":..,"level":0}.
QByteArray DiagRowJson(const TDiagRow& row);
