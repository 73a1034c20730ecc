#pragma once
// Reading an animation back with giflib (an independent decoder): every frame composited on
// the screen as a viewer shows it, with its delay and the first frame's extensions.
#include <QByteArray>
#include <QRgb>
#include <QString>
#include <vector>

struct TDecodedAnime {
    bool Ok = false;
    int Width = 0, Height = 0;
    std::vector<QRgb> Table;                 // global colour table
    std::vector<std::vector<int>> Screens;   // per frame: the composited screen as table indices
    std::vector<int> Delays;                 // hundredths of a second
    std::vector<int> Rects;                  // per frame: width * height of its rectangle
    bool Loops = false;                      // NETSCAPE2.0 loop count 0 on frame 0
    QByteArray Comment;                      // comment on frame 0
    bool LocalTables = false;                // any frame with a table of its own
    // Frame f's screen as colours (files with different tables compare by these).
    std::vector<QRgb> Colors(std::size_t f) const;
};

TDecodedAnime DecodeAnime(const QString& file);
