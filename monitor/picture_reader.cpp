/*
 * Decodes the first frame of a monitor GIF from memory with giflib and turns each station's pixel
 * into a scale reading. DecodeGifFrame0WithGiflib feeds the bytes to giflib through
 * ReadFromMemory. It checks the screen size and the global colour table, skips extension blocks up
 * to the first image descriptor, then copies that frame's pixels, deinterlaced, and the global
 * palette into a TGifFrame. TPictureReader::Read decodes into its own m_frame through
 * DecodeGifFrame0. Sample then maps each station's spot, via MonitorSpot, to a palette index and a
 * scale, and stops early once too many stations have none.
 */
#include "monitor/picture_reader.h"

#include "core/log.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <exception>

namespace {

struct TMemorySource {
    const GifByteType* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
};

int ReadFromMemory(GifFileType* gif, GifByteType* dest, int length)
{
    auto* src = static_cast<TMemorySource*>(gif->UserData);
    if (length <= 0)
        return 0;
    // Copies at most what is left, so pos never passes size and a read at the end returns fewer
    // bytes, or 0.
    const std::size_t n = std::min(std::size_t(length), src->size - src->pos);
    std::memcpy(dest, src->data + src->pos, n);
    src->pos += n;
    return int(n);
}

QString GifError(const char* what, int code)
{
    const char* text = GifErrorString(code);
    return QStringLiteral("%1 (%2)").arg(QLatin1String(what), text ? QLatin1String(text) : QLatin1String("unknown error"));
}

class TGifCloser {
public:
    explicit TGifCloser(GifFileType* gif) : m_gif(gif) {}
    // Being on the stack, it closes the giflib handle on every return after a successful open.
    ~TGifCloser()
    {
        int err = 0;
        DGifCloseFile(m_gif, &err);
    }
    TGifCloser(const TGifCloser&) = delete;
    TGifCloser& operator=(const TGifCloser&) = delete;

private:
    GifFileType* m_gif;
};

bool SkipExtension(GifFileType* gif)
{
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
        return false;
    // A null block marks the end of the extension's sub-blocks.
    while (block) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
            return false;
    }
    return true;
}

bool ReadPixels(GifFileType* gif, TGifFrame& frame)
{
    GifByteType* pixels = frame.Pixels.data();
    const int w = frame.Width;
    // Interlaced frames store rows in four passes (0, 8, 16…; 4, 12…; 2, 6…; 1, 3, 5…). Each row
    // is written at its real y, so Pixels always runs top to bottom. For height 10 the passes give
    // rows 0,8; 4; 2,6; then 1,3,5,7,9.
    if (!gif->Image.Interlace) {
        for (int y = 0; y < frame.Height; ++y)
            if (DGifGetLine(gif, pixels + std::size_t(y) * std::size_t(w), w) == GIF_ERROR)
                return false;
        return true;
    }
    static constexpr int kStart[] = {0, 4, 2, 1};
    static constexpr int kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < frame.Height; y += kStep[pass])
            if (DGifGetLine(gif, pixels + std::size_t(y) * std::size_t(w), w) == GIF_ERROR)
                return false;
    return true;
}

} // namespace

bool DecodeGifFrame0WithGiflib(const QByteArray& bytes, TGifFrame& frame, QString& error, TPos requiredSize)
{
    // Cleared first, so a failed decode leaves no size or colour count from an earlier picture.
    frame.Width = frame.Height = frame.ColorCount = 0;
    TMemorySource source{reinterpret_cast<const GifByteType*>(bytes.constData()), std::size_t(bytes.size()), 0};
    int err = 0;
    GifFileType* gif = DGifOpen(&source, ReadFromMemory, &err);
    if (!gif) {
        // The "GIF8" signature tells a damaged GIF apart from something that is not a GIF at all.
        error = bytes.startsWith("GIF8") ? GifError("corrupt or truncated picture", err) : GifError("not a GIF picture", err);
        return false;
    }
    TGifCloser closer(gif);

    frame.ScreenSize = TPos{gif->SWidth, gif->SHeight};
    // A requiredSize.X of 0 or less turns the size check off.
    if (requiredSize.X > 0 && !(frame.ScreenSize == requiredSize)) {
        error = QStringLiteral("picture is %1 x %2, not %3 x %4")
                    .arg(gif->SWidth).arg(gif->SHeight).arg(requiredSize.X).arg(requiredSize.Y);
        return false;
    }
    const ColorMapObject* map = gif->SColorMap;
    if (!map || !map->Colors || map->ColorCount <= 0) {
        error = QStringLiteral("picture has no global colour table");
        return false;
    }

    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
            error = GifError("corrupt or truncated picture", gif->Error);
            return false;
        }
        if (type == TERMINATE_RECORD_TYPE) {
            error = QStringLiteral("picture has no frame");
            return false;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            if (!SkipExtension(gif)) {
                error = GifError("corrupt or truncated picture", gif->Error);
                return false;
            }
            continue;
        }
        if (type == IMAGE_DESC_RECORD_TYPE)
            break;
        error = QStringLiteral("corrupt picture (unknown block)");
        return false;
    }

    if (DGifGetImageDesc(gif) == GIF_ERROR) {
        error = GifError("corrupt or truncated picture", gif->Error);
        return false;
    }
    const GifImageDesc& desc = gif->Image;
    // Only the global table is copied into frame.Colors, so a frame with its own table would be
    // read with the wrong colours.
    if (desc.ColorMap) {
        error = QStringLiteral("frame 0 has a colour table of its own");
        return false;
    }
    if (desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0
        || desc.Left + desc.Width > gif->SWidth || desc.Top + desc.Height > gif->SHeight) {
        error = QStringLiteral("frame 0 lies outside the picture");
        return false;
    }

    frame.Left = desc.Left;
    frame.Top = desc.Top;
    frame.Width = desc.Width;
    frame.Height = desc.Height;
    frame.Pixels.resize(std::size_t(desc.Width) * std::size_t(desc.Height));
    if (!ReadPixels(gif, frame)) {
        // Width and Height are zeroed so that half-read pixels are not taken as a frame.
        frame.Width = frame.Height = 0;
        error = GifError("corrupt or truncated picture", gif->Error);
        return false;
    }

    // At most 256 palette entries are copied, since GIF indices are single bytes.
    frame.ColorCount = std::min(map->ColorCount, 256);
    for (int i = 0; i < frame.ColorCount; ++i) {
        const GifColorType& c = map->Colors[i];
        frame.Colors[std::size_t(i)] = qRgb(c.Red, c.Green, c.Blue);
    }
    return true;
}

TPos MonitorSpot(const TKyoshinRec& rec, int kyoshinVersion)
{
    // South of 29.147364 degrees (lat x 10000 below 291473.64) version-3 pictures put the
    // station four rows lower.
    const bool south = rec.LonLat.Lat.Raw() * 100 < 29147364;
    return TPos{rec.OrgSpot.X, rec.OrgSpot.Y + (kyoshinVersion == 3 && south ? 4 : 0)};
}

TPictureReadResult TPictureReader::Sample(const TGifFrame& frame, TKyoshinList& list, const TPictureReadOptions& options)
{
    TPictureReadResult result;
    // The colour-to-scale lookup is rebuilt for this frame's palette before any station is
    // sampled.
    m_scales.Reset(frame.Colors.data(), frame.ColorCount);
    const int64_t width = frame.ScreenSize.X, height = frame.ScreenSize.Y;
    for (TKyoshinRec& rec : list) {
        const TPos p = MonitorSpot(rec, options.KyoshinVersion);
        // A spot outside the screen gets index -1 and, like an index beyond the palette, counts as
        // unreadable and as grey.
        const int index = (p.X >= 0 && p.Y >= 0 && p.X < width && p.Y < height) ? frame.IndexAt(p.X, p.Y) : -1;
        uint8_t scale = NoScale;
        if (index >= 0 && index < frame.ColorCount) {
            rec.Color = frame.Colors[std::size_t(index)];
            scale = m_scales.Scale(index);
        } else {
            rec.Color = TScalePalette::GetColor(NoScale);
            ++result.Unreadable;
        }
        rec.Scale = scale;
        rec.NRScale = scale;
        if (scale != NoScale) {
            ++result.Valid;
            continue;
        }
        // Every station without a scale counts as grey, readable or not. Reaching MaxSpotError
        // returns at once with Ok unset, leaving the stations after it with their earlier values.
        if (++result.Grey >= options.MaxSpotError) {
            result.TooManyGrey = true;
            result.Error = QStringLiteral("%1 stations without a reading (limit %2)").arg(result.Grey).arg(options.MaxSpotError);
            return result;
        }
    }
    result.Ok = true;
    return result;
}

TPictureReadResult TPictureReader::Read(const QByteArray& bytes, TKyoshinList& list, const TPictureReadOptions& options)
{
    TPictureReadResult result;
    try {
        if (!DecodeGifFrame0(bytes, m_frame, result.Error, MonitorImageSize))
            return result;
        return Sample(m_frame, list, options);
    } catch (const std::exception& e) {
        result.Ok = false;
        result.Error = QString::fromLocal8Bit(e.what());
        LogError(QStringLiteral("TPictureReader.Read"), result.Error);
    }
    return result;
}
