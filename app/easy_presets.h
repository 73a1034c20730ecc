#pragma once
// The four presets of the easy setup ("一括設定"): each sets a fixed list of settings and
// leaves the others as they are. The settings window applies one to the values its pages
// edit and shows them; they are written with everything else at shutdown.

#include "settings/settings.h"

enum TEasyPreset { epMinimal = 0, epStandard = 1, epMail = 2, epTwitter = 3 };

// The preset of the ticked boxes (最小設定, 標準設定, メール配信, in that order); the Twitter
// preset when none of them is ticked.
TEasyPreset ChosenPreset(bool minimal, bool standard, bool mail);

void ApplyEasyPreset(TEasyPreset preset, TSeismoraSettings& s);
