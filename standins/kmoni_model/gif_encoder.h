#pragma once
// One-frame GIF encoding with giflib: palette indices + a global colour table, no local
// table. Safe to call from several threads at once (no shared state).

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
};

// The GIF's bytes; empty when giflib refuses (a zero size or a short pixel buffer).
QByteArray EncodeGif(const TIndexedPicture& picture);
