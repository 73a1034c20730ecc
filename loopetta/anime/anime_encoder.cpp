#include "loopetta/anime/anime_encoder.h"

#include <algorithm>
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

constexpr int kMaxCode = 4095; // codes are at most 12 bits
constexpr uint32_t kNone = 0xFFFFFFFF;

void PutWord(QByteArray& out, int v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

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

TLzwCoder::TLzwCoder() : m_child(std::size_t(kMaxCode + 1) * 256), m_stamp(m_child.size(), 0) {}

void TLzwCoder::Clear()
{
    if (++m_generation == 0) { // the stamps wrapped: forget them all
        std::fill(m_stamp.begin(), m_stamp.end(), uint16_t(0));
        m_generation = 1;
    }
}

uint32_t TLzwCoder::Child(uint32_t w, int symbol) const
{
    const std::size_t k = std::size_t(w) * 256 + std::size_t(symbol);
    return m_stamp[k] == m_generation ? m_child[k] : kNone;
}

int TLzwCoder::Root(const uint8_t* symbols, const uint16_t* alt, std::size_t i, std::size_t count)
{
    // A free pixel starts as transparent unless the next pixel is fixed to its own colour.
    if (!alt || alt[i] == kNoAlt)
        return symbols[i];
    const bool nextOwn = i + 1 < count && alt[i + 1] == kNoAlt && symbols[i + 1] == symbols[i];
    return nextOwn ? symbols[i] : alt[i];
}

uint32_t TLzwCoder::Match(uint32_t w, const uint8_t* symbols, const uint16_t* alt, std::size_t& i, std::size_t count) const
{
    // Free pixels go on as transparent first (unchanged areas become long runs), else as their
    // own colour.
    for (; i < count; ++i) {
        uint32_t c = kNone;
        if (alt && alt[i] != kNoAlt)
            c = Child(w, alt[i]);
        if (c == kNone)
            c = Child(w, symbols[i]);
        if (c == kNone)
            break;
        w = c;
    }
    return w;
}

void TLzwCoder::Encode(const uint8_t* symbols, const uint16_t* alt, std::size_t count, int minCodeSize, QByteArray& out)
{
    const int clearCode = 1 << minCodeSize, eoiCode = clearCode + 1;
    int next = eoiCode + 1, bits = minCodeSize + 1, limit = 1 << bits;
    uint32_t acc = 0;
    int accBits = 0;
    m_packed.clear();
    auto put = [&](int code) {
        acc |= uint32_t(code) << accBits;
        accBits += bits;
        while (accBits >= 8) {
            m_packed.push_back(uint8_t(acc & 0xFF));
            acc >>= 8;
            accBits -= 8;
        }
        // The decoder widens its codes once the next free code no longer fits.
        if (next >= limit && bits < 12) {
            ++bits;
            limit <<= 1;
        }
    };
    Clear();
    put(clearCode);
    // The string emitted last, waiting for the first pixel of the next one: the decoder adds
    // the two as its next entry when it reads the next code.
    uint32_t pending = kNone;
    std::size_t i = 0;
    while (i < count) {
        const int root = Root(symbols, alt, i, count);
        if (pending != kNone) {
            const std::size_t k = std::size_t(pending) * 256 + std::size_t(root);
            if (m_stamp[k] != m_generation) { // a string met again keeps its first code
                m_child[k] = uint16_t(next);
                m_stamp[k] = m_generation;
            }
            ++next;
        }
        std::size_t end = i + 1;
        const uint32_t w = Match(uint32_t(root), symbols, alt, end, count);
        put(int(w));
        i = end;
        if (next >= kMaxCode) {
            put(clearCode);
            next = eoiCode + 1;
            bits = minCodeSize + 1;
            limit = 1 << bits;
            Clear();
            pending = kNone;
        } else {
            pending = w;
        }
    }
    put(eoiCode);
    if (accBits > 0)
        m_packed.push_back(uint8_t(acc & 0xFF));

    out.append(char(minCodeSize));
    for (std::size_t at = 0; at < m_packed.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, m_packed.size() - at);
        out.append(char(n));
        out.append(reinterpret_cast<const char*>(m_packed.data() + at), qsizetype(n));
    }
    out.append(char(0));
}

TAnimeEncoder::TAnimeEncoder(int width, int height) : m_width(width), m_height(height) {}

void TAnimeEncoder::Begin(const std::vector<uint8_t>& first)
{
    m_begun = true;
    // The table: the transparent entry, the first frame's colours (most used first), the
    // likely colours, the rest of the palette. A frame then codes its pixels with as few
    // bits as its highest entry needs: usually 6 instead of 8.
    std::array<int, 216> count{};
    for (uint8_t c : first)
        ++count[c];
    std::vector<int> used;
    for (int c = 0; c < 216; ++c)
        if (count[std::size_t(c)] > 0)
            used.push_back(c);
    std::stable_sort(used.begin(), used.end(), [&](int a, int b) { return count[std::size_t(a)] > count[std::size_t(b)]; });
    m_transparent = 0;
    std::vector<int> order{-1};
    order.insert(order.end(), used.begin(), used.end());
    std::array<bool, 216> placed{};
    for (int c : used)
        placed[std::size_t(c)] = true;
    for (QRgb likely : m_likely) {
        const int c = NetscapeIndex(likely);
        if (!placed[std::size_t(c)]) {
            placed[std::size_t(c)] = true;
            order.push_back(c);
        }
    }

    for (int c = 0; c < 216; ++c)
        if (!placed[std::size_t(c)])
            order.push_back(c);
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] >= 0)
            m_entry[std::size_t(order[i])] = uint8_t(i);

    m_out.append("GIF89a", 6);
    PutWord(m_out, m_width);
    PutWord(m_out, m_height);
    m_out.append(char(0xF7)); // global table of 256 entries, 8 bits of colour resolution
    m_out.append(char(0));    // background
    m_out.append(char(0));    // aspect
    for (std::size_t i = 0; i < 256; ++i) {
        const QRgb c = i < order.size() && order[i] >= 0 ? NetscapeColor(order[i]) : qRgb(0, 0, 0);
        m_out.append(char(qRed(c)));
        m_out.append(char(qGreen(c)));
        m_out.append(char(qBlue(c)));
    }
    if (m_loop)
        m_out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19); // loop count 0: endless
    if (!m_comment.isEmpty()) {
        const QByteArray text = m_comment.toUtf8();
        m_out.append("\x21\xFE", 2);
        for (qsizetype at = 0; at < text.size(); at += 255) {
            const qsizetype n = std::min<qsizetype>(255, text.size() - at);
            m_out.append(char(n));
            m_out.append(text.constData() + at, n);
        }
        m_out.append(char(0));
    }
}

bool TAnimeEncoder::AddFrame(const QImage& frame, int delayCs)
{
    if (m_failed || m_finished)
        return false;
    if (frame.width() != m_width || frame.height() != m_height || frame.depth() != 32) {
        m_failed = true;
        m_error = QStringLiteral("GIF encoder: a frame of %1 x %2 does not fit %3 x %4")
                      .arg(frame.width()).arg(frame.height()).arg(m_width).arg(m_height);
        return false;
    }
    if (m_previous.empty()) {
        m_previous.assign(std::size_t(m_width) * std::size_t(m_height), 0);
        m_current.resize(m_previous.size());
    }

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
    if (!m_begun)
        Begin(m_current);
    const bool full = m_frames == 0;
    if (full) {
        left = top = 0;
        right = m_width - 1;
        bottom = m_height - 1;
    } else if (right < 0) { // nothing changed: one transparent pixel carries the delay
        left = top = right = bottom = 0;
    }
    PutImage(left, top, right - left + 1, bottom - top + 1, full, delayCs);
    m_previous.swap(m_current);
    ++m_frames;
    return true;
}

void TAnimeEncoder::PutImage(int left, int top, int w, int h, bool full, int delayCs)
{
    const std::size_t n = std::size_t(w) * std::size_t(h);
    // The rectangle's pixels as table entries: changed ones fixed to their colour, the others
    // free (transparent or their own colour).
    m_symbols.resize(n);
    m_alt.resize(n);
    int highest = 0;
    bool anyFree = false;
    for (int y = 0; y < h; ++y) {
        const std::size_t row = std::size_t(top + y) * std::size_t(m_width) + std::size_t(left);
        const std::size_t at = std::size_t(y) * std::size_t(w);
        for (int x = 0; x < w; ++x) {
            const uint8_t c = m_current[row + std::size_t(x)];
            const bool fixed = full || c != m_previous[row + std::size_t(x)];
            const uint8_t e = m_entry[c];
            m_symbols[at + std::size_t(x)] = e;
            m_alt[at + std::size_t(x)] = fixed ? TLzwCoder::kNoAlt : m_transparent;
            if (fixed)
                highest = std::max<int>(highest, e);
            else
                anyFree = true;
        }
    }
    if (anyFree)
        highest = std::max<int>(highest, m_transparent);
    int bits = 2; // the least code size GIF allows
    while ((1 << bits) <= highest)
        ++bits;
    if (anyFree) // a free pixel whose colour lies beyond the code size is stored transparent
        for (std::size_t i = 0; i < n; ++i)
            if (m_alt[i] != TLzwCoder::kNoAlt && m_symbols[i] >= (1 << bits)) {
                m_symbols[i] = m_transparent;
                m_alt[i] = TLzwCoder::kNoAlt;
            }

    // Graphic control: disposal 1 (keep), the transparent entry on frames after the first.
    const char gce[8] = {'\x21', '\xF9', 4, char((1 << 2) | (full ? 0 : 1)), char(delayCs & 0xFF),
                         char((delayCs >> 8) & 0xFF), char(full ? 0 : m_transparent), 0};
    m_out.append(gce, 8);
    m_out.append(char(0x2C));
    PutWord(m_out, left);
    PutWord(m_out, top);
    PutWord(m_out, w);
    PutWord(m_out, h);
    m_out.append(char(0)); // no table of its own, not interlaced
    m_lzw.Encode(m_symbols.data(), m_alt.data(), n, bits, m_out);
}

bool TAnimeEncoder::Finish()
{
    if (m_failed)
        return false;
    if (!m_begun) {
        m_failed = true;
        m_error = QStringLiteral("GIF encoder: an animation without frames");
        return false;
    }
    if (!m_finished) {
        m_out.append(char(0x3B));
        m_finished = true;
    }
    return true;
}
