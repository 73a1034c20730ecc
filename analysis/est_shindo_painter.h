#pragma once
// Drawing of the estimated-intensity list into pictures, without a widget: the window blits
// what this draws, the command line writes it to a file, the add-on snapshot copies part of it.
//
// Columns: "都道府県" (72 px), "予想震度" (150 px: the scale bar with the estimate, the grey
// marker of the real-time intensity now and the black marker of the maximum so far, and the
// two intensities as numbers) and "状態" (38 px, right-aligned: seconds left or "到達").

#include "analysis/est_shindo_model.h"

#include <QImage>
#include <QRect>
#include <optional>

namespace estlayout {
inline constexpr int NameWidth = 72;
inline constexpr int ScaleWidth = 150;
inline constexpr int StateWidth = 38;
inline constexpr int Width = NameWidth + ScaleWidth + StateWidth;
inline constexpr int HeaderHeight = 18;
inline constexpr int RowHeight = 17;
inline constexpr int GaugeWidth = 140;
inline constexpr int GaugePanelHeight = 16;
} // namespace estlayout

// The scale bar picture (ScaleBitmap): 100 x 8, column x in the colour of scale x.
const QImage& EstScaleBitmap();
// The markers (Sankaku_Gray, Sankaku): 5 x 5 triangles pointing down.
const QImage& EstMarker(bool grey);

// One "予想震度" cell, drawn into a white cell-sized picture and copied to cell.topLeft().
void DrawShindoCell(QPainter& p, const QRect& cell, const TPrefRec& row);
// One "状態" cell.
void DrawStateCell(QPainter& p, const QRect& cell, const QString& text);

// The whole list: header (unless withHeader is false) and one row per prefecture in the
// model's order, the state column from StateText(now, countDown).
QImage RenderEstShindoList(const TEstShindoModel& model, TDateTime now, bool countDown, bool withHeader = true);

// Status panel 3: "N%" at (2, 1) and the gauge from x = 35 to 135 (grey to the middle, light
// grey beyond; blue up to the value, red beyond the middle when over it). No value: empty.
QImage RenderGauge(std::optional<double> q);

// CopyBitmap: from the list drawn without header, 50 px of the name column from x = 4 and
// 148 px of the scale column from x = 72, side by side into target at rect.
void CopyListPart(const QImage& rowsPicture, QImage& target, const QRect& rect);
