#pragma once
// Japanese readings (hiragana) of the numbers and units the voice clips speak.

#include <QString>

namespace kana {

// 0..999 as read on its own ("ひゃくにじゅう"); 0 is "ぜろ".
QString Number(int n);
// A clock hour ("くじ") and minute ("さんじゅっぷん").
QString Hour(int hour);
QString Minute(int minute);
// A value given in tenths as "N point M" ("ろく てん ろく" for 66).
QString Tenths(int value);

} // namespace kana
