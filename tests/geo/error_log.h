#pragma once
// Captures what the code under test writes to the error log: the log goes to a temporary
// data folder and is written at once (as while the program closes).

#include "core/globals.h"
#include "core/log.h"
#include "support/test_support.h"

class ErrorLogCapture {
public:
    ErrorLogCapture() { SetClosing(true); }
    ~ErrorLogCapture() { SetClosing(false); }
    QString Text() const { return QString::fromUtf8(testsupport::ReadFile(LogFilePath(ltError))); }

private:
    testsupport::ScopedDataFolder m_folder;
};
