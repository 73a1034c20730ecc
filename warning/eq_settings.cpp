/*
 * Copies the program's settings into the engine's TEqSettings. The hide-timing choice becomes a
 * close mode, and the countdown, sound, pop-up, capture and strong-motion options are copied field
 * by field.
 */
#include "warning/eq_settings.h"

#include "settings/settings.h"

TEqSettings EqSettingsFrom(const TSeismoraSettings& s)
{
    TEqSettings e;
    // A HideTiming value outside these three cases leaves CloseMode at the default TEqSettings
    // gives it.
    switch (s.SimulationForm.HideTiming) {
    case THideTiming::AfterKMonitor: e.CloseMode = TEqCloseMode::AfterKMonitor; break;
    case THideTiming::AfterSWave: e.CloseMode = TEqCloseMode::AfterSWave; break;
    case THideTiming::AfterSokuho: e.CloseMode = TEqCloseMode::AfterSokuho; break;
    }
    e.HideTimeAfterKMonitor = s.SimulationForm.HideTimeAfterKMonitor;
    e.HideTimeAfterSWave = s.SimulationForm.HideTimeAfterSWave;
    e.HideTimeAfterSokuho = s.SimulationForm.HideTimeAfterSokuho;
    e.CountDownEnabled = s.CountDown.Enabled;
    e.CountDownType = s.CountDown.Type;
    e.SoundEnabled = s.Sound.Enabled;
    e.SoundFile = s.Sound.File;
    e.AppFile = s.AssociateApp.File;
    e.Sound_2_Shindo = s.Sound.Sound_2_Shindo;
    e.Sound_3_Shindo = s.Sound.Sound_3_Shindo;
    e.SoundStopBySpotShindo = s.Sound.SoundStopBySpotShindo;
    e.PopupEnabled = s.PcPopup.Enabled;
    e.OnlyAlarm = s.PcPopup.OnlyAlarm;
    e.Magnitude = s.PcPopup.Magnitude;
    e.MagnitudeValue = s.PcPopup.MagnitudeValue;
    e.Shindo = s.PcPopup.Shindo;
    e.ShindoValue = s.PcPopup.ShindoValue;
    e.NoPopupNoSound = s.PcPopup.NoPopupNoSound;
    e.NoPopupNoExe = s.PcPopup.NoPopupNoExe;
    e.ImageCapture = s.Capture.ImageCapture;
    e.CaptureCase = s.Capture.Case;
    e.MotionCapture = s.Capture.MotionCapture;
    e.EEWInfo = s.Kyoshin.EEWInfo;
    return e;
}
