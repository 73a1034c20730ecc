#pragma once
// The animation's GIF encoder: every frame reduced to the fixed 216-colour Netscape palette
// (6 levels per channel, nearest level, no dithering), and each frame after the first stored
// as the rectangle that changed against the previous one, with the transparent index for
// unchanged pixels inside it (such animations then cost a fraction of full frames). Written
// with giflib into memory.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>
#include <vector>

struct GifFileType;

// Index of the transparent colour (the table's entries 216..255 are black and unused).
inline constexpr uint8_t kTransparentIndex = 216;

// The Netscape palette entry nearest to a colour.
uint8_t NetscapeIndex(QRgb color);
QRgb NetscapeColor(int index);

class TAnimeEncoder {
public:
    TAnimeEncoder(int width, int height);
    ~TAnimeEncoder();
    TAnimeEncoder(const TAnimeEncoder&) = delete;
    TAnimeEncoder& operator=(const TAnimeEncoder&) = delete;

    // Before the first frame: the endless-loop application extension and a comment.
    void SetLoop(bool on) { m_loop = on; }
    void SetComment(const QString& text) { m_comment = text; }

    // Adds a frame (the encoder's size, any 32-bit format); delay in hundredths of a second.
    bool AddFrame(const QImage& frame, int delayCs);
    // Ends the file; the bytes are then in Bytes().
    bool Finish();
    const QByteArray& Bytes() const { return m_out; }
    int FrameCount() const { return m_frames; }
    QString Error() const { return m_error; }

private:
    bool Begin();
    bool Fail(const char* step);
    static int Write(GifFileType* gif, const unsigned char* data, int length);

    int m_width, m_height;
    bool m_loop = true;
    QString m_comment;
    GifFileType* m_gif = nullptr;
    QByteArray m_out;
    std::vector<uint8_t> m_previous, m_current, m_line;
    int m_frames = 0;
    bool m_failed = false;
    QString m_error;
};
