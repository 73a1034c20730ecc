#pragma once
// Reading one early-warning answer of the strong-motion monitor
// (webservice/hypo/eew/<yyyyMMddhhmmss>.json) into a report record.
//
// The answer is one JSON object. Idle: result.message "データがありません" (or an empty
// report_id). A report: report_id (14 digits), report_num (1..99), is_final, is_cancel,
// is_training (booleans), origin_time ("yyyyMMddhhmmss"), report_time ("yyyy/MM/dd
// hh:mm:ss", Japan time), latitude, longitude, depth ("10km"), magunitude (spelled so),
// calcintensity ("5強"), alertflg ("警報" for a warning, else "予報"; absent in older answers).
// Numbers come as strings; plain JSON numbers and booleans written as "true"/"false" are
// taken too. An answer that is not JSON, lacks a member or carries something that is not
// what the member must be is refused with the kind of fault, never read with made-up values.
// A cancellation needs no position or magnitude (zero when missing).

#include "core/records.h"
#include "core/travel_time.h"

#include <QByteArray>
#include <QString>

inline const QString kEewNoData = QStringLiteral("データがありません");
inline const QString kEewWarning = QStringLiteral("警報");

enum class TEewAnswerKind {
    NoReport, // idle answer
    Report,   // Rec holds the report
    Broken,   // Fault names what is wrong
};

struct TEewAnswer {
    TEewAnswerKind Kind = TEewAnswerKind::Broken;
    TSokuhoRec Rec;       // AppType apKyoshinMonitor; ReceivedTime and the place's values not set
    bool Training = false; // is_training
    bool Alert = false;    // alertflg "警報"
    QString Fault;         // Broken: the kind of fault, e.g. "member report_num is not a number 1-99"
    TDateTime RequestTime = 0;  // request_time: the second the answer is for (0 when missing or unreadable)
    bool HasRegionName = false; // the member region_name is there (older answers may lack it)
    QString RegionName;         // the epicentre's region name; empty when not given
};

TEewAnswer ReadEewAnswer(const QByteArray& body);

// The values the early-warning client computes for the user's place and the monitor does not
// carry: CalcResult ("正常", "震央距離異常" beyond 700 km, "計算範囲外" outside the travel-time
// table), the estimated intensity Shindo and the P and S seconds from origin, each to one
// decimal as the client writes them (0 unless normal). A cancellation gets none.
void SetPlaceValues(TSokuhoRec& rec, const TPosReal& place, double amplification, const TTravelTimeTable& table);
