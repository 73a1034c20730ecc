#include "tools/mkvoice/kana.h"

#include <QStringList>

namespace kana {

namespace {
const char* const kDigits[] = {"", "いち", "に", "さん", "よん", "ご", "ろく", "なな", "はち", "きゅう"};
const char* const kHundreds[] = {"", "ひゃく", "にひゃく", "さんびゃく", "よんひゃく", "ごひゃく",
                                 "ろっぴゃく", "ななひゃく", "はっぴゃく", "きゅうひゃく"};
const char* const kDigitsZero[] = {"ぜろ", "いち", "に", "さん", "よん", "ご", "ろく", "なな", "はち", "きゅう"};

QString U(const char* s) { return QString::fromUtf8(s); }

QString BelowHundred(int n)
{
    QString out;
    const int tens = n / 10, ones = n % 10;
    if (tens > 1)
        out += U(kDigits[tens]);
    if (tens > 0)
        out += U("じゅう");
    out += U(kDigits[ones]);
    return out;
}
} // namespace

QString Number(int n)
{
    if (n == 0)
        return U("ぜろ");
    return U(kHundreds[(n / 100) % 10]) + BelowHundred(n % 100);
}

QString Hour(int hour)
{
    static const char* const kSpecial[] = {"れいじ", "いちじ", "にじ", "さんじ", "よじ", "ごじ", "ろくじ", "しちじ", "はちじ", "くじ"};
    if (hour < 10)
        return U(kSpecial[hour]);
    return (hour >= 20 ? U("にじゅう") : U("じゅう")) + (hour % 10 == 0 ? U("じ") : U(kSpecial[hour % 10]));
}

QString Minute(int minute)
{
    if (minute == 0)
        return U("ちょうど");
    static const char* const kOnes[] = {"", "いっぷん", "にふん", "さんぷん", "よんぷん", "ごふん",
                                        "ろっぷん", "ななふん", "はっぷん", "きゅうふん"};
    const int tens = minute / 10, ones = minute % 10;
    QString out = tens > 1 ? U(kDigits[tens]) : QString();
    if (tens > 0)
        out += ones == 0 ? U("じゅっぷん") : U("じゅう");
    if (ones > 0)
        out += U(kOnes[ones]);
    return out;
}

QString Tenths(int value)
{
    const int whole = value / 10;
    return (whole == 0 ? U("れい") : BelowHundred(whole)) + U(" てん ") + U(kDigitsZero[value % 10]);
}

} // namespace kana
