#pragma once
// Writes small GIF pictures with giflib for the monitor tests and benchmarks.

#include <QByteArray>
#include <QRgb>
#include <cstdint>
#include <vector>

struct TGifPicture {
    int ScreenWidth = 352;
    int ScreenHeight = 400;
    std::vector<QRgb> Colors;     // colour table (padded to a power of two, at least 2)
    bool GlobalTable = true;      // as the global table (else none)
    bool LocalTable = false;      // also give frame 0 a local copy of it
    int Left = 0, Top = 0;        // frame 0's rectangle; 0 width/height = the whole screen
    int Width = 0, Height = 0;
    bool Interlace = false;
    bool GraphicsControl = true;  // a graphics-control extension before the frame
    std::vector<uint8_t> Pixels;  // Width x Height indices (frame size)
    int ExtraFrames = 0;          // further frames after frame 0 (all index 0)
};

// The encoded picture; empty on failure.
QByteArray MakeGif(const TGifPicture& pic);

// A 352 x 400 picture whose colour table holds the 100 bar colours (indices 0..99), then
// white, light grey and black (100..102), with every pixel set to `background`.
TGifPicture MonitorGifPicture(uint8_t background = 100);
