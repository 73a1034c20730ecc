#pragma once
// One-frame GIF encoding with giflib: palette indices + a global colour table, no local
// table; with a transparent index, a GIF89a whose graphic-control block names it (as the
// monitor's pictures are), else a GIF87a. Safe to call from several threads at once (no
// shared state).

#include <QByteArray>
#include <QRgb>
#include <array>
#include <cstdint>
#include <vector>

struct TIndexedPicture {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Pixels;   // Width x Height indices, row by row
    std::array<QRgb, 256> Colors{}; // global colour table (entries beyond the used ones black)
    int TransparentIndex = -1;      // 0..255: that index is transparent; -1: none
};

// The GIF's bytes; empty when giflib refuses (a zero size or a short pixel buffer).
QByteArray EncodeGif(const TIndexedPicture& picture);
