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

// SIGINT and SIGTERM end QCoreApplication::exec() cleanly (through a socket pair the event
// loop watches). False when it cannot be set up.
bool QuitOnStopSignals();

} // namespace cli
