/*
 * Works out clip lengths by reading Ogg Vorbis or WAV headers from the whole file, then plays
 * clips only on paper. Start caches each path's length, records the start with the current speed
 * and volume, and fixes an end time. Playing and EndsAt compare against that end unless the clip
 * loops.
 */
#include "alert/virtual_player.h"

#include "platform/audio/audio_output.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace {

// Ogg Vorbis: the sample rate from the identification header, the sample count from the
// granule position of the last page.
double OggSeconds(const QByteArray& b)
{
    // Failing to find the marker or the bytes it needs yields 0, and a clip of length 0 ends the
    // moment it starts.
    const qsizetype id = b.indexOf("\x01vorbis");
    if (id < 0 || id + 16 > b.size())
        return 0;
    const quint32 rate = qFromLittleEndian<quint32>(b.constData() + id + 12);
    const qsizetype last = b.lastIndexOf("OggS");
    if (rate == 0 || last < 0 || last + 14 > b.size())
        return 0;
    // The 64-bit value six bytes into the last page, divided by the rate, gives the length in
    // seconds.
    const qint64 granule = qFromLittleEndian<qint64>(b.constData() + last + 6);
    return granule > 0 ? double(granule) / rate : 0;
}

// WAV: the byte rate of the "fmt " chunk and the size of the "data" chunk.
double WavSeconds(const QByteArray& b)
{
    const qsizetype fmt = b.indexOf("fmt ");
    const qsizetype data = b.indexOf("data");
    if (fmt < 0 || data < 0 || fmt + 20 > b.size() || data + 8 > b.size())
        return 0;
    const quint32 byteRate = qFromLittleEndian<quint32>(b.constData() + fmt + 16);
    const quint32 size = qFromLittleEndian<quint32>(b.constData() + data + 4);
    return byteRate ? double(size) / byteRate : 0;
}

} // namespace

double ClipSeconds(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray b = f.readAll();
    // Any suffix other than wav, in any letter case, is tried as Ogg Vorbis.
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("wav"))
        return WavSeconds(b);
    return OggSeconds(b);
}

bool TVirtualClipPlayer::Start(const QString& path, bool loop, TDateTime now)
{
    if (!IsPlayableFile(path) || !QFileInfo(path).isFile()) {
        m_playing = false;
        return false;
    }
    auto it = m_lengths.find(path);
    // Each path is read once; later starts reuse the cached length, even when it is 0.
    if (it == m_lengths.end())
        it = m_lengths.insert(path, ClipSeconds(path));
    m_started.push_back({path, loop, m_speed, m_volume, now});
    m_playing = true;
    m_loop = loop;
    // A speed of 0 or less counts as 1; for example, a 3 s clip at speed 2 ends 1.5 s after now.
    m_end = AfterSeconds(now, *it / (m_speed > 0 ? m_speed : 1.0));
    return true;
}

void TVirtualClipPlayer::Stop() { m_playing = false; }

bool TVirtualClipPlayer::Playing(TDateTime now) const
{
    return m_playing && (m_loop || DateTimeToMSecs(now) < DateTimeToMSecs(m_end));
}

void TVirtualClipPlayer::SetVolume(int centibels)
{
    m_volume = centibels;
    m_volumes.push_back(centibels);
}

TDateTime TVirtualClipPlayer::EndsAt() const { return m_playing && !m_loop ? m_end : 0; }
