/*
 * Turns monitor pictures into per-station readings for the animation jobs. ParseStations and
 * LoadStations build the station list, TPictureSource::Address names the picture of one second,
 * and ColorToData decodes a picture's first frame and reads each station's pixel into a TKMRec.
 * Each TKyoshinAccess runs Execute on its own thread. It pops seconds from the shared to-do queue,
 * fetches them through GetFromSite and converts them through ColorToData. It then pushes each
 * second either to the result queue or back onto the to-do queue. The stop flag is checked between
 * seconds and is also handed to the HTTP client so that a download can be aborted.
 */
#include "loopetta/anime/kyoshin_access.h"

#include "loopetta/loopetta_log.h"
#include "monitor/picture_reader.h"
#include "platform/http.h"

#include <QFile>
#include <QList>

namespace anime {

TKyoshinList ParseStations(const QByteArray& file)
{
    TKyoshinList list;
    QList<QByteArray> lines = file.split('\n');
    // The loop starts at 1, so the first line is never parsed. Index is the line position minus
    // one, so skipped lines still count: the third line gets Index 1 whether or not the second
    // line was a station.
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const QList<QByteArray> f = line.split(',');
        if (f.size() < 13 || f[1] != "1" || f[3].isEmpty())
            continue;
        bool ok[6] = {};
        TKyoshinRec rec;
        rec.Index = i - 1;
        rec.Lon = f[7].toFloat(&ok[0]);
        rec.Lat = f[8].toFloat(&ok[1]);
        rec.X = f[9].toInt(&ok[2]);
        rec.Y = f[10].toInt(&ok[3]);
        const int dx = f[11].toInt(&ok[4]);
        const int dy = f[12].toInt(&ok[5]);
        // One field that is not a number stops the loading, and the stations read so far are
        // returned.
        for (bool b : ok)
            if (!b)
                return list;
        // ScanX and ScanY are the pixel shifted by the offsets in fields 12 and 13: X 100 with an
        // offset of 3 gives ScanX 103.
        rec.ScanX = rec.X + dx;
        rec.ScanY = rec.Y + dy;
        list.push_back(rec);
    }
    return list;
}

TKyoshinList LoadStations(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return ParseStations(f.readAll());
}

QString TPictureSource::Address(TDateTime second) const
{
    const QString date = FormatDateTime(QStringLiteral("yyyymmdd"), second);
    const QString datetime = FormatDateTime(QStringLiteral("yyyymmddhhnnss"), second);
    if (!Folder.isEmpty()) {
        const QString name = datetime + QLatin1Char('.') + KindName + QStringLiteral(".gif");
        const QString flat = Folder + QLatin1Char('/') + name;
        // The flat path is used when that file exists. Otherwise the dated subfolder path is
        // returned unchecked, and a missing file shows up only when GetFromSite opens it.
        return QFile::exists(flat) ? flat : Folder + QLatin1Char('/') + date + QLatin1Char('/') + name;
    }
    QString url = UrlTemplate;
    url.replace(QStringLiteral("(date)"), date);
    url.replace(QStringLiteral("(datetime)"), datetime);
    return url;
}

bool ColorToData(const QByteArray& gif, const TKyoshinList& stations, TKMRec& rec, QString& error)
{
    // Each thread gets its own palette, built on that thread's first call and reused afterwards,
    // so concurrent callers never share one.
    thread_local TScalePalette palette;
    return ColorToData(gif, stations, palette, rec, error);
}

bool ColorToData(const QByteArray& gif, const TKyoshinList& stations, const TScalePalette& palette, TKMRec& rec,
                 QString& error)
{
    // The frame is kept per thread so its buffers are reused from picture to picture; each decode
    // overwrites its contents.
    thread_local TGifFrame frame;
    rec.List.clear();
    if (!DecodeGifFrame0(gif, frame, error))
        return false;
    TColorTableScales scales(palette);
    scales.Reset(frame.Colors.data(), frame.ColorCount);
    rec.List.reserve(stations.size());
    int grey = 0;
    for (std::size_t k = 0; k < stations.size(); ++k) {
        const TKyoshinRec& s = stations[k];
        // Stations south of kSouthLatitude are sampled four rows lower, so a station at Y 700 is
        // read at row 704.
        const int y = s.Lat < kSouthLatitude ? s.Y + 4 : s.Y;
        const int index = frame.IndexAt(s.X, y);
        // A pixel outside the picture, or one whose index is past the colour table, reads as
        // black. Black has equal channels, so it is counted as grey below.
        const QRgb color = index >= 0 && index < frame.ColorCount ? frame.Colors[std::size_t(index)] : qRgb(0, 0, 0);
        int scale = NoScale;
        if (qRed(color) == qGreen(color) && qGreen(color) == qBlue(color)) {
            // The count starts at 1 and fails on reaching kMaxGreyStations, so the 700th grey
            // station refuses the picture. A picture with 699 grey stations passes, and those
            // stations keep the scale NoScale.
            if (++grey >= kMaxGreyStations) {
                rec.List.clear(); // the retry reads a full set again
                error = QStringLiteral("%1 stations without a reading").arg(grey);
                return false;
            }
        } else {
            scale = scales.Scale(index);
        }
        // Every station gets an entry, grey ones included, so List keeps the station order and
        // entry k belongs to station k.
        rec.List.push_back(TSpotsRec{int32_t(k), color, scale});
    }
    return true;
}

TKyoshinAccess::TKyoshinAccess(int tag, TKyoshinList list, TPictureSource source, TKMQueue& todo, TKMQueue& results,
                               const std::atomic<bool>& stop, TLoopettaLog* log, std::function<void(int, bool)> done)
    : FTag(tag), FList(std::move(list)), m_source(std::move(source)), m_todo(todo), m_results(results), m_stop(stop),
      m_log(log), m_done(std::move(done))
{
    LogInfo(QStringLiteral("強震リスト数"), QString::number(FList.size()));
    LogInfo(QStringLiteral("LoadPalette"), QString::number(ScalePalette.Count()));
    LogInfo(QStringLiteral("KyoshinAccess-%1").arg(FTag), QStringLiteral("Start"));
}

TKyoshinAccess::~TKyoshinAccess()
{
    Wait();
}

void TKyoshinAccess::Start()
{
    // Calling Start again while a thread exists does nothing.
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Execute(); });
}

void TKyoshinAccess::Wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

void TKyoshinAccess::LogInfo(const QString& a, const QString& b)
{
    if (m_log)
        m_log->Info(a, b);
}

void TKyoshinAccess::LogError(const QString& a, const QString& b)
{
    if (m_log)
        m_log->Error(a, b);
}

void TKyoshinAccess::ResetIdHTTP()
{
    // Each reset makes a fresh client, which drops a broken connection. The 10-second timeouts and
    // the shared stop flag limit how long one request can hold the thread.
    IdHTTP = std::make_unique<THttpClient>();
    IdHTTP->SetConnectTimeout(10000);
    IdHTTP->SetReadTimeout(10000);
    IdHTTP->SetUserAgent(m_source.UserAgent.toUtf8());
    IdHTTP->SetAbortFlag(&m_stop);
    FError10054 = false;
}

void TKyoshinAccess::Execute()
{
    bool gaveUp = false;
    try {
        // Folder sources never use the client, so none is made for them.
        if (m_source.Folder.isEmpty())
            ResetIdHTTP();
        FErrorCount = 0;
        while (!m_stop.load()) {
            std::unique_ptr<TKMRec> rec = m_todo.Pop();
            // An empty pop ends the thread as done, not as given up.
            if (!rec)
                break;
            DoNow(std::move(rec));
            // Only DoNow raises FErrorCount. Once it is above kMaxThreadErrors (8), that is on the
            // ninth failure, this thread stops and leaves the remaining seconds to the other
            // threads.
            if (FErrorCount > kMaxThreadErrors)
                break;
            // A connection reset seen during DoNow replaces the client before the next second is
            // fetched.
            if (FError10054)
                ResetIdHTTP();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        gaveUp = FErrorCount > kMaxThreadErrors;
        LogInfo(QStringLiteral("KyoshinAccess_%1").arg(FTag), gaveUp ? QStringLiteral("Aborted") : QStringLiteral("AllDone"));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TKyoshinAccess.Execute"), QString::fromLocal8Bit(e.what()));
        gaveUp = true;
    }
    // The client is freed on the thread that used it, before done reports the end.
    IdHTTP.reset();
    if (m_done)
        m_done(FTag, gaveUp);
}

void TKyoshinAccess::DoNow(std::unique_ptr<TKMRec> rec)
{
    const QString address = m_source.Address(rec->DateTime);
    QByteArray picture;
    QString error;
    if (GetFromSite(address, picture)) {
        if (ColorToData(picture, FList, ScalePalette, *rec, error)) {
            m_results.Push(std::move(rec));
            return;
        }
        LogError(QStringLiteral("TKyoshinAccess.ColorToData"), QStringLiteral("%1 (%2)").arg(error, address));
    }
    // A file of a folder reads the same every time: its second is left out, not retried.
    if (!m_source.Folder.isEmpty())
        return;
    ++FErrorCount;
    // The failed second goes back on the to-do queue where any thread can take it, but only this
    // thread's error count rises.
    m_todo.Push(std::move(rec));
}

bool TKyoshinAccess::GetFromSite(const QString& address, QByteArray& picture)
{
    if (!m_source.Folder.isEmpty()) {
        QFile f(address);
        if (!f.open(QIODevice::ReadOnly)) {
            LogError(QStringLiteral("TKyoshinAccess.GetFromSite"), QStringLiteral("%1 (%2)").arg(f.errorString(), address));
            return false;
        }
        picture = f.readAll();
        // A file of kMissingPictureBytes (2000) bytes or less is treated like a missing one.
        return picture.size() > kMissingPictureBytes;
    }
    // Up to four tries are made; a connection reset or the stop flag ends them early.
    for (int attempt = 0; attempt < 4 && !FError10054 && !m_stop.load(); ++attempt) {
        THttpResult r = IdHTTP->Get(address);
        if (!r.Completed()) {
            // A socket error ends this attempt; a reset also ends the attempts.
            if (r.ConnectionReset)
                FError10054 = true;
            continue;
        }
        // A completed request with a failure status is logged and not retried.
        if (!r.Ok()) {
            LogError(QStringLiteral("TKyoshinAccess.GetFromSite"), QStringLiteral("%1 (%2)").arg(r.Describe(), address));
            return false;
        }
        // A body of 2000 bytes or less leads to the next attempt. After four such answers the
        // second fails.
        if (r.Body.size() > kMissingPictureBytes) {
            picture = std::move(r.Body);
            return true;
        }
    }
    return false;
}

} // namespace anime
