#pragma once
// The early-warning report the display and record suites feed their windows and engines: the
// 2011/03/11 14:46 earthquake off Sanriku as the client reports it, the times of that
// afternoon, and the user's place in Tokyo.

#include "core/currency.h"
#include "core/datetime.h"
#include "core/globals.h"
#include "core/records.h"
#include "core/wall_time.h"

#include <QString>

namespace displaytest {

inline Currency C(const char* s) { return *Currency::Parse(QString::fromLatin1(s)); }

// 2011/03/11 h:m:s.ms.
inline TDateTime At(int h, int m, int s, int ms = 0)
{
    TDateTime t = 0;
    TryEncodeDateTime(DateTimeParts{2011, 3, 11, h, m, s, ms}, t);
    return t;
}

// "yyyymmddhhnnss" (an event identifier) as a time.
inline TDateTime IdTime(const char* id) { return ParseSecondStamp(QString::fromLatin1(id)).value_or(0); }

// Report number `ho` of the earthquake, issued (and received) at `issued`.
inline TSokuhoRec Report(const char* id, int ho, bool last, TDateTime issued, TAppType app = apExpress)
{
    TSokuhoRec r;
    r.AppType = app;
    r.ID = QString::fromLatin1(id);
    r.Ho = ho;
    r.Last = last;
    r.State = ksNormal;
    r.ReceivedTime = issued;
    r.SendTime = issued;
    r.OccurTime = At(14, 46, 40);
    r.Ido = C("38.1");
    r.Keido = C("142.9");
    r.Magnitude = C("7.9");
    r.Depth = C("10");
    r.Shindo = C("5.2");
    r.PWave = 30;
    r.SWave = 55;
    r.DataAccuracy = QStringLiteral("33311");
    r.CalcResult = QStringLiteral("正常");
    return r;
}

// The user's place: Tokyo, area "350".
inline void SetUserPlaceTokyo()
{
    TUserPlace place;
    place.Pos = TPosReal{C("139.6917"), C("35.6894")};
    place.AreaCode = QStringLiteral("350");
    SetUserPlace(place);
}

} // namespace displaytest
