#pragma once
// Small text helpers with the semantics the readers of client logs and data files need.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The n characters of s from 1-based position i (fewer when s ends earlier). An index
// below 1 is taken as 1; never throws. Positions count UTF-16 code units.
QString Copy(const QString& s, qsizetype index, qsizetype count);

// A decimal integer: optional blanks around, optional sign, digits only. None otherwise.
std::optional<int> StrToIntStrict(const QString& s);
// A finite decimal floating-point number in the C locale ("1.5", "-2", "3e2"). None otherwise
// (also for "nan", "inf" and values beyond the range of a double).
std::optional<double> StrToFloatStrict(const QString& s);

// Splits at CR, LF or CR LF. A final empty piece after the last line end is not returned.
QStringList SplitLines(const QString& text);

// Text file bytes to text: UTF-8 (with or without byte-order mark), UTF-16 with its
// byte-order mark, else Shift_JIS when the bytes are not valid UTF-8.
QString DecodeTextFile(const QByteArray& bytes);
