#pragma once
// Placement of windows on the monitors: which monitor a window is on, snapping a moved
// window to the edges of its monitor's work area, bringing back a window whose saved
// position lies off every monitor. Works on rectangles and a list of screens, so it runs
// without windows; the default constructor reads the screens of the running application.
//
// The operating-system record (TOSVersionInfo) is read from QSysInfo.

#include <QList>
#include <QMargins>
#include <QRect>
#include <QString>

// One monitor: its whole area and its work area (without panels and docks).
struct TScreenInfo {
    QRect Geometry;
    QRect Available;
};

struct TOSVersionInfo {
    int FMajorVersion = 0;
    int FMinorVersion = 0;
    QString FProductName;  // e.g. "Debian GNU/Linux 12 (bookworm)"
    QString FCurrentBuild; // the kernel version, e.g. "6.1.0-18-amd64"

    // Reads the running system.
    static TOSVersionInfo Create();
};

class TFormPos {
public:
    // The screens of the running application (QGuiApplication::screens(), primary first).
    TFormPos();
    // A given list of screens, primary first; frame = invisible border widths of windows.
    explicit TFormPos(const QList<TScreenInfo>& screens, const QMargins& frame = {});

    static QList<TScreenInfo> SystemScreens();

    int MonitorCount() const { return int(FMonitorList.size()); }
    bool MultiMonitor() const { return FIsMultiMonitor; }
    QMargins FrameSize() const { return FFrameSize; }
    void SetSnapBuffer(int pixels) { FSnapBuffer = pixels; }

    // The union of all monitor rectangles.
    QRect GetDesktopArea() const;
    QRect Desktop() const { return GetDesktopArea(); }
    // One monitor's rectangle; an empty one for an index out of range.
    QRect GetMonitorItem(int index) const;

    // Index of the monitor sharing the largest area with the window; -1 for none.
    int CurrentMonitor(const QRect& form) const;
    // Adjusts the proposed top-left (x, y) of a window being moved so that its edges snap
    // to the work area of its current monitor when they come within the snap buffer.
    void SnapScreen(const QRect& form, int& x, int& y) const;
    // With checkPosition on: when at most a fifth of the window's title strip (its top
    // captionHeight pixels) lies on any monitor, moves the window to the primary monitor's
    // top-left corner and gives false; otherwise true. With it off: false at once.
    bool CheckBoundsRect(QRect& form, bool checkPosition, int captionHeight = kCaptionHeight) const;

    // "primary", "secondary", ... "denary" for 0 to 9; otherwise the number + "th".
    static QString GetMonitorStr(int value);

    static constexpr int kCaptionHeight = 24;

private:
    QList<TScreenInfo> FMonitorList;
    QMargins FFrameSize;
    int FSnapBuffer = 16;
    bool FIsMultiMonitor = false;
};
