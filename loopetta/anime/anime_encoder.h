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
//  - the frames are parsed into LZW strings as they come, and written out at the end: the
//    global table then holds only the colours the animation uses, those used in the most
//    frames first, and each frame's codes start as wide as its highest entry needs (often 5
//    or 6 bits instead of 8), which shortens every code of a frame of a few thousand codes.
//    Renumbering the symbols leaves the LZW parse unchanged.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

// The Netscape palette entry nearest to a colour.
uint8_t NetscapeIndex(QRgb color);
QRgb NetscapeColor(int index);

// GIF's LZW parse of one image, with 8-bit symbols. Each pixel has a fixed symbol, or (a
// "free" pixel) either of two symbols; free pixels take whichever continues the current
// string.
class TLzwCoder {
public:
    static constexpr uint16_t kNoAlt = 0xFFFF;
    static constexpr uint16_t kClearCode = 256;
    TLzwCoder();
    // symbols: the fixed symbol, or for a free pixel its own colour's (alt[i] is then the
    // other choice, else kNoAlt). Appends the codes to `codes` as an 8-bit coder numbers them
    // (symbols 0..255, kClearCode where the table was cleared, strings from 258), without the
    // leading clear and the end code; `used` gets every symbol the parse chose.
    void Parse(const uint8_t* symbols, const uint16_t* alt, std::size_t count, std::vector<uint16_t>& codes,
               std::bitset<256>& used);
    // Writes parsed codes with the symbols renumbered by `entry` and codes from minCodeSize + 1
    // bits: the minimum code size byte, the data sub-blocks and their terminator.
    static void Write(const std::vector<uint16_t>& codes, const std::array<uint8_t, 256>& entry, int minCodeSize,
                      QByteArray& out);

private:
    // Children of (prefix code, symbol): the code, valid when its stamp is the current one.
    std::vector<uint16_t> m_child, m_stamp;
    uint16_t m_generation = 0;
    void Clear();
    uint32_t Child(uint32_t w, int symbol) const;
    // The symbol a string starting at pixel i starts with.
    static int Root(const uint8_t* symbols, const uint16_t* alt, std::size_t i, std::size_t count);
    // The longest string going on from w over pixels i.. (i is left after it); depth: how
    // many levels of look-ahead decide a free pixel that can go on both ways.
    uint32_t Match(uint32_t w, const uint8_t* symbols, const uint16_t* alt, std::size_t& i, std::size_t count,
                   int depth) const;
};

class TAnimeEncoder {
public:
    TAnimeEncoder(int width, int height);
    TAnimeEncoder(const TAnimeEncoder&) = delete;
    TAnimeEncoder& operator=(const TAnimeEncoder&) = delete;

    // Before the first frame: the endless-loop application extension and a comment.
    void SetLoop(bool on) { m_loop = on; }
    void SetComment(const QString& text) { m_comment = text; }

    // Adds a frame (the encoder's size, any 32-bit format); delay in hundredths of a second.
    bool AddFrame(const QImage& frame, int delayCs);
    // Writes the file; the bytes are then in Bytes().
    bool Finish();
    const QByteArray& Bytes() const { return m_out; }
    int FrameCount() const { return m_frames; }
    QString Error() const { return m_error; }

    // The symbol of the transparent pixels while parsing (the palette has 216 entries).
    static constexpr uint8_t kTransparent = 216;

private:
    struct TFrame {
        int Left = 0, Top = 0, Width = 0, Height = 0, Delay = 0;
        bool Full = false; // the first frame: whole, without transparency
        std::bitset<256> Used;
        std::vector<uint16_t> Codes;
    };
    // Parses the rectangle: changed pixels fixed to their colour, the others free.
    void ParseImage(TFrame& f);

    int m_width, m_height;
    bool m_loop = true;
    QString m_comment;
    QByteArray m_out;
    bool m_finished = false, m_failed = false;
    std::vector<uint8_t> m_previous, m_current;
    std::vector<uint8_t> m_symbols;
    std::vector<uint16_t> m_alt;
    TLzwCoder m_lzw;
    std::vector<TFrame> m_parsed;
    int m_frames = 0;
    QString m_error;
};
