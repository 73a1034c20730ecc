/*
 * Wraps Qt's Base64 calls, with strings going through UTF-8, and turns a monitor scale value into
 * acceleration text.
 */
#include "core/convert.h"

#include <cmath>

QByteArray EncodeBase64(const QByteArray& bytes)
{
    return bytes.toBase64();
}

QByteArray DecodeBase64(const QByteArray& base64)
{
    // With aborting on errors, any malformed input gives an empty result, the same as an empty
    // input.
    const auto result = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    return result ? *result : QByteArray();
}

QString EncodeBase64(const QString& text)
{
    return QString::fromLatin1(EncodeBase64(text.toUtf8()));
}

QString DecodeBase64(const QString& base64)
{
    return QString::fromUtf8(DecodeBase64(base64.toLatin1()));
}

QString ScaleToGalText(int value)
{
    if (value < 0 || value > 99)
        return QStringLiteral("-");
    // Worked values: 80 gives 10^2 = 100, so "100 gal". 40 gives 1, so "1.0 gal". 19 gives
    // 10^-1.05 ≈ 0.089, so "-".
    const double a = std::pow(10.0, (value - 40) / 20.0);
    if (a >= 100.0)
        return QString::number(std::lround(a)) + QStringLiteral(" gal");
    if (a >= 0.1)
        return QString::number(a, 'f', 1) + QStringLiteral(" gal");
    return QStringLiteral("-");
}
