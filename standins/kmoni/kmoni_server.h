#pragma once
// The strong-motion monitor stand-in: three sites on 127.0.0.1, each on its own port
// (chosen at start) with its own publication delay, serving from one scenario:
//   /                                                             reachability (200)
//   /data/map_img/RealTimeImg/<kind>/<yyyymmdd>/<datetime>.<kind>.gif   pictures (version 3 layout)
//   /v2/RealTimeImg/<kind>/<yyyymmdd>/<datetime>.<kind>.gif             the same (version 2 layout)
//   /data/map_img/EstShindoImg/eew/<yyyymmdd>/<datetime>.eew.gif       estimated intensity
//   /webservice/hypo/eew/<datetime>.json                              early-warning JSON
//   /webservice/server/latest.json                                    the latest published second
// Every per-second resource answers 404 until it is published: second s appears at
// s + delay(site) + jitter(s, site), the jitter a fixed function of (s, site) in
// [0, Jitter). Past seconds stay published; future ones are 404. A picture depends only on
// (scenario, kind, second); rendered pictures are kept in a bounded cache.
//
// Failure switches (per site, changeable while running) make a site misbehave on purpose.
// Every request is logged with its time, site, path and status.

#include "core/records.h"
#include "standins/common/scenario.h"
#include "standins/kmoni/kmoni_recording.h"
#include "standins/kmoni_model/kmoni_model.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

enum class TKmoniFault : uint8_t {
    None,
    NotFound,    // every request 404
    Slow,        // every answer held back SlowMs
    Reset,       // every connection reset before an answer
    ServerError, // every request 500
    WrongSize,   // pictures that are not 352 x 400
    Tiny,        // pictures under 2000 bytes
    ManyGrey,    // pictures with 700 or more stations without a reading
    Down,        // nothing listens on the site's port
};
// "none", "404", "slow", "reset", "500", "wrong-size", "tiny", "many-grey", "down".
QString KmoniFaultName(TKmoniFault fault);
std::optional<TKmoniFault> ParseKmoniFault(const QString& name);

struct TKmoniRequest {
    TDateTime Time = 0; // server clock when the answer was decided
    int Site = 0;       // 0, 1, 2
    QString Path;
    int Status = 0;     // HTTP status; 0 for a reset connection
};

struct TKmoniOptions {
    std::vector<double> Delays{1.2, 1.7, 2.0}; // seconds; one site each
    double Jitter = 0.2;                       // seconds
    int SlowMs = 5000;
    size_t CacheSize = 800;                    // rendered pictures kept
    QString StationFile;                       // Kansokuten.dat; the shipped one when empty
    // The server's Japan wall clock (called from the server's threads); JstNow when empty.
    std::function<TDateTime()> Clock;
};

class TKmoniServer {
public:
    // Builds the earthquake model of the scenario; throws std::runtime_error when it cannot.
    TKmoniServer(TScenario scenario, TKmoniOptions options);
    // Serves a recorded folder instead: every time-stamped answer is the recorded file of
    // the second shiftSeconds earlier, published with the same delays; 404 where nothing was
    // recorded. Model() must not be called on such a server.
    TKmoniServer(TKmoniRecording recording, int64_t shiftSeconds, TKmoniOptions options);
    ~TKmoniServer();
    TKmoniServer(const TKmoniServer&) = delete;
    TKmoniServer& operator=(const TKmoniServer&) = delete;

    // Listens on 127.0.0.1 with one port per site. False with a message when a port cannot
    // be bound; nothing stays open then.
    bool Start(QString* error = nullptr);
    // Ends every site; answers in progress are cut short. Also done by the destructor.
    void Stop();

    int SiteCount() const { return int(m_sites.size()); }
    int Port(int site) const;
    QString BaseUrl(int site) const; // "http://127.0.0.1:<port>/"
    // The site records that point at this server (Site_1..Site_3 of Kyoshin.ini).
    std::vector<TKyoshinSpotRec> SiteRecords() const;
    // Writes (or updates) Kyoshin.ini: the sections Site_1..Site_3 are replaced, anything
    // else in the file is kept.
    bool WriteKyoshinIni(const QString& path, QString* error = nullptr) const;

    // When `second` of a site is published (server clock).
    TDateTime PublicationTime(int site, TDateTime second) const;
    TDateTime Now() const;

    // site -1: every site.
    void SetFault(TKmoniFault fault, int site = -1);
    TKmoniFault Fault(int site) const;

    // Called for every logged request on a server thread (set before Start).
    void SetRequestObserver(std::function<void(const TKmoniRequest&)> observer);
    std::vector<TKmoniRequest> Requests() const;
    void ClearRequests();

    const TKmoniModel& Model() const { return *m_model; }
    const TScenario& Scenario() const { return m_scenario; }
    bool Replaying() const { return m_recording.has_value(); }

private:
    struct Site;
    struct Answer;
    class PictureCache;

    // The picture cache and one site per delay, not listening yet.
    void MakeSites();
    bool Listen(Site& site, int port, QString* error);
    void Silence(Site& site);
    Answer Route(int site, const QString& path, TDateTime now);
    Answer Replay(int site, const QString& path, TDateTime now);
    QByteArray CachedPicture(TKyoshinKind kind, TDateTime second, TPictureFault fault, int version);
    void Log(TKmoniRequest request);
    bool WaitStopping(int ms);

    TScenario m_scenario;
    TKmoniOptions m_options;
    std::unique_ptr<const TKmoniModel> m_model; // none when replaying
    std::optional<TKmoniRecording> m_recording;
    int64_t m_shiftSeconds = 0;
    std::unique_ptr<PictureCache> m_cache;
    std::vector<std::unique_ptr<Site>> m_sites;
    std::mutex m_sitesMutex; // listening sockets and their threads

    mutable std::mutex m_logMutex;
    std::vector<TKmoniRequest> m_log;
    std::function<void(const TKmoniRequest&)> m_observer;

    std::mutex m_stopMutex;
    std::condition_variable m_stopCv;
    bool m_stopping = false;
};
