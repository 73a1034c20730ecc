/*
 * Decodes a short Ogg Vorbis file into memory through libvorbisfile. The file is opened, its
 * format and length are checked, and it is then read to its end as 16-bit signed samples in the
 * machine's byte order. The clip's samples, rate and channels are replaced only on success. Each
 * refusal goes through Fail, which stores the reason when a reason string was given.
 */
#include "platform/audio/pcm_clip.h"

#include <QFile>
#include <vorbis/vorbisfile.h>

namespace {
bool Fail(QString* why, const QString& text)
{
    if (why)
        *why = text;
    return false;
}
} // namespace

bool DecodeVorbisClip(const QString& path, TPcmClip& clip, QString* why)
{
    if (!path.endsWith(QStringLiteral(".ogg"), Qt::CaseInsensitive))
        return Fail(why, QStringLiteral("not an Ogg file"));
    OggVorbis_File vf;
    const QByteArray name = QFile::encodeName(path);
    if (ov_fopen(name.constData(), &vf) != 0)
        return Fail(why, QStringLiteral("not an Ogg Vorbis stream"));
    // Clears the decoder on every return after a successful open, the failure returns below
    // included.
    struct TClose {
        OggVorbis_File* f;
        ~TClose() { ov_clear(f); }
    } close{&vf};
    const vorbis_info* info = ov_info(&vf, -1);
    if (!info || info->channels < 1 || info->channels > 2 || info->rate <= 0)
        return Fail(why, QStringLiteral("unsupported channel count or rate"));
    if (ov_streams(&vf) != 1)
        return Fail(why, QStringLiteral("chained stream"));
    const ogg_int64_t frames = ov_pcm_total(&vf, -1);
    // For example, 220500 frames at 44100 Hz is exactly 5 s and passes; one frame more fails.
    if (frames < 0 || double(frames) / double(info->rate) > MaxPcmClipSeconds)
        return Fail(why, QStringLiteral("too long for a clip"));
    QByteArray pcm;
    pcm.reserve(qsizetype(frames) * info->channels * 2);
    char buffer[4096];
    for (;;) {
        int section = 0;
        // The big-endian flag follows the host, with 2-byte words and signed samples.
        const long n = ov_read(&vf, buffer, sizeof buffer, Q_BYTE_ORDER == Q_BIG_ENDIAN ? 1 : 0, 2, 1, &section);
        if (n == 0)
            break;
        if (n < 0)
            return Fail(why, QStringLiteral("corrupt Vorbis data"));
        pcm.append(buffer, qsizetype(n));
    }
    clip.Samples = std::move(pcm);
    clip.Rate = int(info->rate);
    clip.Channels = info->channels;
    return true;
}
