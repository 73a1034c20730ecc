#pragma once
// The program's windows after the main window, in their creation order: one table, so that
// adding a window is one line. A window whose feature is not built yet has no factory and
// is simply not created; everything that asks for it gets none.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class TSeismoraSettings;
class IMainFormLink;

enum class TWindowId {
    SimulationForm,    // main display
    NTPClientForm,     // NTP client
    EqLogForm,         // report log
    MotionCaptureForm, // motion capture
    DiagnosisForm,     // application diagnosis
    EstShindoForm,     // estimated intensity
    DetailMapForm,     // detail map
    TimeSliderForm,    // time slider
    KMCtrlForm,        // monitor time control
    PrefMapForm,       // prefecture map
    SokuhoCopyForm,    // report copy
    KMAnalyzeForm,     // shaking analysis
    TimeSetForm,       // time setting
    DummyForm,         // the invisible window shown to keep the focus where it is
};

// One created window and what the program asks of it. Every hook may be empty.
class TSimulationForm;

struct TAppWindow {
    std::unique_ptr<QWidget> Widget;
    std::function<void(TSeismoraSettings&)> WriteIni; // stores its keys at close
    std::function<void()> Close;       // hides it at close (the main display ends its event)
    std::function<void()> Terminate;   // ends its threads, each joined within 2 s
    std::function<void()> OpenForUser; // shown as opened by the user (menu, double click)
    std::function<void()> KyoshinTerminate; // ends its strong-motion threads (before a suspend)
};

class TSimulationForm;

struct TWindowContext {
    TSeismoraSettings& Settings;
    IMainFormLink& MainForm;
    TSimulationForm* Display = nullptr; // set once the main display exists
};

struct TWindowEntry {
    TWindowId Id;
    const char* Name;
    std::function<TAppWindow(TWindowContext&)> Create; // empty: not built yet
};

// The creation order.
const std::vector<TWindowEntry>& WindowCreationOrder();

// The windows that exist, owned here; destroyed in reverse creation order.
class TAppWindows {
public:
    TAppWindows() = default;
    ~TAppWindows() { DestroyAll(); }
    TAppWindows(const TAppWindows&) = delete;
    TAppWindows& operator=(const TAppWindows&) = delete;

    // Creates every window of the table that has a factory; a failing one is logged and
    // left out.
    void CreateAll(TWindowContext& context, const std::vector<TWindowEntry>& order = WindowCreationOrder());
    TAppWindow* Find(TWindowId id);
    QWidget* Widget(TWindowId id);

    // Closing: hides them, stores their keys in the closing order, ends their threads.
    void CloseAll();
    void WriteIni(TSeismoraSettings& settings);
    void TerminateAll();
    void DestroyAll();

private:
    std::vector<std::pair<TWindowId, TAppWindow>> m_windows;
};

// Links the clock window to the monitor control window (clock changes counted there, the
// internal synchronisation asked after a resume), when both exist.
void WireClockWindows(TAppWindows& windows);
// Lets the clock thread of the monitor control window write the diagnosis's "PC時計" row,
// when both windows exist.
void WireDiagnosisClockRow(TAppWindows& windows);
class TApplicationDiagnosisForm;
class TKMCtrlForm;
void WireDiagnosisClockRow(TApplicationDiagnosisForm* diagnosis, TKMCtrlForm* ctrl);

// Links the strong-motion views to the main display (its double click, the slider's play
// message) and to the shaking detector (the detail map's centre, the slider's episodes),
// when they exist.
void WireViewWindows(TAppWindows& windows);

// A borderless 1 x 1 window at (0, 0), fully transparent: showing it keeps the keyboard
// focus away from a window that pops up.
std::unique_ptr<QWidget> MakeDummyForm();
