#pragma once
// Locapin's error log: "Error.log" in its data folder, one entry per line, the location and
// the message joined by ":" (UTF-8, no time stamp).

#include <QString>

void LocapinLogError(const QString& location, const QString& message);
QString LocapinErrorLogPath();
