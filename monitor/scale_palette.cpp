/*
 * Builds the palette's list from ScaleColorTable, one entry per colour with its index as scale,
 * and answers nearest-colour lookups by a linear scan of that list. TColorTableScales caches those
 * answers for one picture's colour table, one slot per index. GetColor reads the table itself, so
 * it needs no palette object.
 */
#include "monitor/scale_palette.h"

#include "core/log.h"

#include <algorithm>
#include <climits>
#include <exception>

// From dark blue (weakest) through green, yellow and orange to dark red (strongest).
const std::array<uint32_t, 100> ScaleColorTable = {
    0xD20400, 0xD40C00, 0xD91400, 0xDE1B00, 0xE12000, 0xE62800, 0xEA2F00, 0xF03800, 0xF43F00, 0xFB4600,
    0xF25200, 0xE56000, 0xD96D00, 0xCD7D00, 0xC58700, 0xB99500, 0xADA400, 0xA1B300, 0x96C000, 0x91CD00,
    0x84D304, 0x7BD70A, 0x71DB12, 0x6BDE16, 0x62E31D, 0x59E723, 0x50EC2A, 0x47F030, 0x41F435, 0x39F63C,
    0x33FA48, 0x2DFB56, 0x28FB64, 0x26FC6B, 0x21FB79, 0x1DFD87, 0x19FC93, 0x13FEA3, 0x11FDAB, 0x0EFEB4,
    0x0BFFC2, 0x09FFC9, 0x08FFCD, 0x07FFD4, 0x05FFDB, 0x04FFE3, 0x03FFE9, 0x02FFEE, 0x01FFF5, 0x00FDFA,
    0x00FBFF, 0x00F8FF, 0x00F6FF, 0x00F2FF, 0x00EDFF, 0x00EAFF, 0x00E7FF, 0x00E4FF, 0x00E0FF, 0x00DCFF,
    0x00D6FF, 0x00D1FF, 0x00C7FF, 0x00C0FF, 0x00B7FF, 0x00AEFF, 0x00AAFF, 0x00A1FF, 0x0099FF, 0x008CFF,
    0x0089FF, 0x0082FF, 0x007BFF, 0x0073FF, 0x006AFF, 0x0061FF, 0x005DFF, 0x0055FF, 0x004CFF, 0x0046FF,
    0x0040FE, 0x0038FC, 0x0031FC, 0x002AFB, 0x0022FA, 0x001DF9, 0x0016F8, 0x000FF7, 0x0007F5, 0x0000F2,
    0x0000F0, 0x0000E9, 0x0000E1, 0x0000D8, 0x0000D0, 0x0000CA, 0x0000C2, 0x0000BA, 0x0000B2, 0x000099,
};

TScalePalette::TScalePalette()
{
    LoadPalette();
}

void TScalePalette::Reset()
{
    try {
        FList.clear();
        LoadPalette();
    } catch (const std::exception& e) {
        // Reset and LoadPalette log an exception instead of passing it on, so the list may then be
        // empty or only partly loaded.
        LogError(QStringLiteral("TScalePalette.Reset"), QString::fromLocal8Bit(e.what()));
    }
}

void TScalePalette::LoadPalette()
{
    try {
        // The reserve adds to what the list already holds because LoadPalette appends; Reset
        // empties the list first, so the table is not loaded twice.
        FList.reserve(FList.size() + ScaleColorTable.size());
        for (std::size_t i = 0; i < ScaleColorTable.size(); ++i) {
            TColorRec rec;
            rec.RGB = TColorToQRgb(ScaleColorTable[i]);
            rec.R = uint8_t(qRed(rec.RGB));
            rec.G = uint8_t(qGreen(rec.RGB));
            rec.B = uint8_t(qBlue(rec.RGB));
            // An entry's position in FList equals its Scale, and GetItem relies on this when it
            // indexes FList by value.
            rec.Scale = uint8_t(i);
            FList.push_back(rec);
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TScalePalette.LoadPalette"), QString::fromLocal8Bit(e.what()));
    }
}

uint8_t TScalePalette::GetScaleOfNearestColor(uint8_t R, uint8_t G, uint8_t B) const
{
    // Greys, white and black included, return NoScale without scanning the list.
    if (R == G && G == B)
        return NoScale;
    // Squared integer distances order the entries exactly as the Euclidean ones do.
    // The largest possible distance is 3 x 255 x 255, so the first entry always wins at first
    // and a later one only when strictly nearer: ties go to the lower scale.
    uint8_t best = NoScale;
    int bestDistance = INT_MAX;
    for (const TColorRec& e : FList) {
        const int dr = int(R) - e.R, dg = int(G) - e.G, db = int(B) - e.B;
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            best = e.Scale;
            bestDistance = d;
        }
    }
    return best;
}

QRgb TScalePalette::GetColor(int value)
{
    // Negative values and values of 100 or more, NoScale among them, give white.
    if (value < 0 || value >= int(ScaleColorTable.size()))
        return qRgb(255, 255, 255);
    return TColorToQRgb(ScaleColorTable[std::size_t(value)]);
}

const TColorRec* TScalePalette::GetItem(int value) const
{
    if (value < 0 || value >= Count())
        return nullptr;
    return &FList[std::size_t(value)];
}

void TColorTableScales::Reset(const QRgb* colors, int count)
{
    m_colors = colors;
    // Null colours give a count of 0, so every Scale call then returns NoScale; otherwise the
    // count is held to 0..256, the size of m_scale.
    m_count = colors ? std::clamp(count, 0, 256) : 0;
    // -1 marks an entry not looked up yet; a real scale is 0..99 or 255, so it fits int16_t and
    // never equals the mark.
    m_scale.fill(-1);
}

QByteArray ColorHexText(QRgb color)
{
    // Alpha is masked off and the hex padded to six digits: 0xFF00FF00 gives "#00FF00".
    return '#' + QByteArray::number(color & 0xFFFFFFu, 16).rightJustified(6, '0').toUpper();
}
