#pragma once
// Every private message of Seismora, Loopetta and Locapin: one table, so that every sender
// and receiver agrees on the numbers. All are WM_USER + n, always posted (never sent), with
// wParam and lParam 0 unless a comment says otherwise. The data that goes with a message
// travels in the queue named in its comment; the message only says that the queue has
// something. A receiver without a handler ignores a message.
//
// The same number means different things to different receivers (0x403 is "station lists
// ready" for the main display, "job finished" inside Loopetta and "close" for Locapin), so
// the constants are grouped by receiver.
//
// Inside one program: PostMessage(QObject*, ...) (platform/message.h). To another program's
// main window, found by its caption: PostMessage(caption, ...) (platform/message_ipc.h).

#include "platform/message.h"

#include <QStringView>
#include <cstdint>

// Main display window (TSimulationForm).
namespace SimulationMsg {
// Station lists ready in KyoshinDisplayQueue. From the fetch threads and the shaking detector.
inline constexpr uint32_t WMKyoshinReady = WM_USER + 3;
// Epicentre names wait in EpiCenterQueue (the handler drains it). From the epicentre-name
// threads and the early-warning source from the monitor.
inline constexpr uint32_t EpiCenterReceived = WM_USER + 4;
// Report records wait in SokuhoQueue (the handler drains it). From the early-warning log watchers.
inline constexpr uint32_t DataReceived = WM_USER + 5;
// An alarm (warning) report was seen. From the log watchers.
inline constexpr uint32_t DataAlarm = WM_USER + 7;
// An earthquake may be freed. From the earthquake object's timer.
inline constexpr uint32_t EQFree = WM_USER + 8;
// No earthquake is left: free the controller. From the event controller.
inline constexpr uint32_t EQCTRLFree = WM_USER + 9;
// Stop training. From the event controller.
inline constexpr uint32_t StopKunren = WM_USER + 10;
// Sound stopped: disable the sound-stop button. From the earthquake object, the event
// controller and the sound player.
inline constexpr uint32_t SoundStopped = WM_USER + 12;
// Sound playing: enable the sound-stop button. From the earthquake object and the sound player.
inline constexpr uint32_t SoundPlaying = WM_USER + 18;
// Disable the sound-stop button. From the sound player.
inline constexpr uint32_t SoundButtonOff = WM_USER + 24;
// The final report was received: update title and tool tip. From the earthquake object.
inline constexpr uint32_t FinalReport = WM_USER + 25;
// Weak local quake detected: mode smAnalyze on. From the shaking detector.
inline constexpr uint32_t AnalyzeOn = WM_USER + 26;
// Weak-quake state ended: mode smAnalyze off. From the shaking detector.
inline constexpr uint32_t AnalyzeOff = WM_USER + 29;
// Open the display and start the strong-motion display. From the time slider.
inline constexpr uint32_t ShowFromBySlider = WM_USER + 52;
// Recreate the strong-motion threads after RebootTime seconds. From the main window on
// automatic resume.
inline constexpr uint32_t RebootKyoshin = WM_USER + 58;
} // namespace SimulationMsg

// Report log window (TEqDataForm).
namespace EqDataFormMsg {
// The loader thread read more lines (wParam lines done, lParam lines in all).
inline constexpr uint32_t LoadProgress = WM_USER + 1;
// The loader thread finished: the book waits to be taken.
inline constexpr uint32_t LoadDone = WM_USER + 2;
} // namespace EqDataFormMsg

// Main window (TSeismoraMainForm).
namespace MainFormMsg {
// Test sound ended. From the sound player.
inline constexpr uint32_t TestSoundEnded = WM_USER + 12;
// Test sound playing. From the sound player.
inline constexpr uint32_t TestSoundPlaying = WM_USER + 18;
// A place for the user's own place (platform/place_message.h). From Locapin's
// "Seismoraに設定", another program.
inline constexpr uint32_t SetUserPlace = WM_USER + 80;
} // namespace MainFormMsg

// Application diagnosis window.
namespace DiagnosisMsg {
// Repaint the chart when visible. From the site-information thread.
inline constexpr uint32_t RepaintChart = WM_USER + 35;
} // namespace DiagnosisMsg

// Estimated-intensity window.
namespace EstShindoMsg {
// The estimation thread has ended. From that thread.
inline constexpr uint32_t EstThreadGone = WM_USER + 37;
// The real-intensity thread has ended. From that thread.
inline constexpr uint32_t RealThreadGone = WM_USER + 38;
// New early-warning estimate (handler EEWUpdate). From the estimation thread.
inline constexpr uint32_t EEWUpdate = WM_USER + 39;
// New intensity values (handler EEWShindo). From the real-intensity thread.
inline constexpr uint32_t EEWShindo = WM_USER + 40;
// Station list ready in EstShindoQueue. From the fetch thread of kind jma_s_B.
inline constexpr uint32_t EstShindoReady = WM_USER + 41;
// Hide unless opened by the user. From the main display at the end of a real event.
inline constexpr uint32_t HideUnlessUser = WM_USER + 44;
// Countdown update (handler EEWCountDown). From the arrival-time thread.
inline constexpr uint32_t EEWCountDown = WM_USER + 45;
// Show for the event. From the main display (ShowMeNow).
inline constexpr uint32_t ShowForEvent = WM_USER + 46;
} // namespace EstShindoMsg

// Detail map.
namespace DetailMapMsg {
// Station lists ready in KyoshinMapQueue (handler kyoshinReady). From the fetch threads and
// the shaking detector.
inline constexpr uint32_t KyoshinReady = WM_USER + 48;
// A sub-window closes (handler SubFormFree); wParam: the sub-window's tag. From its sub-windows.
inline constexpr uint32_t SubFormFree = WM_USER + 51;
// Centre on a detected quake; wParam x, lParam y: map pixel. From the shaking detector.
inline constexpr uint32_t CenterOnQuake = WM_USER + 69;
// Centre on the prefecture centre nearest to a pixel; wParam x, lParam y: map pixel, each
// in -299..699 (others are ignored). From the earthquake object and the main display.
inline constexpr uint32_t CenterOnPrefecture = WM_USER + 74;
} // namespace DetailMapMsg

// Time slider.
namespace TimeSliderMsg {
// Data ready (handler kyoshinReady). From the shaking detector.
inline constexpr uint32_t KyoshinReady = WM_USER + 49;
} // namespace TimeSliderMsg

// Prefecture map.
namespace PrefMapMsg {
// A sub-window closes (handler SubFormFree); wParam: the sub-window's tag.
inline constexpr uint32_t SubFormFree = WM_USER + 51;
// Station lists ready in KyoshinMapQueue (handler KyoshinReceived). From the shaking
// detector and the estimated-intensity code.
inline constexpr uint32_t KyoshinReceived = WM_USER + 53;
} // namespace PrefMapMsg

// Report copy window.
namespace SokuhoCopyMsg {
// Report copies wait in SokuhoCopyQueue (handler AddRec). From the earthquake object.
inline constexpr uint32_t AddRec = WM_USER + 56;
} // namespace SokuhoCopyMsg

// Shaking analysis window.
namespace AnalysisMsg {
// Restart the monitor threads after the reboot time. From the main window on automatic resume.
inline constexpr uint32_t RestartMonitor = WM_USER + 57;
// Prefecture data ready (handler PrefDataReady). From the shaking detector.
inline constexpr uint32_t PrefDataReady = WM_USER + 70;
// Station data ready (handler SpotDataReady). From the shaking detector.
inline constexpr uint32_t SpotDataReady = WM_USER + 71;
// Detection state changed ("Status: On" / "Status: Off"). From the shaking detector.
inline constexpr uint32_t StatusChanged = WM_USER + 72;
} // namespace AnalysisMsg

// NTP client window.
namespace NtpMsg {
// Restart the timer with WaitTime x 1000 - 4000 ms, at least 10000 ms. From the main window
// on automatic resume.
inline constexpr uint32_t RestartTimer = WM_USER + 61;
} // namespace NtpMsg

// From Seismora's add-on manager to an add-on's main window (another program, found by its
// caption). Loopetta's handling of them is its main window's.
namespace AddonMsg {
inline constexpr uint32_t ShowSettings = WM_USER + 62; // show your settings window
inline constexpr uint32_t NewRecords = WM_USER + 63;   // new records wait in the shared list
inline constexpr uint32_t Close = WM_USER + 64;        // close now
// wParam: the user's area code. Once, after the window was found.
inline constexpr uint32_t AreaCode = WM_USER + 65;
inline constexpr uint32_t ListCleared = WM_USER + 67; // the shared list was cleared
// The pop-up condition. wParam: low word magnitude threshold, high word intensity threshold,
// each as twice the value. lParam: bit 0 alarm only, bit 1 magnitude enabled, bit 2
// intensity enabled.
inline constexpr uint32_t PopupCondition = WM_USER + 68;
// Make an animation of a span (animation add-on only; also posted by Loopetta's manual
// window to itself). wParam: start, lParam: end, whole seconds since 1970-01-01 on the
// Japan wall clock.
inline constexpr uint32_t MakeAnimation = WM_USER + 256;
} // namespace AddonMsg

// Inside Loopetta; the receiver is its main window unless stated.
namespace LoopettaMsg {
// Intensity facts and picture are ready. From the intensity-information thread (also
// handled by the intensity-information test window).
inline constexpr uint32_t IntensityReady = WM_USER + 1;
// Image thread done; wParam: the thread's tag, lParam: 1 gave up, 0 finished. From the
// monitor-image threads.
inline constexpr uint32_t ImageThreadDone = WM_USER + 2;
// Job finished; wParam: 1 animation written, 0 failed. From the current animation job.
inline constexpr uint32_t JobFinished = WM_USER + 3;
} // namespace LoopettaMsg

// Locapin's main window.
namespace LocapinMsg {
// Close the main window. Nothing in this system posts it.
inline constexpr uint32_t CloseWindow = WM_USER + 3;
// Answers of the outside services wait in the request worker's queue. From that worker.
inline constexpr uint32_t AnswersReady = WM_USER + 4;
} // namespace LocapinMsg

// Between Seismora and the outside motion-capture tool.
namespace CaptureMsg {
// To the tool: start recording; wParam: date of the earthquake ID (yyyymmdd as an integer),
// lParam: its time (hhnnss as an integer).
inline constexpr uint32_t StartRecording = WM_USER + 30;
inline constexpr uint32_t StopRecording = WM_USER + 31; // to the tool
inline constexpr uint32_t CloseTool = WM_USER + 32;     // to the tool
// To the tool: the windows to record; wParam: main display, lParam: estimated-intensity window.
inline constexpr uint32_t WindowsToRecord = WM_USER + 33;
// From the tool to the motion-capture window: start the tool again and hand it the windows.
inline constexpr uint32_t RestartTool = WM_USER + 34;
} // namespace CaptureMsg

// Captions under which the programs' main windows are found by other programs.
namespace Captions {
inline constexpr QStringView Seismora = u"Seismoraの設定";
inline constexpr QStringView Loopetta = u"LoopettaForSeismora";
inline constexpr QStringView Courivo = u"CourivoForSeismora";
inline constexpr QStringView Servanto = u"ServantoForSeismora";
inline constexpr QStringView CaptureTool = u"動画キャプチャ";
} // namespace Captions
