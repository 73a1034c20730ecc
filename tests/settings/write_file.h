#pragma once
// Writes a whole test input file; true when it was written.

#include <QByteArray>
#include <QFile>
#include <QString>

inline bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
