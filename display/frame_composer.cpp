/*
 * Builds each displayed frame in two layers. DrawBase paints the map window, station dots,
 * caption, time and legend into FBase, but only when a list arrives or the view changes. Compose
 * copies FBase, paints the moving parts over it in a fixed order, and publishes the result as
 * FRepaint. FBaseOk gates Compose, and the constructor draws a base without stations so that
 * frames can be composed before any list. The magnification and offsets in FMap are shared by the
 * base layer and by every per-frame position conversion.
 */
#include "display/frame_composer.h"

#include "core/datetime.h"
#include "core/geodesy.h"
#include "core/log.h"
#include "core/picture.h"
#include "display/display_fonts.h"
#include "monitor/scale_palette.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <algorithm>
#include <array>
#include <exception>

namespace {
// kOrange both paints the active triangle and, in IsDragButtonOrange, identifies it by colour, so
// the two uses must agree.
const QColor kOrange(255, 128, 64);

// A raw Scale of 255 sorts as -1, below every real value, so those stations are painted first.
// Otherwise the chosen scale is used.
int SortScale(uint8_t scale, uint8_t rawScale) { return rawScale == 255 ? -1 : scale; }

// The view-switch button: black with four triangles, the orange one pointing to the other view.
QImage MakeDragButton(bool alternateView)
{
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    const QColor grey(128, 128, 128);
    auto triangle = [&](std::array<QPoint, 3> pts, const QColor& c) {
        p.setPen(c);
        p.setBrush(c);
        p.drawPolygon(pts.data(), 3);
    };
    triangle({QPoint(0, 0), QPoint(0, 24), QPoint(24, 0)}, grey);
    // With alternateView the orange triangle is the top-right one; otherwise it is the bottom-left
    // one.
    triangle({QPoint(48, 0), QPoint(48, 24), QPoint(24, 0)}, alternateView ? kOrange : grey);
    triangle({QPoint(48, 48), QPoint(48, 24), QPoint(24, 48)}, grey);
    triangle({QPoint(0, 48), QPoint(24, 48), QPoint(0, 24)}, alternateView ? grey : kOrange);
    p.end();
    SetAlpha(image);
    return image;
}

// The translucent black rounded box behind the kind caption and time.
QImage MakeTimeBox()
{
    QImage image(160, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(Qt::black);
    p.setBrush(Qt::black);
    // The rectangle spans 0..159 by 0..39, so its outline stays inside the 160 x 40 image.
    // DrawBase later draws the image at kCaptionBoxOpacity.
    p.drawRoundedRect(QRect(0, 0, 159, 39), 8, 8);
    p.end();
    SetAlpha3(image);
    return image;
}

void FillBlock(QImage& image, int x0, int y0, int size, QRgb colour)
{
    // Clips the size x size block to the image, so blocks at the edges are partly drawn and blocks
    // outside change nothing. Example: x0 -1 with size 3 on a 300-wide image writes columns 0 and
    // 1. Pixels are written directly as QRgb, so the image must be a 32-bit format such as FBase's
    // RGB32.
    for (int y = std::max(0, y0); y < std::min(image.height(), y0 + size); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = std::max(0, x0); x < std::min(image.width(), x0 + size); ++x)
            line[x] = colour;
    }
}
} // namespace

QString KyoshinKindName(TKyoshinKind kind)
{
    static const std::array<const char16_t*, KyoshinKindCount> names = {
        u"地表最大加速度", u"地表リアルタイム震度", u"地中最大加速度", u"地中リアルタイム震度", u"地表リアルタイム震度",
        u"地表最大速度", u"地中最大速度", u"地表最大変位", u"地中最大変位",
        u"地表 0.125Hz 速度応答", u"地中 0.125Hz 速度応答", u"地表 0.25Hz 速度応答", u"地中 0.25Hz 速度応答",
        u"地表 0.5Hz 速度応答", u"地中 0.5Hz 速度応答", u"地表 1.0Hz 速度応答", u"地中 1.0Hz 速度応答",
        u"", u"地表最大加速度(NR)"};
    // A kind at or beyond the table size gives an empty string; the unsigned cast sends negative
    // values there too.
    return unsigned(kind) < names.size() ? QString::fromUtf16(names[kind]) : QString();
}

void SortForBaseLayer(TKyoshinList& list, bool noiseReduction)
{
    // stable_sort keeps the incoming order among stations that are equal in both scale and name.
    std::stable_sort(list.begin(), list.end(), [noiseReduction](const TKyoshinRec& a, const TKyoshinRec& b) {
        const int sa = SortScale(noiseReduction ? a.NRScale : a.Scale, a.Scale);
        const int sb = SortScale(noiseReduction ? b.NRScale : b.Scale, b.Scale);
        if (sa != sb)
            return sa < sb;
        // The comparison returns true for the greater name, so among equal scales "B" is painted
        // before "A".
        return QString::compare(a.Name, b.Name, Qt::CaseInsensitive) > 0;
    });
}

TFrameComposer::TFrameComposer(QSize size, const QString& userFolder)
    : FMap(userFolder)
    , FUserFolder(userFolder)
    , FBase(size, QImage::Format_RGB32)
{
    FBase.fill(Qt::white);
    // FMap draws into FBase through DestBMP, which is why the map calls in DrawBase and
    // DrawMapOnly change the base layer.
    FMap.DestBMP = &FBase;
    FTimeBox = MakeTimeBox();
    FDragMain = MakeDragButton(false);
    FDragAlt = MakeDragButton(true);
    FLandMask = LoadMapPicture(QStringLiteral("LandMap4CP"));
    FEpiCenterImage = MakeEpiCenterImage(userFolder);
    FPlayIcon = LoadMapPicture(QStringLiteral("PlayRed16"));
    FLegends = MakeScaleBitmap(FKind, userFolder);
    // The map is there from the start: an earthquake is drawn even when no station list
    // ever arrives (the strong-motion display off or its sites unreachable).
    DrawBase(nullptr, TBaseLayerOptions{});
    // Frame() has a picture before the first Compose.
    FRepaint = FBase;
}

void TFrameComposer::SetKind(TKyoshinKind kind)
{
    // Legends are rebuilt only for a new kind or when the horizontal legend is null. The null case
    // retries a build that produced no picture.
    if (kind == FKind && !FLegends.Yoko.isNull())
        return;
    FKind = kind;
    FLegends = MakeScaleBitmap(kind, FUserFolder);
}

TPos TFrameComposer::MapPixel(TPosReal pos) const
{
    return LatLon2MapCord(FMap.Mag(), FMap.Map1Size, pos.Lng, pos.Lat);
}

bool TFrameComposer::CanDrawCP(TPos mapPx) const { return ::CanDrawCP(FLandMask, mapPx.X, mapPx.Y); }

void TFrameComposer::DrawBase(const TKyoshinList* list, const TBaseLayerOptions& o)
{
    // FBaseOk stays false while the base is being redrawn. It is set true on every exit: after a
    // map failure, an empty list or a caught exception.
    FBaseOk = false;
    const TPosReal centre = o.AlternateView ? FViews.Start1 : FViews.Start;
    // When there are no stations to draw, or SetMapCenter reports failure, the base holds only
    // what the map step left, with no caption, legend or dots.
    if (!FMap.SetMapCenter(FMap.Mag(), centre.Lng, centre.Lat, o.Map) || !list || list->empty()) {
        FBaseOk = true;
        return;
    }
    try {
        QPainter p(&FBase);
        p.setOpacity(kCaptionBoxOpacity);
        p.drawImage(QPoint(4, 4), FTimeBox);
        p.setOpacity(1.0);
        // Only the first record's kind and time are read, for the caption, the time text and the
        // BaseList fields.
        const TKyoshinRec& first = list->front();
        const QString caption = KyoshinKindName(first.Kind);
        if (o.SmoothFont) {
            // DrawTextLargeSmall paints into FBase itself, so this painter is ended first and
            // begun again afterwards. This keeps two painters from being active on the image at
            // once.
            p.end();
            DrawTextLargeSmall(FBase, 8, 7, caption, DisplayFont(13, true), Qt::yellow);
            p.begin(&FBase);
        } else {
            p.setFont(DisplayFont(12, true));
            p.setPen(Qt::yellow);
            p.drawText(QRect(8, 8, 160, 16), Qt::AlignLeft | Qt::AlignTop, caption);
        }
        p.setFont(DisplayFont(16, true));
        p.setPen(Qt::white);
        p.drawText(QRect(8, 23, 200, 20), Qt::AlignLeft | Qt::AlignTop, FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), first.Time));
        // The painter is ended because DrawStations and DrawLegend open their own painters on
        // FBase.
        p.end();
        DrawStations(FBase, *list, o);
        DrawLegend(FBase, o);
        // These fields record what the base now shows. They are set only when the drawing above
        // did not throw.
        FBaseWithStations = true;
        FBaseListKind = first.Kind;
        FBaseListTime = first.Time;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSimulationForm.DrawBase"), ExceptionText(e));
    }
    FBaseOk = true;
}

void TFrameComposer::DrawStations(QImage& base, const TKyoshinList& list, const TBaseLayerOptions& o)
{
    // threshold is the Scale from which small spots grow to 3 pixels. With DrawLargePoint off it
    // is 100, above every Scale that is drawn (those over 99 are skipped), so small spots all stay
    // at 2 pixels.
    const int threshold = o.DrawLargePoint ? o.LargePoint : 100;
    const int w = base.width(), h = base.height();
    const int mag = FMap.Mag();
    QPainter ellipses;
    for (const TKyoshinRec& r : list) {
        if (r.Scale > 99 || (o.NotBlueSpot && r.NRScale <= 7))
            continue;
        // DispSpot is scaled by the magnification and shifted by the map window's offset to give
        // the base pixel. Points on the border are skipped as well. Example: DispSpot.X 120, mag 2
        // and Offset_X 100 give x 140.
        const int x = r.DispSpot.X * mag - FMap.Offset_X;
        const int y = r.DispSpot.Y * mag - FMap.Offset_Y;
        if (x <= 0 || x >= w || y <= 0 || y >= h)
            continue;
        // For acmap_s_C, an NRScale of 99 or less takes its colour from ScaleColorTable, and
        // otherwise the record's colour is used unchanged. Every other kind uses the record's
        // colour forced opaque.
        const QRgb colour = r.Kind == acmap_s_C ? (r.NRScale <= 99 ? TColorToQRgb(ScaleColorTable[r.NRScale]) : r.Color) : (r.Color | 0xFF000000u);
        if (o.SpotSize == 2) {
            // The painter begins only at the first ellipse, so lists drawn as blocks, which write
            // pixels directly, never have a painter on the image. It ends when ellipses goes out
            // of scope.
            if (!ellipses.isActive())
                ellipses.begin(&base);
            ellipses.setPen(QColor::fromRgb(colour));
            ellipses.setBrush(QColor::fromRgb(colour));
            ellipses.drawEllipse(QRect(x - 2, y - 2, 4, 4));
        } else {
            // SpotSize 0 draws 2-pixel blocks below the threshold and 3-pixel blocks at or above
            // it, while SpotSize 1 always draws 3-pixel blocks. Each block starts one pixel up and
            // left of the spot.
            FillBlock(base, x - 1, y - 1, o.SpotSize == 0 && r.Scale < threshold ? 2 : 3, colour);
        }
    }
}

void TFrameComposer::DrawLegend(QImage& base, const TBaseLayerOptions& o)
{
    QPainter p(&base);
    if (o.AlternateView) {
        if (!FLegends.Tate.isNull())
            p.drawImage(QPoint(4, o.HideCPInfo ? 100 : 150), FLegends.Tate);
    } else if (!FLegends.Yoko.isNull()) {
        // The horizontal legend sits 4 pixels above the bottom. Its right edge is 4 pixels from
        // the base's right edge, or TShindo::kBoxWidth from it when current-place information is
        // shown.
        const int right = base.width() - (o.HideCPInfo ? 4 : TShindo::kBoxWidth);
        p.drawImage(QPoint(right - FLegends.Yoko.width(), base.height() - 4 - FLegends.Yoko.height()), FLegends.Yoko);
    }
}

void TFrameComposer::DrawMapOnly(int map)
{
    try {
        // Only the main view's centre is used, whatever view is current. FRepaint then shows the
        // base as it stands, without going through Compose.
        FMap.SetMapCenter(FMap.Mag(), FViews.Start.Lng, FViews.Start.Lat, map);
        FRepaint = FBase;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSimulationForm.DrawMapOnly"), ExceptionText(e));
    }
}

void TFrameComposer::DrawPlaceMarker(QImage& frame, const TFrameInput& in)
{
    // A zero raw longitude or latitude means the place is not set.
    if (in.Place.Lng.Raw() == 0 || in.Place.Lat.Raw() == 0)
        return;
    const QPoint c = ToWindow(MapPixel(in.Place));
    // The half-size shrinks by one pixel per animation step: AnimeCount 0 gives h 10 and a
    // 19-pixel square, and from count 10 on only a point is drawn. Compose calls this only for
    // counts below 11.
    const int h = 10 - in.AnimeCount;
    QPainter p(&frame);
    p.setPen(Qt::white);
    p.setBrush(Qt::NoBrush);
    if (h <= 0)
        p.drawPoint(c);
    else
        p.drawRect(QRect(c.x() - h, c.y() - h, 2 * h - 1, 2 * h - 1)); // outline from x - h to x + h - 1
}

void TFrameComposer::DrawCircles(QImage& frame, const TEventMarks& e, const TFrameInput& in)
{
    // Nothing is drawn for a canceled event, an unset place, circles that are not yet due, or an
    // unknown epicentre.
    if (e.Canceled || in.Place.Lng.Raw() == 0 || !e.DrawCircles || e.EpiCenterPx.X == 0)
        return;
    const QPoint c = ToWindow(e.EpiCenterPx);
    // Negative radii count as 0. The fill alpha is clamped and applied as painter opacity.
    const int pr = std::max(0, e.PRadius), sr = std::max(0, e.SRadius);
    const int a = std::clamp(in.CircleBlendValue, 0, 255);
    auto box = [&](int r) { return QRect(c.x() - r, c.y() - r, 2 * r, 2 * r); };
    QPainter p(&frame);
    // The P circle is drawn only while it is larger than the S circle. When filled it is a ring,
    // because the odd-even rule leaves the S disc unpainted and keeps the red disc from being
    // tinted blue. Example: pr 40 and sr 25 fill only between radius 25 and 40.
    if (sr < pr) {
        if (e.PArrived && in.CircleTransparent) {
            p.setPen(Qt::blue);
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(box(pr));
        } else {
            QPainterPath ring;
            ring.setFillRule(Qt::OddEvenFill);
            ring.addEllipse(box(pr));
            if (sr > 0)
                ring.addEllipse(box(sr));
            p.setOpacity(a / 255.0);
            p.fillPath(ring, Qt::blue);
            p.setOpacity(1.0);
        }
    }
    // Once the S wave has arrived with CircleTransparent on, only its outline is drawn; otherwise
    // a filled disc is drawn when it has a radius.
    if (e.SArrived && in.CircleTransparent) {
        p.setPen(Qt::red);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(box(sr));
    } else if (sr > 0) {
        QPainterPath disc;
        disc.addEllipse(box(sr));
        p.setOpacity(a / 255.0);
        p.fillPath(disc, Qt::red);
        p.setOpacity(1.0);
    }
    // With faint fills (alpha under 32), outlines of both circles are added so that they stay
    // visible.
    if (a < 32) {
        p.setBrush(Qt::NoBrush);
        p.setPen(Qt::blue);
        p.drawEllipse(box(pr));
        p.setPen(Qt::red);
        p.drawEllipse(box(sr));
    }
}

void TFrameComposer::DrawMark(QImage& frame, TPos mapPx)
{
    if (FEpiCenterImage.isNull())
        return;
    const QPoint c = ToWindow(mapPx);
    QPainter p(&frame);
    // Integer halves centre the image. Example: a 16-pixel image spans c-8 to c+7.
    p.drawImage(QPoint(c.x() - FEpiCenterImage.width() / 2, c.y() - FEpiCenterImage.height() / 2), FEpiCenterImage);
}

const QImage& TFrameComposer::DragButton(bool alternateView) { return alternateView ? FDragAlt : FDragMain; }

bool TFrameComposer::IsDragButtonOrange(QPoint pt, bool alternateView) const
{
    const QImage& button = alternateView ? FDragAlt : FDragMain;
    // The button is drawn centred in the frame, so the point is shifted into the button's own
    // pixels; for a 300 x 340 frame the button's origin is (126, 146). A point outside the button
    // fails valid, and only RGB is compared, not alpha.
    const QPoint local = pt - QPoint(FBase.width() / 2 - 24, FBase.height() / 2 - 24);
    if (!button.valid(local))
        return false;
    return (button.pixel(local) & 0xFFFFFF) == (kOrange.rgb() & 0xFFFFFF);
}

bool TFrameComposer::ChooseAlternateView(TPosReal epicentre, TPosReal place, bool alternateNow) const
{
    // Without a known epicentre, the current view is kept.
    if (epicentre.Lng.Raw() == 0)
        return alternateNow;
    const TPos e = MapPixel(epicentre), pl = MapPixel(place);
    // inView rebuilds a view's window as FBase's size centred on the map pixel of the view's
    // centre.
    auto inView = [&](TPosReal centre, TPos px) {
        const TPos c = MapPixel(centre);
        const int left = c.X - FBase.width() / 2, top = c.Y - FBase.height() / 2;
        return px.X >= left && px.X < left + FBase.width() && px.Y >= top && px.Y < top + FBase.height();
    };
    const bool main = inView(FViews.Start, e) && inView(FViews.Start, pl);
    const bool alt = inView(FViews.Start1, e) && inView(FViews.Start1, pl);
    // The view switches only when the current view misses the epicentre or the place and the other
    // view holds both. When both views or neither hold them, the current view stays.
    if (!alternateNow && !main && alt)
        return true;
    if (alternateNow && main && !alt)
        return false;
    return alternateNow;
}

void TFrameComposer::DrawPlayIcons(QImage& frame, const TFrameInput& in)
{
    if (FPlayIcon.isNull())
        return;
    // The icon count rises once per four animation steps, only for an AnimeCount not seen in the
    // previous frame, and wraps from 10 to 0. This shows one to ten icons.
    if (in.AnimeCount % 4 == 0 && in.AnimeCount != FLastAnimeCount && ++FPlayIconCount > 9)
        FPlayIconCount = 0;
    const int y = in.AlternateView ? (in.HideCPInfo ? 52 : 102) : 200;
    QPainter p(&frame);
    for (int i = 0; i <= FPlayIconCount; ++i) {
        // Older icons fade: each step back from the newest loses 25 of 255. Example: a count of 3
        // gives alphas 180, 205, 230 and 255.
        p.setOpacity((255 - 25 * (FPlayIconCount - i)) / 255.0);
        p.drawImage(QPoint(8 + 10 * i, y), FPlayIcon);
    }
}

bool TFrameComposer::Compose(const TFrameInput& in, bool* epicentreDrawn)
{
    // The flag is cleared before any early return, so callers never read a stale true.
    if (epicentreDrawn)
        *epicentreDrawn = false;
    if (!FBaseOk)
        return false;
    int stage = 0;
    try {
        // Every frame starts from a copy of the base, so moving parts never build up in FBase.
        FFrame = FBase.copy();
        stage = 1;
        // stage records the last step reached, and the log line for a caught exception appends it
        // to locate the failing step.
        if (!in.HideCPInfo && in.AnimeCount < 11 && in.ControllerExists && in.ControllerPopup)
            DrawPlaceMarker(FFrame, in);
        stage = 2;
        // Distances of 2000 km or more are not written. The text is right-aligned 16 pixels in
        // from the frame's top-right corner.
        if (in.ShakingDistanceKm && *in.ShakingDistanceKm < 2000) {
            QPainter p(&FFrame);
            const QFont font = DisplayFont(9);
            const QString text = QString::number(*in.ShakingDistanceKm) + QStringLiteral("km");
            p.setFont(font);
            p.setPen(Qt::black);
            const int tw = QFontMetrics(font).horizontalAdvance(text);
            p.drawText(QRect(FFrame.width() - tw - 16, 0, tw + 2, 12), Qt::AlignLeft | Qt::AlignTop, text);
        }
        // The overlay is painted before the circles and marks, which therefore lie on top of it.
        if (in.Overlay)
            in.Overlay->DrawShindo(FFrame, in.OverlayContext);
        stage = 3;
        if (in.ControllerExists && in.ControllerPopup) {
            // All circles are drawn before any mark, so no circle covers an epicentre mark.
            for (const TEventMarks& e : in.Events)
                DrawCircles(FFrame, e, in);
            // must forces the mark in two cases: EpicenterMark 2 always, and EpicenterMark 1 at
            // AnimeCount 0, 1, 8 and 9, which produces the blinking. Otherwise a mark is drawn
            // only where CanDrawCP allows it.
            const bool must = in.EpicenterMark == 2
                || (in.EpicenterMark == 1 && (in.AnimeCount == 0 || in.AnimeCount == 1 || in.AnimeCount == 8 || in.AnimeCount == 9));
            for (const TEventMarks& e : in.Events) {
                if (e.Canceled || e.EpiCenterPx.X == 0 || !(must || CanDrawCP(e.EpiCenterPx)))
                    continue;
                DrawMark(FFrame, e.EpiCenterPx);
                if (epicentreDrawn)
                    *epicentreDrawn = true;
            }
        } else if (in.HistoryMode && in.HistoryEpiCenter.X != 0) {
            DrawMark(FFrame, in.HistoryEpiCenter);
        }
        stage = 5;
        if (in.Indicator) {
            QPainter p(&FFrame);
            const int w = FFrame.width();
            // The triangle is 12 pixels and fills the top-right corner.
            const QPoint corner[3] = {QPoint(w, 0), QPoint(w, 12), QPoint(w - 12, 0)};
            p.setPen(*in.Indicator);
            p.setBrush(*in.Indicator);
            p.drawPolygon(corner, 3);
        }
        stage = 6;
        if (in.DragButtonVisible) {
            QPainter p(&FFrame);
            p.setOpacity(kCaptionBoxOpacity);
            p.drawImage(QPoint(FFrame.width() / 2 - 24, FFrame.height() / 2 - 24), DragButton(in.AlternateView));
        }
        stage = 7;
        if (in.Marquee)
            in.Marquee(FFrame);
        stage = 8;
        if (in.PlaybackOffset > 0 && in.Kyoshin)
            DrawPlayIcons(FFrame, in);
        // FLastAnimeCount is updated only after a successful frame. DrawPlayIcons compares against
        // it, so each AnimeCount advances the icons at most once.
        FLastAnimeCount = in.AnimeCount;
        // Only a completed frame replaces FRepaint; after an exception the last good frame stays
        // on screen.
        FRepaint = FFrame;
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSimulationForm.DrawNow"), ExceptionText(e) + QStringLiteral("-") + QString::number(stage));
        return false;
    }
}
