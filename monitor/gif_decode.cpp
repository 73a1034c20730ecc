// Frame 0 of a GIF, decoded without giflib. A monitor picture is one frame of 352 x 400 with
// long runs of one colour, so LZW strings are long and repeat: each code's string is copied
// from the place in the output where it first appeared (a code is the string of the code
// before it plus one pixel, and that string already stands in the output right before the
// pixel), eight bytes at a time, instead of being unwound backwards through a prefix table.

#include "monitor/picture_reader.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kMaxCodes = 4096;

struct TBytes {
    const uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;

    bool Has(std::size_t n) const { return size - pos >= n; }
    uint8_t U8() { return data[pos++]; }
    int U16()
    {
        const int v = data[pos] | (data[pos + 1] << 8);
        pos += 2;
        return v;
    }
};

// Skips a chain of sub-blocks up to and with its zero-length end; false when it is cut off.
bool SkipSubBlocks(TBytes& in)
{
    for (;;) {
        if (!in.Has(1))
            return false;
        const std::size_t len = in.U8();
        if (len == 0)
            return true;
        if (!in.Has(len))
            return false;
        in.pos += len;
    }
}

// Joins the image's data sub-blocks into one run of bytes (with eight zero bytes after it,
// so the code reader may read ahead); false when the chain is cut off.
bool JoinSubBlocks(TBytes& in, std::vector<uint8_t>& out)
{
    out.clear();
    for (;;) {
        if (!in.Has(1))
            return false;
        const std::size_t len = in.U8();
        if (len == 0)
            break;
        if (!in.Has(len))
            return false;
        out.insert(out.end(), in.data + in.pos, in.data + in.pos + len);
        in.pos += len;
    }
    out.insert(out.end(), 8, 0);
    return true;
}

// Copies n bytes from an earlier place of out (src + n <= dst) to dst: eight at a time
// while a whole word fits before end. Bytes past n that a word writes are written again
// by the next string.
inline void CopyString(uint8_t* out, std::size_t src, std::size_t dst, std::size_t n, std::size_t end)
{
    if (dst + n + 8 <= end) {
        for (std::size_t i = 0; i < n; i += 8)
            std::memcpy(out + dst + i, out + src + i, 8);
    } else {
        std::memmove(out + dst, out + src, std::min(n, end - dst));
    }
}

enum class TLzwResult { Ok, Defective, Short };

// Decodes the LZW data into out[0, count). Data after the last pixel is ignored.
TLzwResult DecodeLzw(const std::vector<uint8_t>& data, int minCodeSize, uint8_t* out, std::size_t count)
{
    static thread_local uint32_t pos[kMaxCodes];
    static thread_local uint16_t len[kMaxCodes];
    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    int codeSize = minCodeSize + 1;
    int next = clear + 2;
    int prev = -1;
    std::size_t prevPos = 0, prevLen = 0;
    std::size_t o = 0;

    const uint8_t* in = data.data();
    const std::size_t inBits = (data.size() - 8) * 8;
    std::size_t bitPos = 0;
    while (o < count) {
        if (bitPos + std::size_t(codeSize) > inBits)
            return TLzwResult::Short;
        uint32_t word;
        std::memcpy(&word, in + (bitPos >> 3), 4);  // little-endian machines only (x86, ARM)
        const int code = int((word >> (bitPos & 7)) & ((1u << codeSize) - 1));
        bitPos += std::size_t(codeSize);

        if (code == clear) {
            codeSize = minCodeSize + 1;
            next = clear + 2;
            prev = -1;
            continue;
        }
        if (code == end)
            return TLzwResult::Short;
        std::size_t curLen;
        if (code < clear) {
            out[o] = uint8_t(code);
            curLen = 1;
        } else if (prev < 0) {
            return TLzwResult::Defective;  // the first code after a clear is a pixel
        } else if (code < next) {
            curLen = len[code];
            CopyString(out, pos[code], o, curLen, count);
        } else if (code == next && next < kMaxCodes) {
            // The string being defined: the previous one and its own first pixel.
            curLen = prevLen + 1;
            CopyString(out, prevPos, o, prevLen, count);
            if (o + prevLen < count)
                out[o + prevLen] = out[prevPos];
        } else {
            return TLzwResult::Defective;
        }
        if (prev >= 0 && next < kMaxCodes) {
            // The previous string and the first pixel of this one stand together in the output.
            pos[next] = uint32_t(prevPos);
            len[next] = uint16_t(std::min<std::size_t>(prevLen + 1, 0xFFFF));
            ++next;
            if (next == (1 << codeSize) && codeSize < 12)
                ++codeSize;
        }
        prev = code;
        prevPos = o;
        prevLen = curLen;
        o += curLen;
    }
    return TLzwResult::Ok;
}

} // namespace

bool DecodeGifFrame0(const QByteArray& bytes, TGifFrame& frame, QString& error, TPos requiredSize)
{
    frame.Width = frame.Height = frame.ColorCount = 0;
    TBytes in{reinterpret_cast<const uint8_t*>(bytes.constData()), std::size_t(bytes.size())};
    const QString corrupt = QStringLiteral("corrupt or truncated picture");
    if (!in.Has(13) || std::memcmp(in.data, "GIF8", 4) != 0 || (in.data[4] != '7' && in.data[4] != '9') || in.data[5] != 'a') {
        error = bytes.startsWith("GIF8") ? corrupt : QStringLiteral("not a GIF picture");
        return false;
    }
    in.pos = 6;
    const int screenWidth = in.U16();
    const int screenHeight = in.U16();
    const uint8_t flags = in.U8();
    in.pos += 2;  // background colour, aspect ratio
    frame.ScreenSize = TPos{screenWidth, screenHeight};
    if (requiredSize.X > 0 && !(frame.ScreenSize == requiredSize)) {
        error = QStringLiteral("picture is %1 x %2, not %3 x %4")
                    .arg(screenWidth).arg(screenHeight).arg(requiredSize.X).arg(requiredSize.Y);
        return false;
    }
    if (!(flags & 0x80)) {
        error = QStringLiteral("picture has no global colour table");
        return false;
    }
    const int colorCount = 1 << ((flags & 7) + 1);
    if (!in.Has(std::size_t(colorCount) * 3)) {
        error = corrupt;
        return false;
    }
    const uint8_t* table = in.data + in.pos;
    in.pos += std::size_t(colorCount) * 3;

    for (;;) {
        if (!in.Has(1)) {
            error = corrupt;
            return false;
        }
        const uint8_t type = in.U8();
        if (type == 0x3B) {
            error = QStringLiteral("picture has no frame");
            return false;
        }
        if (type == 0x21) {
            if (!in.Has(1) || (in.U8(), !SkipSubBlocks(in))) {
                error = corrupt;
                return false;
            }
            continue;
        }
        if (type == 0x2C)
            break;
        error = QStringLiteral("corrupt picture (unknown block)");
        return false;
    }

    if (!in.Has(9)) {
        error = corrupt;
        return false;
    }
    const int left = in.U16(), top = in.U16(), width = in.U16(), height = in.U16();
    const uint8_t imageFlags = in.U8();
    if (imageFlags & 0x80) {
        error = QStringLiteral("frame 0 has a colour table of its own");
        return false;
    }
    if (width <= 0 || height <= 0 || left + width > screenWidth || top + height > screenHeight) {
        error = QStringLiteral("frame 0 lies outside the picture");
        return false;
    }
    if (!in.Has(1)) {
        error = corrupt;
        return false;
    }
    const int minCodeSize = in.U8();
    if (minCodeSize < 2 || minCodeSize > 8) {
        error = QStringLiteral("corrupt picture (code size %1)").arg(minCodeSize);
        return false;
    }
    static thread_local std::vector<uint8_t> data;
    if (!JoinSubBlocks(in, data)) {
        error = corrupt;
        return false;
    }

    const std::size_t count = std::size_t(width) * std::size_t(height);
    const bool interlaced = imageFlags & 0x40;
    static thread_local std::vector<uint8_t> linear;
    std::vector<uint8_t>& target = interlaced ? linear : frame.Pixels;
    target.resize(count);
    const TLzwResult lzw = DecodeLzw(data, minCodeSize, target.data(), count);
    if (lzw != TLzwResult::Ok) {
        error = lzw == TLzwResult::Short ? corrupt : QStringLiteral("corrupt picture (defective image data)");
        return false;
    }
    if (interlaced) {
        frame.Pixels.resize(count);
        static constexpr int kStart[] = {0, 4, 2, 1};
        static constexpr int kStep[] = {8, 8, 4, 2};
        const uint8_t* row = linear.data();
        for (int pass = 0; pass < 4; ++pass)
            for (int y = kStart[pass]; y < height; y += kStep[pass], row += width)
                std::memcpy(frame.Pixels.data() + std::size_t(y) * std::size_t(width), row, std::size_t(width));
    }

    frame.Left = left;
    frame.Top = top;
    frame.Width = width;
    frame.Height = height;
    frame.ColorCount = colorCount;
    for (int i = 0; i < colorCount; ++i)
        frame.Colors[std::size_t(i)] = qRgb(table[3 * i], table[3 * i + 1], table[3 * i + 2]);
    return true;
}
