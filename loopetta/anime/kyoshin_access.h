#pragma once
// Monitor picture access for one animation job: Loopetta's station list, the records of one
// second, and the download threads. Several TKyoshinAccess threads work on one to-do queue of
// seconds: each takes the first second, fetches its picture (from a monitor site through its
// own HTTP client, or from a folder of pictures), reads every station's pixel and hands the
// converted second to the result queue. A second that fails goes back to the end of the to-do
// queue and counts as one error of the thread that tried it; the ninth error makes that
// thread give up.

#include "core/datetime.h"
#include "core/locked_queue.h"
#include "monitor/scale_palette.h"

#include <QByteArray>
#include <QRgb>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class THttpClient;
class TLoopettaLog;

namespace anime {

// One station as Loopetta reads the station file (its own record, not Seismora's).
struct TKyoshinRec {
    int32_t Index = 0; // line position after the first line, from 0
    float Lon = 0, Lat = 0;
    int32_t X = 0, Y = 0;         // pixel in the monitor picture
    int32_t ScanX = 0, ScanY = 0; // X and Y plus the file's offsets
    int32_t NRSum = 0, NRCount = 0, NRLevel = 0;
};
using TKyoshinList = std::vector<TKyoshinRec>;

// "Kansokuten.dat" by Loopetta's rules: the first line skipped unchecked; each other line
// trimmed (empty ones skipped) and split at every comma; a station when it has at least 13
// fields, field 2 is "1" and field 4 is not empty. A qualifying line with a field that is not
// a number ends the loading there, keeping what was read.
TKyoshinList ParseStations(const QByteArray& file);
// A missing or unreadable file gives an empty list.
TKyoshinList LoadStations(const QString& path);

// The pixel read for a station: four rows lower south of 29.147364 degrees.
inline constexpr float kSouthLatitude = 29.147364f;

struct TSpotsRec {
    int32_t Index = 0; // position in the station list
    QRgb Color = 0;
    int32_t Scale = 255; // 0..99, 255 for a grey pixel
};

struct TKMRec {
    TDateTime DateTime = 0;
    bool NoiseReduction = false;
    std::vector<TSpotsRec> List;
};
using TKMQueue = TLockedQueue<TKMRec>;

// Where pictures come from: a monitor site (the address template with "(date)" and
// "(datetime)" left to fill) or a folder holding "yyyymmddhhnnss.KIND.gif" files, directly or
// in "yyyymmdd" subfolders. A folder's missing or unusable picture is not retried: that
// second is left out of the animation.
struct TPictureSource {
    QString UrlTemplate; // site: the template with BaseURL and the kind already filled
    QString Folder;      // folder: used when not empty
    QString KindName;    // e.g. "jma_s"
    QString UserAgent = QStringLiteral("Loopetta for Seismora");
    QString Address(TDateTime second) const;
};

// A picture of this size or less counts as missing.
inline constexpr int kMissingPictureBytes = 2000;
// Grey stations that make a picture unusable: the monitor's own limit (the monitor leaves
// over 500 stations of the station list undrawn, so a lower limit refuses every picture).
inline constexpr int kMaxGreyStations = 700;
// Errors after which a thread gives up.
inline constexpr int kMaxThreadErrors = 8;

// Reads every station's pixel of a GIF into rec.List, colours to scales by the palette; false
// (List left empty) for a picture that cannot be decoded or has kMaxGreyStations grey stations.
bool ColorToData(const QByteArray& gif, const TKyoshinList& stations, const TScalePalette& palette, TKMRec& rec,
                 QString& error);
// The same with a palette of the calling thread.
bool ColorToData(const QByteArray& gif, const TKyoshinList& stations, TKMRec& rec, QString& error);

class TKyoshinAccess {
public:
    // done(tag, gaveUp) is called on the thread when it ends. The queues and log outlive it.
    TKyoshinAccess(int tag, TKyoshinList list, TPictureSource source, TKMQueue& todo, TKMQueue& results,
                   const std::atomic<bool>& stop, TLoopettaLog* log, std::function<void(int, bool)> done);
    ~TKyoshinAccess(); // waits for the thread
    TKyoshinAccess(const TKyoshinAccess&) = delete;
    TKyoshinAccess& operator=(const TKyoshinAccess&) = delete;

    void Start();
    void Wait();
    int Tag() const { return FTag; }
    int ErrorCount() const { return FErrorCount.load(); }

private:
    void Execute();
    void ResetIdHTTP();
    void DoNow(std::unique_ptr<TKMRec> rec);
    bool GetFromSite(const QString& address, QByteArray& picture);
    void LogInfo(const QString& a, const QString& b);
    void LogError(const QString& a, const QString& b);

    const int FTag;
    TKyoshinList FList;
    TPictureSource m_source;
    TKMQueue& m_todo;
    TKMQueue& m_results;
    const std::atomic<bool>& m_stop;
    TLoopettaLog* m_log;
    std::function<void(int, bool)> m_done;
    std::atomic<int> FErrorCount{0};
    TScalePalette ScalePalette;
    bool FError10054 = false;
    std::unique_ptr<THttpClient> IdHTTP;
    std::thread m_thread;
};

} // namespace anime
