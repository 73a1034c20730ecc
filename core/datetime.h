#pragma once
// Time handling. TDateTime is a count of days since 1899-12-30 00:00 on the local wall
// clock, which in this system is always Japan Standard Time (UTC+9, no daylight saving),
// whatever the machine's own time zone. Conversions round to whole milliseconds.

#include <QString>
#include <cstdint>

using TDateTime = double;
using TTime = double;

constexpr int64_t kMSecsPerDay = 86400000;
constexpr double kUnixEpochDays = 25569.0; // 1970-01-01 as TDateTime

struct DateTimeParts {
    int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0, msec = 0;
    bool operator==(const DateTimeParts&) const = default;
};

// Milliseconds since 1899-12-30 00:00, rounded (never truncated).
int64_t DateTimeToMSecs(TDateTime t);
TDateTime MSecsToDateTime(int64_t ms);

// False when the parts do not form a valid date (years 1..9999) and time.
bool TryEncodeDateTime(const DateTimeParts& p, TDateTime& out);
DateTimeParts DecodeDateTime(TDateTime t);

// Delphi-style patterns: yyyy yy mm m dd d hh h nn n ss s zzz, text in '...' or "..." kept,
// anything else copied. Example: "yyyy/mm/dd hh:nn:ss.zzz".
QString FormatDateTime(const QString& pattern, TDateTime t);

// The local (Japan) wall clock read from the system clock, without correction.
TDateTime JstNow();
// Whole seconds since 1970-01-01 read on the Japan wall clock, and back.
int64_t DateTimeToUnixWall(TDateTime t);
TDateTime UnixWallToDateTime(int64_t seconds);

// CorrectedNow = JstNow minus the offset measured by the clock synchronisation.
TDateTime CorrectedNow();
// The offset (TimeDiffer) in days; written by the clock synchronisation, read by all.
void SetClockOffset(TDateTime offsetDays);
TDateTime ClockOffset();
// Tests: pin CorrectedNow to a fixed value (the offset is still applied), or release it.
void SetFixedNowForTesting(TDateTime jstNow);
void ClearFixedNowForTesting();

// Base plus Seconds (below 3600) as whole minutes, seconds and milliseconds; 0, reported to
// the error sink, for seconds outside that range.
TDateTime AddSec(double seconds, TDateTime base);
// Where the time functions report what they cannot compute. The log installs itself here, so
// this file needs nothing above it; before that (or without a log) nothing is reported.
using TDateTimeErrorSink = void (*)(const QString& where, const QString& what);
void SetDateTimeErrorSink(TDateTimeErrorSink sink);
// Whole seconds left until Target ("0" when not in the future), at CorrectedNow or at `now`.
QString GetYuyoJikan(TDateTime target);
QString GetYuyoJikan(TDateTime target, TDateTime now);
// Seconds with milliseconds left until Target; 0 when not in the future.
double SecondsLeft(TDateTime target);
double SecondsLeft(TDateTime target, TDateTime now);
// Like SecondsLeft but negative when Target has passed.
double SecondsTo(TDateTime target);
double SecondsTo(TDateTime target, TDateTime now);
