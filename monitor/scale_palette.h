#pragma once
// The monitor's 100-step colour bar: a pixel colour back to its step (the scale, 0..99)
// and a step to its colour. 255 is the scale of "no reading" (a grey, white or black pixel).
//
// A palette is owned by one thread; the colour table itself is read-only and may be read by
// any thread.

#include "core/records.h"

#include <QByteArray>
#include <QRgb>
#include <array>
#include <cstdint>
#include <vector>

// The bar as Windows colour values (0x00BBGGRR: red is the low byte); index = scale.
extern const std::array<uint32_t, 100> ScaleColorTable;

inline constexpr uint8_t NoScale = 255;

// A 0x00BBGGRR colour as an opaque QRgb.
constexpr QRgb TColorToQRgb(uint32_t c)
{
    return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

// "#RRGGBB" of a colour.
QByteArray ColorHexText(QRgb color);

class TScalePalette {
public:
    TScalePalette();

    // Empties the list and loads the table again.
    void Reset();
    // The scale of the table colour nearest to (R, G, B) (Euclidean distance in RGB; ties
    // go to the lower scale); 255 for a grey (R = G = B) or when the list is empty.
    uint8_t GetScaleOfNearestColor(uint8_t R, uint8_t G, uint8_t B) const;
    uint8_t GetScaleOfNearestColor(QRgb color) const
    {
        return GetScaleOfNearestColor(uint8_t(qRed(color)), uint8_t(qGreen(color)), uint8_t(qBlue(color)));
    }
    // Table colour for 0..99; white for any other value.
    static QRgb GetColor(int value);
    int Count() const { return int(FList.size()); }
    // Entry at value, or none outside 0..Count-1.
    const TColorRec* GetItem(int value) const;

private:
    void LoadPalette();

    std::vector<TColorRec> FList;
};

// Scales of the colours of one picture's colour table, each worked out once and only when a
// station needs it: a picture has at most 256 colours but thousands of station pixels.
class TColorTableScales {
public:
    explicit TColorTableScales(const TScalePalette& palette) : m_palette(palette) {}

    // Forgets the colours of the previous picture.
    void Reset(const QRgb* colors, int count);
    // The scale of colour table entry `index` (0..255); 255 for an entry beyond the table.
    uint8_t Scale(int index)
    {
        if (index < 0 || index >= m_count)
            return NoScale;
        if (m_scale[index] < 0)
            m_scale[index] = m_palette.GetScaleOfNearestColor(m_colors[index]);
        return uint8_t(m_scale[index]);
    }

private:
    const TScalePalette& m_palette;
    const QRgb* m_colors = nullptr;
    int m_count = 0;
    std::array<int16_t, 256> m_scale{};
};
