#pragma once
// The animation's GIF encoder: every frame reduced to the fixed 216-colour Netscape palette
// (6 levels per channel, nearest level, no dithering), and each frame after the first stored
// as the rectangle that changed against the previous one.
//
// Written here rather than through a library because the size of the file depends on
// choices a general encoder cannot make:
//  - inside the rectangle every pixel that did not change may be stored either as the
//    transparent entry or as its own colour, and the LZW coder picks, pixel by pixel,
//    whichever continues the string it is matching;
//  - the global table holds the transparent entry, then the first frame's colours (most used
//    first), then the colours the caller expects (SetLikelyColors), then the rest of the
//    palette: a frame's codes then start as wide as its highest entry needs, usually 6 bits
//    instead of 8, which shortens every code of a frame of a few thousand codes.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

// The Netscape palette entry nearest to a colour.
uint8_t NetscapeIndex(QRgb color);
QRgb NetscapeColor(int index);

// GIF's variable-length LZW coder. Each symbol is fixed, or (a "free" pixel) either of two
// symbols; free pixels take whichever continues the current string.
class TLzwCoder {
public:
    TLzwCoder();
    // symbols: the fixed symbol, or for a free pixel the symbol of its own colour (alt[i] is then
    // the other choice, else kNoAlt). Appends the minimum code size byte and the data sub-blocks
    // with their terminator to out.
    static constexpr uint16_t kNoAlt = 0xFFFF;
    void Encode(const uint8_t* symbols, const uint16_t* alt, std::size_t count, int minCodeSize, QByteArray& out);

private:
    // Children of (prefix code, symbol): the code, valid when its stamp is the current one.
    std::vector<uint16_t> m_child, m_stamp;
    uint16_t m_generation = 0;
    std::vector<uint8_t> m_packed;
    void Clear();
    uint32_t Child(uint32_t w, int symbol) const;
    // The symbol a string starting at pixel i starts with.
    static int Root(const uint8_t* symbols, const uint16_t* alt, std::size_t i, std::size_t count);
    // The longest string going on from w over pixels i.. (i is left after it).
    uint32_t Match(uint32_t w, const uint8_t* symbols, const uint16_t* alt, std::size_t& i, std::size_t count) const;
};

class TAnimeEncoder {
public:
    TAnimeEncoder(int width, int height);
    TAnimeEncoder(const TAnimeEncoder&) = delete;
    TAnimeEncoder& operator=(const TAnimeEncoder&) = delete;

    // Before the first frame: the endless-loop application extension and a comment.
    void SetLoop(bool on) { m_loop = on; }
    void SetComment(const QString& text) { m_comment = text; }
    // Colours later frames are likely to use (e.g. the stations' colour bar).
    void SetLikelyColors(std::vector<QRgb> colors) { m_likely = std::move(colors); }

    // Adds a frame (the encoder's size, any 32-bit format); delay in hundredths of a second.
    bool AddFrame(const QImage& frame, int delayCs);
    // Ends the file; the bytes are then in Bytes().
    bool Finish();
    const QByteArray& Bytes() const { return m_out; }
    int FrameCount() const { return m_frames; }
    QString Error() const { return m_error; }

private:
    // The header, the global table ordered by the first frame's colours, the extensions.
    void Begin(const std::vector<uint8_t>& first);
    // The graphic control, the image descriptor and the coded rectangle.
    void PutImage(int left, int top, int w, int h, bool full, int delayCs);

    int m_width, m_height;
    bool m_loop = true;
    QString m_comment;
    std::vector<QRgb> m_likely;
    std::array<uint8_t, 216> m_entry{}; // palette index -> table entry
    uint8_t m_transparent = 0;          // the transparent table entry
    QByteArray m_out;
    bool m_begun = false, m_finished = false, m_failed = false;
    std::vector<uint8_t> m_previous, m_current;
    std::vector<uint8_t> m_symbols;
    std::vector<uint16_t> m_alt;
    TLzwCoder m_lzw;
    int m_frames = 0;
    QString m_error;
};
