/*
 * Encodes one indexed picture as a single-frame GIF held in memory using giflib. A write callback
 * appends each chunk giflib emits to a QByteArray, so no file is touched. The steps run in order
 * and are chained through one flag. Any failed step gives an empty array.
 */
#include "standins/kmoni_model/gif_encoder.h"

#include <gif_lib.h>

namespace {

// giflib's write callback. UserData is the QByteArray handed to EGifOpen. Returning the full
// length tells giflib that every byte was taken.
int AppendToBuffer(GifFileType* gif, const GifByteType* data, int length)
{
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
    return length;
}

} // namespace

QByteArray EncodeGif(const TIndexedPicture& picture)
{
    // Checks the size before giflib runs. A pixel buffer longer than Width x Height is accepted,
    // and only its first Width x Height bytes are encoded.
    if (picture.Width <= 0 || picture.Height <= 0
        || picture.Pixels.size() < std::size_t(picture.Width) * std::size_t(picture.Height))
        return {};
    QByteArray out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, AppendToBuffer, &error);
    if (!gif)
        return {};
    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    if (!map) {
        EGifCloseFile(gif, &error);
        return {};
    }
    // All 256 entries are copied, so the colour table always has full size even when few indices
    // are used.
    for (int i = 0; i < 256; ++i)
        map->Colors[i] = GifColorType{GifByteType(qRed(picture.Colors[std::size_t(i)])),
                                      GifByteType(qGreen(picture.Colors[std::size_t(i)])),
                                      GifByteType(qBlue(picture.Colors[std::size_t(i)]))};
    const bool transparent = picture.TransparentIndex >= 0 && picture.TransparentIndex < 256;
    // Passing true selects GIF89a, which the graphic-control extension below needs.
    EGifSetGifVersion(gif, transparent);
    bool ok = EGifPutScreenDesc(gif, picture.Width, picture.Height, 8, 0, map) == GIF_OK;
    if (ok && transparent) {
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSAL_UNSPECIFIED;
        control.TransparentColor = picture.TransparentIndex;
        GifByteType block[4];
        const size_t length = EGifGCBToExtension(&control, block);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), block) == GIF_OK;
    }
    // Once ok is false the later steps are skipped, but the map is still freed and the file still
    // closed.
    ok = ok && EGifPutImageDesc(gif, 0, 0, picture.Width, picture.Height, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < picture.Height; ++y) {
        auto* row = const_cast<GifPixelType*>(picture.Pixels.data() + std::size_t(y) * std::size_t(picture.Width));
        ok = EGifPutLine(gif, row, picture.Width) == GIF_OK;
    }
    GifFreeMapObject(map);
    // Closing flushes the last bytes through the callback; a failed close also discards the
    // output.
    if (EGifCloseFile(gif, &error) != GIF_OK)
        ok = false;
    return ok ? out : QByteArray();
}
