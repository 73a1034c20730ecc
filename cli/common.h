#pragma once
// Helpers shared by several seismora-cli commands.

#include "core/records.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace cli {

// Takes "--app express|professional|training" (default express); none, with a message,
// when the value is not one of those.
std::optional<TAppType> TakeAppType(QStringList& args);

// Reads a whole file, or standard input when path is empty or "-". False, with a clear
// message on standard error, when it cannot be read.
bool ReadInput(const QString& path, QByteArray& bytes);

// Makes the site file at `path` (Kyoshin.ini) the monitor's site list. False, with a message on
// standard error, when there is no such file or it lists fewer than three sites (the fetchers
// use Site_3).
bool UseSiteFile(const QString& path);

// SIGINT and SIGTERM end QCoreApplication::exec() cleanly (through a socket pair the event
// loop watches). False when it cannot be set up.
bool QuitOnStopSignals();

} // namespace cli
