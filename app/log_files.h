#pragma once
// Reading and emptying the program's log files for the log page. A log can grow large over
// months: only its last part is read, off the GUI thread, so the window never waits for it.

#include "core/records.h"

#include <QString>
#include <QtGlobal>

// The four logs the page shows, by the tag of their button (1..4); empty for another tag.
QString ViewedLogPath(int tag);

struct TLogText {
    bool Exists = false;
    QString Text;      // UTF-8 decoded, from the first whole line of the part read
    qint64 Skipped = 0; // bytes left out at the head of the file
};

// Reads a log file, at most its last maxBytes (cut at a line start).
TLogText ReadLogText(const QString& path, qint64 maxBytes = 2 * 1024 * 1024);

// Empties the file (it stays, with no content). False when it cannot be written; a missing
// file is left missing.
bool EmptyLogFile(const QString& path);
