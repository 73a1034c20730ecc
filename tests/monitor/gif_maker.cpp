/*
 * Builds GIF bytes in memory with giflib from a TGifPicture description, and makes the
 * monitor-sized test picture. MakeGif opens an encoder that appends to a QByteArray through
 * WriteToArray and writes the screen descriptor with a map from MakeMap. For each frame it then
 * writes an optional graphics-control extension, an image descriptor and the rows. Only the first
 * frame uses the picture's geometry, interlace, local table and pixels; extra frames cover the
 * screen with index 0. A giflib error at any step returns an empty array.
 */
#include "gif_maker.h"

#include "monitor/scale_palette.h"

#include <gif_lib.h>

#include <memory>

namespace {

int WriteToArray(GifFileType* gif, const GifByteType* data, int length)
{
    // UserData is the QByteArray given to EGifOpen. Returning length tells giflib every byte was
    // taken.
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
    return length;
}

struct MapFree {
    void operator()(ColorMapObject* m) const { GifFreeMapObject(m); }
};

std::unique_ptr<ColorMapObject, MapFree> MakeMap(const std::vector<QRgb>& colors)
{
    // giflib needs a power-of-two map size of at least 2: 3 colours give 4 and 103 give 128. The
    // unused entries are black.
    int size = 2;
    while (size < int(colors.size()))
        size *= 2;
    std::unique_ptr<ColorMapObject, MapFree> map(GifMakeMapObject(size, nullptr));
    for (int i = 0; i < size; ++i) {
        const QRgb c = i < int(colors.size()) ? colors[std::size_t(i)] : qRgb(0, 0, 0);
        map->Colors[i] = GifColorType{GifByteType(qRed(c)), GifByteType(qGreen(c)), GifByteType(qBlue(c))};
    }
    return map;
}

} // namespace

QByteArray MakeGif(const TGifPicture& pic)
{
    QByteArray out;
    int err = 0;
    GifFileType* gif = EGifOpen(&out, WriteToArray, &err);
    if (!gif)
        return {};
    auto map = MakeMap(pic.Colors);
    // A zero Width or Height makes the first frame fill the screen in that direction.
    const int w = pic.Width ? pic.Width : pic.ScreenWidth;
    const int h = pic.Height ? pic.Height : pic.ScreenHeight;
    bool ok = EGifPutScreenDesc(gif, pic.ScreenWidth, pic.ScreenHeight, map->BitsPerPixel, 0,
                                pic.GlobalTable ? map.get() : nullptr) != GIF_ERROR;
    for (int frame = 0; ok && frame <= pic.ExtraFrames; ++frame) {
        if (pic.GraphicsControl) {
            const GifByteType gce[4] = {0, 0, 0, 0};
            ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce) != GIF_ERROR;
        }
        const bool first = frame == 0;
        ok = ok && EGifPutImageDesc(gif, first ? pic.Left : 0, first ? pic.Top : 0, first ? w : pic.ScreenWidth,
                                    first ? h : pic.ScreenHeight, first && pic.Interlace,
                                    first && pic.LocalTable ? map.get() : nullptr) != GIF_ERROR;
        if (!ok)
            break;
        const int fw = first ? w : pic.ScreenWidth, fh = first ? h : pic.ScreenHeight;
        std::vector<GifPixelType> row(std::size_t(fw), 0);
        std::vector<int> rows;
        if (first && pic.Interlace) {
            // The four interlace passes: rows 0, 8, 16 and so on, then 4, 12, …, then 2, 6, …,
            // then 1, 3, …. The encoder takes rows in this order, while Pixels stays in display
            // order.
            static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = kStart[pass]; y < fh; y += kStep[pass])
                    rows.push_back(y);
        } else {
            for (int y = 0; y < fh; ++y)
                rows.push_back(y);
        }
        for (int y : rows) {
            // Extra frames skip the copy, so their row stays all zeros.
            if (first)
                for (int x = 0; x < fw; ++x)
                    row[std::size_t(x)] = pic.Pixels[std::size_t(y) * std::size_t(fw) + std::size_t(x)];
            if (EGifPutLine(gif, row.data(), fw) == GIF_ERROR) {
                ok = false;
                break;
            }
        }
    }
    // Closing writes the trailer through the callback and frees the encoder, and it is also done
    // after a failure.
    EGifCloseFile(gif, &err);
    return ok ? out : QByteArray();
}

TGifPicture MonitorGifPicture(uint8_t background)
{
    TGifPicture pic;
    // Indices 0 to 99 are scale colours; 100 is white, 101 grey and 102 black. Every pixel starts
    // at the given background index.
    for (int i = 0; i < 100; ++i)
        pic.Colors.push_back(TScalePalette::GetColor(i));
    pic.Colors.push_back(qRgb(255, 255, 255));
    pic.Colors.push_back(qRgb(200, 200, 200));
    pic.Colors.push_back(qRgb(0, 0, 0));
    pic.Pixels.assign(std::size_t(pic.ScreenWidth) * std::size_t(pic.ScreenHeight), background);
    return pic;
}
