#pragma once
// Process-wide values that many parts read. Each is safe to read from any thread; each is
// written only by its owner (start-up, the main window, the settings).

#include "core/records.h"

#include <QString>
#include <memory>
#include <vector>

// Folder of the executables and the read-only shipped data (without a trailing separator).
QString ProgramFolder();
void SetProgramFolder(const QString& folder);

// Writable folder for settings, logs, captures and snapshots: $SEISMORA_HOME, else
// ~/.local/share/<application>. Created on first use.
QString DataFolder();
void SetDataFolder(const QString& folder);

// The folder of the shipped, read-only data: <program folder>/data (the build folder, and the
// installed program folder, where it is a link), else the installed <prefix>/share/seismora/data
// beside <prefix>/bin or <prefix>/lib/seismora.
QString ShippedDataFolder();
// A shipped, read-only data file: <shipped data folder>/<name>.
QString ShippedDataPath(const QString& name);

// True from the moment the main window begins to close.
bool IsClosing();
void SetClosing(bool closing);

// Whether the computer is connected to a network (the main window's connectivity flag:
// unknown counts as connected). Network threads pause while it is false. The system's word
// is not taken against the facts: while the latest HTTP exchange of any thread got an answer,
// a reported "disconnected" does not pause anything; once one fails for want of a network
// (no name, no connection), it does.
bool IsNetworkConnected();
void SetNetworkConnected(bool connected);
void NoteNetworkExchange(bool answered);

// The user's place: every part that computes something for the user's own place asks
// UserPlace() (the early warnings from the monitor's answers, countdown, speech, the place
// marker, the nearest stations, the detector's distance filter). The program sets it at
// start and whenever the settings change it (settings/user_place.h decides which source wins).
struct TUserPlace {
    TPosReal Pos;
    QString AreaCode;
    int32_t PrefCode = 35;
    QString AreaName;
    QString Prefecture;
    // Ground amplification relative to average ground (1.0); the estimated intensity at the
    // place uses the average site's amplification times this factor.
    double Amplification = 1.0;
};
TUserPlace UserPlace();
void SetUserPlace(const TUserPlace& place);

struct TMapCalibration {
    Currency X_Center = Currency::FromRaw(1356000); // 135.6
    Currency Y_Center = Currency::FromRaw(356000);  // 35.6
    double Zoom = 24.6;
};
TMapCalibration MapCalibration();
void SetMapCalibration(const TMapCalibration& c);

// Whether the display is switched on (the last display power event; True until one comes).
bool IsDisplayOn();
void SetDisplayOn(bool on);
