/*
 * Turns one block of the history file into report-panel texts and into the map pixel of its
 * epicentre. The summary fields and the last report's fields are read in two separate try blocks,
 * so a failure in one still leaves the other's texts filled.
 */
#include "display/history_view.h"

#include "core/datetime.h"
#include "core/geodesy.h"
#include "core/log.h"
#include "warning/sokuho_decode.h"

#include <exception>

TReportPanelTexts HistoryPanelTexts(const THistoryBlock& b, bool shindoKaikyu)
{
    TReportPanelTexts t;
    try {
        const TDateTime occur = S2D0(b.OccurTime);
        // A zero time leaves OccurTime empty.
        if (occur != 0)
            t.OccurTime = FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), occur);
        t.Accuracy = b.Accuracy;
        t.Alarm = GetAlarmedAreas(b.AlarmedAreas);
        t.Area = b.EpicenterName;
        if (!b.EpicenterCode.isEmpty())
            t.Area += u'(' + b.EpicenterCode + u')';
        t.MaxShindo = b.MaxShindo;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSimulationForm.SetPanel"), QString::fromUtf8(e.what()));
    }
    try {
        // Index 0 holds the position read by HistoryEpiCenterPx; value() yields an empty string
        // for a missing index.
        const QStringList& f = b.LastFields; // fields 4 to 7
        t.Magnitude = f.value(1);
        if (!f.value(2).isEmpty())
            t.Depth = f.value(2) + QStringLiteral(" km");
        // An intensity that does not parse leaves Shindo and both colours unset.
        if (const auto shindo = Currency::Parse(f.value(3))) {
            t.Shindo = shindoKaikyu ? ShindoToStr(*shindo) : shindo->Format(1);
            ShindoToColor(*shindo, t.ShindoBack, t.ShindoFore);
        }
        t.PWave = t.SWave = QStringLiteral("-");
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSimulationForm.SetPanel2"), QString::fromUtf8(e.what()));
    }
    return t;
}

std::optional<TPos> HistoryEpiCenterPx(const THistoryBlock& b, int mag, TPos mapSize)
{
    const auto pos = HistoryLatLon(b.LastFields.value(0));
    if (!pos)
        return std::nullopt;
    return LatLon2MapCord(mag, mapSize, pos->Lng, pos->Lat);
}
