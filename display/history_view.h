#pragma once
// The history view's texts: one past earthquake's block of the history file shown in the
// main display's side window (the summary's fields, then the last report's), and its
// epicentre pixel on the display's map.

#include "display/report_view.h"
#include "warning/sokuho_history.h"

// Summary: origin time, accuracy, warning areas by name, epicentre name (code), maximum
// intensity; last report: magnitude, depth + " km", intensity (its JMA class with
// shindoKaikyu) and its colours; P and S "-".
TReportPanelTexts HistoryPanelTexts(const THistoryBlock& block, bool shindoKaikyu);
// The last report's epicentre at the display's magnification; none when field 4 does not
// have the fixed layout.
std::optional<TPos> HistoryEpiCenterPx(const THistoryBlock& block, int mag, TPos mapSize);
