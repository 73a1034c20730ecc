#pragma once
// Reading a monitor picture: the GIF's bytes -> the colour and scale of every station.
//
// The picture must be exactly 352 x 400 with a global colour table; frame 0 is read by
// palette index and the index looked up in that table. A station's pixel is OrgSpot, four
// rows lower on version-3 pictures for stations south of 29.147364 degrees. A grey pixel
// (R = G = B, white and black included) is no reading (scale 255); any other colour gets the
// scale of the nearest bar colour. A pixel outside the picture or an index beyond the colour
// table is no reading too. Too many stations without a reading make the picture invalid.

#include "monitor/scale_palette.h"
#include "monitor/station_list.h"

#include <QByteArray>
#include <QRgb>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

inline constexpr TPos MonitorImageSize{352, 400};

// Frame 0 of a GIF by palette index, with the global colour table.
struct TGifFrame {
    TPos ScreenSize;                // the picture's (logical screen's) size
    int Left = 0, Top = 0;          // frame 0's rectangle on the screen
    int Width = 0, Height = 0;
    std::array<QRgb, 256> Colors{}; // global colour table
    int ColorCount = 0;
    std::vector<uint8_t> Pixels;    // Width x Height indices, row by row

    // Colour table index of the screen pixel (x, y); -1 outside frame 0.
    int IndexAt(int x, int y) const
    {
        x -= Left;
        y -= Top;
        if (x < 0 || y < 0 || x >= Width || y >= Height)
            return -1;
        return Pixels[std::size_t(y) * std::size_t(Width) + std::size_t(x)];
    }
};

// Decodes frame 0 of a GIF held in memory (buffers of frame are reused). When
// requiredSize is non-zero the picture must have exactly that size. False with a message
// for a picture that is not a GIF, has another size, has no global colour table, whose
// frame 0 has a colour table of its own or lies outside the picture, or that is truncated
// or corrupt. Our own decoder: one pass over the blocks, LZW strings copied from where they
// first appeared in the output (several times faster than giflib on these pictures).
bool DecodeGifFrame0(const QByteArray& bytes, TGifFrame& frame, QString& error, TPos requiredSize = {0, 0});
// The same through giflib: the reference the tests and benchmarks compare against.
bool DecodeGifFrame0WithGiflib(const QByteArray& bytes, TGifFrame& frame, QString& error, TPos requiredSize = {0, 0});

struct TPictureReadOptions {
    int KyoshinVersion = 3; // 2 or 3 (the analysis fetcher always reads as 3)
    int MaxSpotError = 700; // stations without a reading that make the picture invalid
};

struct TPictureReadResult {
    bool Ok = false;
    bool TooManyGrey = false; // failed on MaxSpotError (the fetcher pauses 100 ms before its next try)
    QString Error;            // why the picture was refused
    int Valid = 0;            // stations with a reading
    int Grey = 0;             // stations without a reading (Unreadable included)
    int Unreadable = 0;       // pixel outside the picture or index beyond the colour table
};

// The pixel sampled for a station.
TPos MonitorSpot(const TKyoshinRec& rec, int kyoshinVersion);

// One per fetch thread: owns its palette and its decoding buffers.
class TPictureReader {
public:
    // Decodes bytes and fills Color, Scale and NRScale of every station in list.
    TPictureReadResult Read(const QByteArray& bytes, TKyoshinList& list, const TPictureReadOptions& options);
    // The sampling half on an already decoded frame.
    TPictureReadResult Sample(const TGifFrame& frame, TKyoshinList& list, const TPictureReadOptions& options);

    const TScalePalette& Palette() const { return m_palette; }
    const TGifFrame& Frame() const { return m_frame; }

private:
    TScalePalette m_palette;
    TColorTableScales m_scales{m_palette};
    TGifFrame m_frame;
};
