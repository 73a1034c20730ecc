// Loopetta's animation engine, registered for the main window's jobs. The span's age is
// checked against the local wall clock (the monitor names its pictures in it; no time-server
// correction). Each job carries the intensity information of its start time as its panel.
#include "core/datetime.h"
#include "loopetta/anime/anime_control.h"
#include "loopetta/anime_job.h"
#include "loopetta/post/intensity_panel.h"

LOOPETTA_ANIME_ENGINE({QStringLiteral("anime"), [](const TAnimeJobRequest& request) {
                           return anime::MakeAnimeJob(request, JstNow(), MakeIntensityPanel(request));
                       }});
