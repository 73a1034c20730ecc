/*
 * Decodes a GIF file with giflib into a TDecodedAnime: the global table as RGB values, then one
 * screen per frame of table indices, plus each frame's delay and rectangle area. Each frame's
 * non-transparent pixels are painted over the same running screen, so a frame's screen holds
 * everything drawn up to and including it. The looping flag and comment come only from frame 0's
 * extension blocks. If the file will not open or read, or has no global table, Ok stays false and
 * every vector stays empty.
 */
#include "anime_test_support.h"

#include <gif_lib.h>

std::vector<QRgb> TDecodedAnime::Colors(std::size_t f) const
{
    std::vector<QRgb> out;
    for (int index : Screens.at(f))
        out.push_back(index >= 0 && std::size_t(index) < Table.size() ? Table[std::size_t(index)] : 0);
    return out;
}

TDecodedAnime DecodeAnime(const QString& file)
{
    TDecodedAnime d;
    int err = 0;
    GifFileType* gif = DGifOpenFileName(file.toLocal8Bit().constData(), &err);
    if (!gif)
        return d;
    if (DGifSlurp(gif) != GIF_OK || !gif->SColorMap) {
        DGifCloseFile(gif, &err);
        return d;
    }
    d.Width = gif->SWidth;
    d.Height = gif->SHeight;
    for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
        const GifColorType c = gif->SColorMap->Colors[i];
        d.Table.push_back(qRgb(c.Red, c.Green, c.Blue));
    }
    // The screen starts as the background index and is never cleared between frames.
    std::vector<int> screen(std::size_t(d.Width) * std::size_t(d.Height), gif->SBackGroundColor);
    for (int f = 0; f < gif->ImageCount; ++f) {
        const SavedImage& img = gif->SavedImages[f];
        GraphicsControlBlock gcb{};
        // Preset because DGifSavedExtensionToGCB can leave gcb untouched when the frame has no
        // graphic control block; no pixel is then skipped, and the delay read stays 0 from gcb{}.
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, f, &gcb);
        d.Delays.push_back(gcb.DelayTime);
        if (img.ImageDesc.ColorMap)
            d.LocalTables = true;
        const int l = img.ImageDesc.Left, t = img.ImageDesc.Top, w = img.ImageDesc.Width, h = img.ImageDesc.Height;
        d.Rects.push_back(w * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int v = img.RasterBits[y * w + x];
                // Pixels past the screen's right or bottom edge are dropped: a 2-wide frame at
                // Left 3 on a 4-wide screen writes only its first column, at x 3.
                if (v != gcb.TransparentColor && l + x < d.Width && t + y < d.Height)
                    screen[std::size_t(t + y) * std::size_t(d.Width) + std::size_t(l + x)] = v;
            }
        d.Screens.push_back(screen);
        if (f == 0) {
            for (int e = 0; e < img.ExtensionBlockCount; ++e) {
                const ExtensionBlock& b = img.ExtensionBlocks[e];
                // Loops is true only for an 11-byte NETSCAPE2.0 block followed by a 3-byte
                // sub-block of 1, 0, 0, which is a loop count of zero.
                if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11
                    && QByteArray(reinterpret_cast<const char*>(b.Bytes), 11) == "NETSCAPE2.0" && e + 1 < img.ExtensionBlockCount) {
                    const ExtensionBlock& sub = img.ExtensionBlocks[e + 1];
                    d.Loops = sub.ByteCount == 3 && sub.Bytes[0] == 1 && sub.Bytes[1] == 0 && sub.Bytes[2] == 0;
                }
                if (b.Function == COMMENT_EXT_FUNC_CODE)
                    d.Comment += QByteArray(reinterpret_cast<const char*>(b.Bytes), b.ByteCount);
                // A continue block is appended only once a comment has begun, so it extends that
                // comment.
                if (b.Function == CONTINUE_EXT_FUNC_CODE && !d.Comment.isEmpty())
                    d.Comment += QByteArray(reinterpret_cast<const char*>(b.Bytes), b.ByteCount);
            }
        }
    }
    d.Ok = true;
    DGifCloseFile(gif, &err);
    return d;
}
