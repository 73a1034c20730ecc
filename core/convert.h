#pragma once
// Text conversions: Base64 (RFC 4648, "=" padding) and the acceleration text of a scale value.

#include <QByteArray>
#include <QString>

QByteArray EncodeBase64(const QByteArray& bytes);
// Empty for an empty or malformed input.
QByteArray DecodeBase64(const QByteArray& base64);
// Texts go through UTF-8.
QString EncodeBase64(const QString& text);
QString DecodeBase64(const QString& base64);

// The peak acceleration a = 10^((Value - 40) / 20) gal of a monitor scale value (0 to 99):
// round(a) + " gal" from 100 gal, one decimal + " gal" from 0.1 gal, "-" below, and "-"
// for a value off the scale (255 = no reading).
QString ScaleToGalText(int value);
