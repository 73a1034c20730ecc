#include "loopetta/anime/anime_encoder.h"

#include <gif_lib.h>

#include <array>

namespace {

// Channel value -> its nearest level 0..5 (levels 0, 51, ..., 255).
constexpr std::array<uint8_t, 256> MakeLevels()
{
    std::array<uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v)
        t[std::size_t(v)] = uint8_t((v + 25) / 51);
    return t;
}
constexpr std::array<uint8_t, 256> kLevel = MakeLevels();

} // namespace

uint8_t NetscapeIndex(QRgb c)
{
    return uint8_t(kLevel[qRed(c)] * 36 + kLevel[qGreen(c)] * 6 + kLevel[qBlue(c)]);
}

QRgb NetscapeColor(int index)
{
    if (index < 0 || index >= 216)
        return qRgb(0, 0, 0);
    return qRgb(index / 36 * 51, index / 6 % 6 * 51, index % 6 * 51);
}

TAnimeEncoder::TAnimeEncoder(int width, int height) : m_width(width), m_height(height) {}

TAnimeEncoder::~TAnimeEncoder()
{
    if (m_gif) {
        int err = 0;
        EGifCloseFile(m_gif, &err);
    }
}

int TAnimeEncoder::Write(GifFileType* gif, const unsigned char* data, int length)
{
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
    return length;
}

bool TAnimeEncoder::Fail(const char* step)
{
    m_failed = true;
    m_error = QStringLiteral("GIF encoder: %1 failed (%2)")
                  .arg(QLatin1String(step), QString::fromLatin1(m_gif ? GifErrorString(m_gif->Error) : "no file"));
    return false;
}

bool TAnimeEncoder::Begin()
{
    int err = 0;
    m_gif = EGifOpen(&m_out, &TAnimeEncoder::Write, &err);
    if (!m_gif)
        return Fail("EGifOpen");
    EGifSetGifVersion(m_gif, true);
    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    for (int i = 0; i < 256; ++i) {
        const QRgb c = NetscapeColor(i);
        map->Colors[i] = GifColorType{GifByteType(qRed(c)), GifByteType(qGreen(c)), GifByteType(qBlue(c))};
    }
    const bool ok = EGifPutScreenDesc(m_gif, m_width, m_height, 8, 0, map) != GIF_ERROR;
    GifFreeMapObject(map);
    if (!ok)
        return Fail("screen descriptor");
    if (m_loop) {
        const GifByteType loop[3] = {1, 0, 0}; // sub-block 1: loop count 0 (endless)
        if (EGifPutExtensionLeader(m_gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR
            || EGifPutExtensionBlock(m_gif, 11, "NETSCAPE2.0") == GIF_ERROR
            || EGifPutExtensionBlock(m_gif, 3, loop) == GIF_ERROR || EGifPutExtensionTrailer(m_gif) == GIF_ERROR)
            return Fail("loop extension");
    }
    if (!m_comment.isEmpty()) {
        const QByteArray text = m_comment.toUtf8();
        if (EGifPutExtensionLeader(m_gif, COMMENT_EXT_FUNC_CODE) == GIF_ERROR)
            return Fail("comment");
        for (qsizetype at = 0; at < text.size(); at += 255)
            if (EGifPutExtensionBlock(m_gif, int(std::min<qsizetype>(255, text.size() - at)), text.constData() + at) == GIF_ERROR)
                return Fail("comment");
        if (EGifPutExtensionTrailer(m_gif) == GIF_ERROR)
            return Fail("comment");
    }
    m_previous.assign(std::size_t(m_width) * std::size_t(m_height), 0);
    m_current.resize(m_previous.size());
    m_line.resize(std::size_t(m_width));
    return true;
}

bool TAnimeEncoder::AddFrame(const QImage& frame, int delayCs)
{
    if (m_failed)
        return false;
    if (frame.width() != m_width || frame.height() != m_height || frame.depth() != 32) {
        m_failed = true;
        m_error = QStringLiteral("GIF encoder: a frame of %1 x %2 does not fit %3 x %4")
                      .arg(frame.width()).arg(frame.height()).arg(m_width).arg(m_height);
        return false;
    }
    if (!m_gif && !Begin())
        return false;

    // Reduce to the palette and find the rectangle that changed.
    int left = m_width, top = m_height, right = -1, bottom = -1;
    for (int y = 0; y < m_height; ++y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
        uint8_t* cur = m_current.data() + std::size_t(y) * std::size_t(m_width);
        const uint8_t* prev = m_previous.data() + std::size_t(y) * std::size_t(m_width);
        int first = -1, last = -1;
        for (int x = 0; x < m_width; ++x) {
            cur[x] = NetscapeIndex(src[x]);
            if (cur[x] != prev[x]) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        if (first >= 0) {
            left = std::min(left, first);
            right = std::max(right, last);
            top = std::min(top, y);
            bottom = y;
        }
    }
    const bool full = m_frames == 0;
    if (full) {
        left = top = 0;
        right = m_width - 1;
        bottom = m_height - 1;
    } else if (right < 0) { // nothing changed: one transparent pixel carries the delay
        left = top = right = bottom = 0;
    }

    // Graphic control: disposal 1 (keep), transparent index on frames after the first.
    const GifByteType gce[4] = {GifByteType((1 << 2) | (full ? 0 : 1)), GifByteType(delayCs & 0xFF),
                                GifByteType((delayCs >> 8) & 0xFF), full ? GifByteType(0) : kTransparentIndex};
    if (EGifPutExtension(m_gif, GRAPHICS_EXT_FUNC_CODE, 4, gce) == GIF_ERROR)
        return Fail("graphic control");
    const int w = right - left + 1, h = bottom - top + 1;
    if (EGifPutImageDesc(m_gif, left, top, w, h, false, nullptr) == GIF_ERROR)
        return Fail("image descriptor");
    for (int y = top; y <= bottom; ++y) {
        const uint8_t* cur = m_current.data() + std::size_t(y) * std::size_t(m_width);
        const uint8_t* prev = m_previous.data() + std::size_t(y) * std::size_t(m_width);
        for (int x = 0; x < w; ++x)
            m_line[std::size_t(x)] = full || cur[left + x] != prev[left + x] ? cur[left + x] : kTransparentIndex;
        if (EGifPutLine(m_gif, m_line.data(), w) == GIF_ERROR)
            return Fail("image data");
    }
    m_previous.swap(m_current);
    ++m_frames;
    return true;
}

bool TAnimeEncoder::Finish()
{
    if (m_failed)
        return false;
    if (!m_gif)
        return Fail("an animation without frames");
    int err = 0;
    const int rc = EGifCloseFile(m_gif, &err);
    m_gif = nullptr;
    if (rc == GIF_ERROR) {
        m_failed = true;
        m_error = QStringLiteral("GIF encoder: closing failed (%1)").arg(QString::fromLatin1(GifErrorString(err)));
        return false;
    }
    return true;
}
