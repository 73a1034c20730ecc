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
constexpr int kFirstCode = 258; // the first string of an 8-bit coder
constexpr std::size_t kLookAhead = 4; // pixels compared when a free pixel can go on both ways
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

uint32_t TLzwCoder::Match(uint32_t w, const uint8_t* symbols, const uint16_t* alt, std::size_t& i, std::size_t count,
                          int depth) const
{
    // Free pixels go on as transparent (unchanged areas become long runs) or as their own
    // colour, whichever string exists; when both do, the one that matches further over the
    // next few pixels (transparent on a tie).
    for (; i < count; ++i) {
        uint32_t c = Child(w, symbols[i]);
        if (alt && alt[i] != kNoAlt) {
            const uint32_t t = Child(w, alt[i]);
            if (t != kNone && c != kNone && depth > 0) {
                const std::size_t window = std::min(count, i + 1 + kLookAhead);
                std::size_t reachT = i + 1, reachOwn = i + 1;
                Match(t, symbols, alt, reachT, window, depth - 1);
                Match(c, symbols, alt, reachOwn, window, depth - 1);
                if (reachT >= reachOwn)
                    c = t;
            } else if (t != kNone) {
                c = t;
            }
        }
        if (c == kNone)
            break;
        w = c;
    }
    return w;
}

void TLzwCoder::Parse(const uint8_t* symbols, const uint16_t* alt, std::size_t count, std::vector<uint16_t>& codes,
                      std::bitset<256>& used)
{
    int next = kFirstCode;
    Clear();
    // The string emitted last, waiting for the first pixel of the next one: the decoder adds
    // the two as its next entry when it reads the next code.
    uint32_t pending = kNone;
    std::size_t i = 0;
    while (i < count) {
        const int root = Root(symbols, alt, i, count);
        used.set(std::size_t(root)); // every symbol of a string was once the root of a string
        if (pending != kNone) {
            const std::size_t k = std::size_t(pending) * 256 + std::size_t(root);
            if (m_stamp[k] != m_generation) { // a string met again keeps its first code
                m_child[k] = uint16_t(next);
                m_stamp[k] = m_generation;
            }
            ++next;
        }
        std::size_t end = i + 1;
        const uint32_t w = Match(uint32_t(root), symbols, alt, end, count, 1);
        codes.push_back(uint16_t(w));
        i = end;
        // Cleared when an 8-bit coder's table is full; a narrower one then has room left.
        if (next >= kMaxCode) {
            codes.push_back(kClearCode);
            next = kFirstCode;
            Clear();
            pending = kNone;
        } else {
            pending = w;
        }
    }
}

void TLzwCoder::Write(const std::vector<uint16_t>& codes, const std::array<uint8_t, 256>& entry, int minCodeSize,
                      QByteArray& out)
{
    const int clearCode = 1 << minCodeSize, eoiCode = clearCode + 1, first = clearCode + 2;
    int next = first, bits = minCodeSize + 1, limit = 1 << bits;
    uint32_t acc = 0;
    int accBits = 0;
    QByteArray packed;
    packed.reserve(qsizetype(codes.size()) * 3 / 2 + 4);
    auto put = [&](int code) {
        acc |= uint32_t(code) << accBits;
        accBits += bits;
        while (accBits >= 8) {
            packed.append(char(acc & 0xFF));
            acc >>= 8;
            accBits -= 8;
        }
        // The decoder widens its codes once the next free code no longer fits.
        if (next >= limit && bits < 12) {
            ++bits;
            limit <<= 1;
        }
    };
    put(clearCode);
    int sinceClear = 0; // the decoder has added one entry for each code after the first
    for (const uint16_t c : codes) {
        if (c == kClearCode) {
            put(clearCode);
            next = first;
            bits = minCodeSize + 1;
            limit = 1 << bits;
            sinceClear = 0;
            continue;
        }
        next = first + sinceClear;
        put(c < 256 ? entry[c] : c - kFirstCode + first);
        ++sinceClear;
    }
    put(eoiCode);
    if (accBits > 0)
        packed.append(char(acc & 0xFF));

    out.append(char(minCodeSize));
    for (qsizetype at = 0; at < packed.size(); at += 255) {
        const qsizetype n = std::min<qsizetype>(255, packed.size() - at);
        out.append(char(n));
        out.append(packed.constData() + at, n);
    }
    out.append(char(0));
}

TAnimeEncoder::TAnimeEncoder(int width, int height) : m_width(width), m_height(height) {}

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
    TFrame f;
    f.Full = m_frames == 0;
    if (f.Full) {
        left = top = 0;
        right = m_width - 1;
        bottom = m_height - 1;
    } else if (right < 0) { // nothing changed: one transparent pixel carries the delay
        left = top = right = bottom = 0;
    }
    f.Left = left;
    f.Top = top;
    f.Width = right - left + 1;
    f.Height = bottom - top + 1;
    f.Delay = delayCs;
    ParseImage(f);
    m_parsed.push_back(std::move(f));
    m_previous.swap(m_current);
    ++m_frames;
    return true;
}

void TAnimeEncoder::ParseImage(TFrame& f)
{
    const std::size_t n = std::size_t(f.Width) * std::size_t(f.Height);
    m_symbols.resize(n);
    m_alt.resize(n);
    for (int y = 0; y < f.Height; ++y) {
        const std::size_t row = std::size_t(f.Top + y) * std::size_t(m_width) + std::size_t(f.Left);
        const std::size_t at = std::size_t(y) * std::size_t(f.Width);
        for (int x = 0; x < f.Width; ++x) {
            const uint8_t c = m_current[row + std::size_t(x)];
            const bool fixed = f.Full || c != m_previous[row + std::size_t(x)];
            m_symbols[at + std::size_t(x)] = c;
            m_alt[at + std::size_t(x)] = fixed ? TLzwCoder::kNoAlt : kTransparent;
        }
    }
    m_lzw.Parse(m_symbols.data(), m_alt.data(), n, f.Codes, f.Used);
}

bool TAnimeEncoder::Finish()
{
    if (m_failed)
        return false;
    if (m_parsed.empty()) {
        m_failed = true;
        m_error = QStringLiteral("GIF encoder: an animation without frames");
        return false;
    }
    if (m_finished)
        return true;
    m_finished = true;

    // The table: the transparent entry, then the colours by the number of frames using them.
    std::array<int, 256> frames{};
    for (const TFrame& f : m_parsed)
        for (std::size_t s = 0; s < 256; ++s)
            frames[s] += f.Used[s] ? 1 : 0;
    std::vector<int> order{kTransparent};
    for (int s = 0; s < 216; ++s)
        if (frames[std::size_t(s)] > 0)
            order.push_back(s);
    std::stable_sort(order.begin() + 1, order.end(), [&](int a, int b) { return frames[std::size_t(a)] > frames[std::size_t(b)]; });
    std::array<uint8_t, 256> entry{};
    for (std::size_t i = 0; i < order.size(); ++i)
        entry[std::size_t(order[i])] = uint8_t(i);
    int tableBits = 1;
    while ((std::size_t(1) << tableBits) < order.size())
        ++tableBits;

    m_out.clear();
    m_out.append("GIF89a", 6);
    PutWord(m_out, m_width);
    PutWord(m_out, m_height);
    m_out.append(char(0xF0 | (tableBits - 1))); // a global table, 8 bits of colour resolution
    m_out.append(char(0));                      // background
    m_out.append(char(0));                      // aspect
    for (int i = 0; i < (1 << tableBits); ++i) {
        const int s = i < int(order.size()) ? order[std::size_t(i)] : kTransparent;
        const QRgb c = NetscapeColor(s); // the transparent and unused entries are black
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

    for (const TFrame& f : m_parsed) {
        // Graphic control: disposal 1 (keep), the transparent entry on frames after the first.
        const char gce[8] = {'\x21', '\xF9', 4, char((1 << 2) | (f.Full ? 0 : 1)), char(f.Delay & 0xFF),
                             char((f.Delay >> 8) & 0xFF), char(f.Full ? 0 : entry[kTransparent]), 0};
        m_out.append(gce, 8);
        m_out.append(char(0x2C));
        PutWord(m_out, f.Left);
        PutWord(m_out, f.Top);
        PutWord(m_out, f.Width);
        PutWord(m_out, f.Height);
        m_out.append(char(0)); // no table of its own, not interlaced
        // Codes as wide as the frame's highest entry needs (GIF's least code size is 2).
        int highest = 0;
        for (std::size_t s = 0; s < 256; ++s)
            if (f.Used[s])
                highest = std::max<int>(highest, entry[s]);
        int bits = 2;
        while ((1 << bits) <= highest)
            ++bits;
        TLzwCoder::Write(f.Codes, entry, bits, m_out);
    }
    m_out.append(char(0x3B));
    m_parsed.clear();
    return true;
}
