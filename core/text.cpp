/*
 * String helpers for parsing and decoding: a 1-based substring, strict number parsing that rejects
 * any stray character, line splitting over any line ending, and text decoding by byte-order mark
 * with a UTF-8 then Shift_JIS fallback.
 */
#include "core/text.h"

#include <QStringDecoder>
#include <charconv>
#include <cmath>

QString Copy(const QString& s, qsizetype index, qsizetype count)
{
    // Index is 1-based, so Copy("abcdef", 2, 3) is "bcd". An index of 0 or below counts as 1, and
    // mid clips a count that runs past the end.
    if (index < 1)
        index = 1;
    if (count <= 0 || index > s.size())
        return QString();
    return s.mid(index - 1, count);
}

std::optional<int> StrToIntStrict(const QString& s)
{
    const QString t = s.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    int i = 0;
    bool neg = false;
    if (t[0] == u'+' || t[0] == u'-') {
        neg = t[0] == u'-';
        i = 1;
    }
    if (i >= t.size())
        return std::nullopt;
    int64_t v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < u'0' || t[i] > u'9')
            return std::nullopt;
        v = v * 10 + (t[i].unicode() - u'0');
        // The bound INT32_MAX + 1 admits "-2147483648", whose magnitude is one past INT32_MAX; the
        // check after negation then rejects a positive "2147483648". Checking at each digit also
        // keeps long inputs from overflowing int64.
        if (v > int64_t(INT32_MAX) + 1)
            return std::nullopt;
    }
    if (neg)
        v = -v;
    if (v > INT32_MAX || v < INT32_MIN)
        return std::nullopt;
    return int(v);
}

std::optional<double> StrToFloatStrict(const QString& s)
{
    const QByteArray b = s.trimmed().toLatin1();
    if (b.isEmpty())
        return std::nullopt;
    const char* first = b.constData();
    const char* last = first + b.size();
    // from_chars accepts a leading minus but not a plus, so one plus is skipped by hand.
    if (*first == '+')
        ++first;
    double v = 0;
    const auto r = std::from_chars(first, last, v);
    // "nan" and "inf" read, but are not numbers any setting or report can hold.
    if (r.ec != std::errc() || r.ptr != last || !std::isfinite(v))
        return std::nullopt;
    return v;
}

QStringList SplitLines(const QString& text)
{
    QStringList out;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            out.append(text.mid(start, i - start));
            // A CR LF pair counts as one break, so "a\r\nb" gives two lines. A trailing break adds
            // no empty last line, but "a\n\nb" keeps the empty middle one.
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        out.append(text.mid(start));
    return out;
}

QString DecodeTextFile(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE)(bytes.mid(2));
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    // Without a byte-order mark, strict UTF-8 is tried first and Shift_JIS is used only on a UTF-8
    // error. When no Shift_JIS decoder is available, the lossy UTF-8 text is returned.
    if (!utf8.hasError())
        return text;
    QStringDecoder sjis("Shift_JIS");
    if (sjis.isValid())
        return sjis(bytes);
    return text;
}
