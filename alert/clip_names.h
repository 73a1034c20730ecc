#pragma once
// Names of the voice clips and sounds under the Sounds folder of the shipped data. A name is
// a path relative to that folder without its extension ("Numbers/66"); SoundFile finds the
// file with one of the playable extensions. The speech and countdown threads build names with
// these functions and the voice tool makes a clip for every name they can give.

#include "core/currency.h"

#include <QString>

namespace clips {

QString Intro();       // always played at normal speed
QString Intro2();      // the second introduction of the first report's details
QString Chime();
QString Alarm();       // the warning
QString Canceled();    // the cancellation
QString EpiCenter();   // the word for the epicentre
QString Magnitude();   // the word for the magnitude
QString ResultNG(int result); // 1 epicentral distance, 2 depth out of the calculation range
QString ShindoWord();  // the word for the intensity
QString Silence();     // played in a loop between countdown clips
QString HoLast();      // "final report"

// A three-digit region or area code ("AreaNames/350"); empty unless 1..999.
QString AreaName(int code);
// The area code from the client's settings as a clip name: only when it is three digits.
QString AreaNameFromText(const QString& code);
QString Hour(int hour);     // 0..23, no padding
QString Minute(int minute); // 0..59, no padding
QString Number(int value);  // 0..99, two digits ("05")
// The depth clip of the first set: 1..149 km each, then 150+ .. 500+; empty for 0 km or less.
QString Depth(int km);
// The second set: 0..150 km each, then 150+ (below 200), 200+ .. 500+.
QString Depth2(int km);
// The forecast class of an intensity (bounds "above"), e.g. "Shindo/Shindo_5-".
QString ShindoClass(Currency shindo);
// The measured class of an intensity m (bounds "at least"), e.g. "Shindo/CPShindo_0-".
QString CPShindoClass(double m);
QString Ho(int number);
// The words for the seconds left s before the S wave (negative after it): "Seconds/40-".
QString Seconds(double s);
// The countdown clip of a mark (120, 110, ..., 0, ..., -120): "CountDown/00", "CountDown/-10".
QString CountDownMark(int mark);

} // namespace clips

// The folder of the shipped voice clips and sounds.
QString SoundsFolder();
// The existing file for a clip name (trying each playable extension), or empty.
QString SoundFile(const QString& name);
