/*
 * Maps the easy-setup check boxes to one preset and writes that preset's fixed values into a
 * settings object. ApplyEasyPreset derives three flags from the preset and guards each block of
 * assignments with them. The minimal and standard presets share the popup, display and network
 * values; the mail and Twitter presets only switch on their own add-on; every preset except the
 * minimal one watches the strong-motion monitor. Any value outside these blocks stays as it was.
 */
#include "app/easy_presets.h"

// The boxes are checked in a fixed order, so the first ticked one wins: with both minimal and
// standard ticked the result is epMinimal.
TEasyPreset ChosenPreset(bool minimal, bool standard, bool mail)
{
    if (minimal)
        return epMinimal;
    if (standard)
        return epStandard;
    if (mail)
        return epMail;
    return epTwitter;
}

void ApplyEasyPreset(TEasyPreset preset, TSeismoraSettings& s)
{
    // popupPresets holds for epMinimal and epStandard, and standard then picks between those two
    // inside the shared blocks. For example, ScreenSnap and KeepStayOnTop become true only for
    // epStandard.
    const bool popupPresets = preset == epMinimal || preset == epStandard;
    const bool standard = preset == epStandard;
    const bool monitor = preset != epMinimal; // the presets that watch the strong-motion monitor

    if (popupPresets) {
        s.MainForm.SNMonitor = true; // the Express client is watched from the next start
        s.PcPopup.OnlyAlarm = false;
        s.PcPopup.Magnitude = false;
        s.PcPopup.Shindo = true;
        s.PcPopup.ShindoValue = 3.0;
        s.PcPopup.NoPopupNoExe = false;
        s.PcPopup.NoPopupNoSound = false;
    }
    if (preset != epMail) {
        // Within this block the three presets differ: the detail map pops up with the main popup
        // only for Twitter, and the time control does so for every preset except minimal.
        s.DetailMapForm.PopupOnMainPopup = preset == epTwitter;
        s.DetailMapForm.PriorityOnSokuho = true; // "都道府県マップを優先する" off
        s.KyoshinTimeCtrl.PopupOnMainPopup = preset != epMinimal;
    }
    s.SimulationForm.HideTiming = THideTiming::AfterKMonitor;
    if (popupPresets) {
        s.SimulationForm.ScreenSnap = standard;
        s.SimulationForm.KeepStayOnTop = standard;
        s.SimulationForm.ShindoKaikyu = false;
        s.SimulationForm.CircleBlendValue = 64;
    }
    s.SimulationForm.KyoshinOnShow = true;
    if (preset != epMail)
        s.KyoshinTimeCtrl.Enabled = true; // the monitor's rewind
    s.DetailMapForm.CenterByKMM = monitor;
    if (popupPresets) {
        s.SokuhoCopy.Enabled = false;
        s.SokuhoCopy.CopyOnLast = false;
    }
    s.Kyoshin.KyoshinVersion = 3;
    s.SimulationForm.KyoshinInSikuho = true;
    if (popupPresets) {
        s.Kyoshin.DrawLargePoint = standard;
        s.Kyoshin.LargePoint = 30;
        s.Kyoshin.HideCPInfo = false;
    }
    s.Kyoshin.EEWInfo = monitor;
    // Off means automatic here: the monitor's early warnings still stand in when no client is
    // installed.
    s.Kyoshin.EEWSource = monitor ? 1 : 2;
    s.KyoshinAnalyze.Enabled = monitor;
    if (popupPresets) {
        s.Kyoshin.StartTimeMonitor = true;
        s.Proxy.Enabled = false;
        s.Network.LanCheck = standard;
        s.CountDown.Enabled = standard;
        s.CountDown.Type = 1;
        s.NtpClient.Enabled = false;
        s.NtpClient.ForceNTP = standard;
        s.PowerManagement.Enabled = false;
        s.Capture.MotionCapture = false;
        s.AddonTools.CourivoEnabled = false;
        s.AddonTools.ServantoEnabled = false;
    }
    // Only the mail preset turns Courivo on and sets its path. The popup presets switched it off
    // above, and the Twitter preset leaves it as it was.
    if (preset == epMail) {
        s.AddonTools.CourivoEnabled = true;
        s.AddonTools.CourivoPath = QStringLiteral("$(EXEPATH)/courivo");
    }
    s.MainForm.ECCnv = true;
    // Only the Twitter preset turns Servanto on and sets its path. The popup presets switched it
    // off above, and the mail preset leaves it as it was.
    if (preset == epTwitter) {
        s.AddonTools.ServantoEnabled = true;
        s.AddonTools.ServantoPath = QStringLiteral("$(EXEPATH)/servanto");
    }
    // Every preset except epMinimal sets the detector's thresholds here. The minimal preset has
    // already switched the analysis off through KyoshinAnalyze.Enabled and leaves these values as
    // they were.
    if (monitor) {
        // The shaking analysis window's detection.
        s.KMMonitor.ReactedByInc = true;
        s.KMMonitor.IncValueSpot = 10;
        s.KMMonitor.PrefDetect = 50;
        s.KMMonitor.BlockDetect = true;
        s.KMMonitor.MinSpotNumber = 10;
        s.KMMonitor.Popup = true;
    }
}
