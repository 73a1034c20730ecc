/*
 * Builds hiragana readings from digit tables. BelowHundred is shared by Number and Tenths, while
 * Hour and Minute use their own tables for the sound changes of clock readings.
 */
#include "tools/mkvoice/kana.h"

#include <QStringList>

namespace kana {

namespace {
// Entry 0 is empty, so a zero ones digit adds nothing.
const char* const kDigits[] = {"", "いち", "に", "さん", "よん", "ご", "ろく", "なな", "はち", "きゅう"};
const char* const kHundreds[] = {"", "ひゃく", "にひゃく", "さんびゃく", "よんひゃく", "ごひゃく",
                                 "ろっぴゃく", "ななひゃく", "はっぴゃく", "きゅうひゃく"};
const char* const kDigitsZero[] = {"ぜろ", "いち", "に", "さん", "よん", "ご", "ろく", "なな", "はち", "きゅう"};

QString U8(const char* s) { return QString::fromUtf8(s); }

QString BelowHundred(int n)
{
    QString out;
    const int tens = n / 10, ones = n % 10;
    // A tens digit of 1 is read as じゅう alone: 13 gives じゅうさん, while 23 gives にじゅうさん.
    if (tens > 1)
        out += U8(kDigits[tens]);
    if (tens > 0)
        out += U8("じゅう");
    out += U8(kDigits[ones]);
    return out;
}
} // namespace

QString Number(int n)
{
    if (n == 0)
        return U8("ぜろ");
    // For example, 120 gives ひゃく followed by BelowHundred(20), にじゅう.
    return U8(kHundreds[(n / 100) % 10]) + BelowHundred(n % 100);
}

QString Hour(int hour)
{
    static const char* const kSpecial[] = {"れいじ", "いちじ", "にじ", "さんじ", "よじ", "ごじ", "ろくじ", "しちじ", "はちじ", "くじ"};
    if (hour < 10)
        return U8(kSpecial[hour]);
    return (hour >= 20 ? U8("にじゅう") : U8("じゅう")) + (hour % 10 == 0 ? U8("じ") : U8(kSpecial[hour % 10]));
}

QString Minute(int minute)
{
    if (minute == 0)
        return U8("ちょうど");
    static const char* const kOnes[] = {"", "いっぷん", "にふん", "さんぷん", "よんぷん", "ごふん",
                                        "ろっぷん", "ななふん", "はっぷん", "きゅうふん"};
    const int tens = minute / 10, ones = minute % 10;
    QString out = tens > 1 ? U8(kDigits[tens]) : QString();
    if (tens > 0)
        out += ones == 0 ? U8("じゅっぷん") : U8("じゅう");
    if (ones > 0)
        out += U8(kOnes[ones]);
    return out;
}

QString Tenths(int value)
{
    const int whole = value / 10;
    // 66 reads ろく てん ろく. Below 10 the whole part is read as れい, so 5 reads れい てん ご.
    return (whole == 0 ? U8("れい") : BelowHundred(whole)) + U8(" てん ") + U8(kDigitsZero[value % 10]);
}

} // namespace kana
