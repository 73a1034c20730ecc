#pragma once
// The settings the earthquake engine reads, as plain values. The program makes them from
// its settings (EqSettingsFrom) at start and whenever the user applies changes, and hands
// them to the controller (TEQCtrl::SetSettings). Sound and program paths are kept as stored
// ("$(EXEPATH)" not yet replaced): the engine expands and trims them at the moment of use.

#include "warning/eq_view.h"

#include <QString>
#include <array>

class TSeismoraSettings;

struct TEqSettings {
    // Close countdown (section SimulationForm; KyoshinAnalyze ShortenSokuhoProcTime).
    TEqCloseMode CloseMode = TEqCloseMode::AfterSokuho;
    int HideTimeAfterKMonitor = 30;
    int HideTimeAfterSWave = 30;
    int HideTimeAfterSokuho = 30;

    // Countdown and speech (section CountDown).
    bool CountDownEnabled = false;
    int CountDownType = 0; // 0 type A, 1 type B

    // Level sounds and programs: index 0..3 = levels 1 (pop-up), 2, 3, 4 (warning).
    std::array<bool, 4> SoundEnabled{};
    std::array<QString, 4> SoundFile;
    std::array<QString, 4> AppFile;
    double Sound_2_Shindo = 0;
    double Sound_3_Shindo = 0;
    bool SoundStopBySpotShindo = true;

    // Pop-up (section "PC Popup").
    bool PopupEnabled = true;
    bool OnlyAlarm = false;
    bool Magnitude = false;
    double MagnitudeValue = 0;
    bool Shindo = true;
    double ShindoValue = 4.0;
    bool NoPopupNoSound = true;
    bool NoPopupNoExe = false;

    // Captures (section Capture): Case_1 area known, Case_2 P wave arrived, Case_3 final
    // report, Case_4 warning.
    bool ImageCapture = false;
    std::array<bool, 4> CaptureCase{};
    bool MotionCapture = false;

    // The strong-motion early-warning source per real event (section Kyoshin).
    bool EEWInfo = false;
};

TEqSettings EqSettingsFrom(const TSeismoraSettings& settings);
