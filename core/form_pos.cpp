/*
 * Works out monitor layout and window placement from a list of screen rectangles. Each entry holds
 * a screen's full geometry and its available work area. The list is taken from Qt at construction
 * or injected, which lets the logic run without a display. Placement picks the monitor that shares
 * the most area with the window, snaps the outer frame to that monitor's work-area edges, and
 * checks that enough of the caption strip is visible. Also reads the OS version and names monitors
 * by ordinal words.
 */
#include "core/form_pos.h"

#include "core/log.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>
#include <cstdlib>

namespace {

qint64 Area(const QRect& r)
{
    // Invalid rectangles, including the empty result of a disjoint intersection, count as zero
    // area. The product is taken in 64 bits so that large screens do not overflow an int.
    return r.isValid() ? qint64(r.width()) * r.height() : 0;
}

qint64 SharedArea(const QRect& a, const QRect& b)
{
    return Area(a.intersected(b));
}

} // namespace

TOSVersionInfo TOSVersionInfo::Create()
{
    TOSVersionInfo info;
    const QStringList parts = QSysInfo::productVersion().split(QLatin1Char('.'));
    bool ok = false;
    // When the major version is not numeric, the version fields keep their defaults. A non-numeric
    // minor version becomes 0.
    const int major = parts.value(0).toInt(&ok);
    if (ok) {
        info.FMajorVersion = major;
        info.FMinorVersion = parts.value(1).toInt();
    } else {
        LogError(QStringLiteral("TOSVersionInfo.Create"), QSysInfo::productVersion());
    }
    info.FProductName = QSysInfo::prettyProductName();
    info.FCurrentBuild = QSysInfo::kernelVersion();
    return info;
}

TFormPos::TFormPos() : TFormPos(SystemScreens()) {}

TFormPos::TFormPos(const QList<TScreenInfo>& screens, const QMargins& frame)
    : FMonitorList(screens), FFrameSize(frame), FIsMultiMonitor(screens.size() > 1)
{
}

QList<TScreenInfo> TFormPos::SystemScreens()
{
    QList<TScreenInfo> list;
    // Screens can only be queried once a QGuiApplication exists. Without one the list is empty,
    // which leaves FIsMultiMonitor false.
    if (!QGuiApplication::instance()) {
        LogError(QStringLiteral("TFormPos.GetMonitor"), QStringLiteral("no application"));
        return list;
    }
    for (const QScreen* screen : QGuiApplication::screens())
        list.append({screen->geometry(), screen->availableGeometry()});
    return list;
}

QRect TFormPos::GetDesktopArea() const
{
    QRect all;
    for (const TScreenInfo& s : FMonitorList)
        all = all.united(s.Geometry);
    return all;
}

QRect TFormPos::GetMonitorItem(int index) const
{
    return index >= 0 && index < FMonitorList.size() ? FMonitorList[index].Geometry : QRect();
}

int TFormPos::CurrentMonitor(const QRect& form) const
{
    int best = -1;
    qint64 bestArea = 0;
    for (int i = 0; i < FMonitorList.size(); ++i) {
        const qint64 shared = SharedArea(form, FMonitorList[i].Geometry);
        // The strict comparison keeps the earlier monitor on a tie. A window that overlaps no
        // monitor gives -1.
        if (shared > bestArea) {
            bestArea = shared;
            best = i;
        }
    }
    return best;
}

void TFormPos::SnapScreen(const QRect& form, int& x, int& y) const
{
    const int index = CurrentMonitor(form);
    if (index < 0)
        return;
    const QRect work = FMonitorList[index].Available;
    const int w = form.width() + FFrameSize.left() + FFrameSize.right();
    const int h = form.height() + FFrameSize.top() + FFrameSize.bottom();
    // Work-area edges as exclusive right and bottom coordinates.
    const int workRight = work.x() + work.width();
    const int workBottom = work.y() + work.height();
    // x and y place the client area. Subtracting the frame margins gives the outer frame corner
    // that is snapped.
    int outerX = x - FFrameSize.left();
    int outerY = y - FFrameSize.top();
    if (std::abs(outerX - work.x()) < FSnapBuffer)
        outerX = work.x();
    if (std::abs(outerY - work.y()) < FSnapBuffer)
        outerY = work.y();
    // The right and bottom snaps are tested after the left and top ones, so they win when the
    // window nearly fills the work area. Example: with a left frame of 8, x = 13 gives outerX 5,
    // which snaps to work.x() when FSnapBuffer exceeds 5 and makes x equal work.x() + 8.
    if (std::abs(outerX + w - workRight) < FSnapBuffer)
        outerX = workRight - w;
    if (std::abs(outerY + h - workBottom) < FSnapBuffer)
        outerY = workBottom - h;
    x = FFrameSize.left() + outerX;
    y = FFrameSize.top() + outerY;
}

bool TFormPos::CheckBoundsRect(QRect& form, bool checkPosition, int captionHeight) const
{
    if (!checkPosition)
        return false;
    // Only the caption strip matters. For a 400-pixel-wide form with a 30-pixel caption, the strip
    // is 12000 px², so more than 2400 px² of it must lie on a single monitor.
    const QRect strip(form.x(), form.y(), form.width(), captionHeight);
    qint64 largest = 0;
    for (const TScreenInfo& s : FMonitorList)
        largest = std::max(largest, SharedArea(strip, s.Geometry));
    // A captionHeight of 0 gives a strip area of 0, so the form is always moved.
    if (double(largest) <= 0.2 * double(Area(strip))) {
        // The primary monitor's corner: (0, 0) on the usual layouts.
        form.moveTopLeft(FMonitorList.isEmpty() ? QPoint(0, 0) : FMonitorList.first().Geometry.topLeft());
        // False both when no check was asked for and when the form was moved. True means the
        // caption was visible enough and form is unchanged.
        return false;
    }
    return true;
}

QString TFormPos::GetMonitorStr(int value)
{
    static const char* const kWords[] = {"primary", "secondary", "tertiary", "quaternary", "quinary",
                                         "senary",  "septenary", "octonary", "nonary",     "denary"};
    if (value >= 0 && value <= 9)
        return QString::fromLatin1(kWords[value]);
    // Values outside 0..9 get a numeric suffix, for example 10 gives "10th".
    return QString::number(value) + QStringLiteral("th");
}
