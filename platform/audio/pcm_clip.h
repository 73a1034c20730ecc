#pragma once
// A short sound clip decoded ahead of playing: 16-bit signed native-endian samples,
// interleaved. Clips that play through a kept-open sound stream start without building
// a decoding pipeline.

#include <QByteArray>
#include <QString>

struct TPcmClip {
    QByteArray Samples;
    int Rate = 0;
    int Channels = 0;
};

// The longest clip decoded ahead, in seconds; longer sounds stream from their file.
constexpr double MaxPcmClipSeconds = 5.0;

// Decodes an Ogg Vorbis file of at most MaxPcmClipSeconds with one or two channels.
// False (with the reason) for any other file: it plays through the streaming player.
bool DecodeVorbisClip(const QString& path, TPcmClip& clip, QString* why = nullptr);
