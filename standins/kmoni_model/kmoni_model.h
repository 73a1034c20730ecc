#pragma once
// The strong-motion monitor stand-in's earthquake: what every station measures in every
// second of a scenario, and the 352 x 400 GIF pictures the monitor publishes of it. Content
// is a pure function of (scenario, kind, second); the server caches what it has made (the
// model keeps no cache: every call renders anew). All const members may be called from
// several threads at once. How the shaking is worked out: data/scenarios/README.md.

#include "core/records.h"
#include "standins/common/scenario.h"

#include <QByteArray>
#include <QString>
#include <memory>

// Pictures that are wrong on purpose, for the server's failure switches.
enum class TPictureFault {
    None,
    WrongSize, // a GIF that is not 352 x 400
    Tiny,      // a valid picture whose body is under 2000 bytes
    ManyGrey,  // 700 or more stations without a reading
};

class TKmoniModel {
public:
    // stationFile: a Kansokuten.dat (the shipped one when empty). Throws std::runtime_error
    // with a clear message when the stations or the list of undrawn stations cannot be loaded.
    explicit TKmoniModel(const TScenario& scenario, const QString& stationFile = QString());
    ~TKmoniModel();
    TKmoniModel(const TKmoniModel&) = delete;
    TKmoniModel& operator=(const TKmoniModel&) = delete;

    // The picture of one kind (the real-time kinds, surface and borehole) for the whole
    // second `second` (Japan time), drawn as the monitor draws it: a GIF89a of exactly
    // 352 x 400 with a global colour table whose entry 0 (black) is transparent and fills
    // everything but the stations, each drawn station a 3 x 3 square centred on its pixel;
    // unless a fault asks otherwise.
    QByteArray Picture(TKyoshinKind kind, TDateTime second, TPictureFault fault = TPictureFault::None) const;
    // The same as a version-2 site publishes it: stations south of 29.147364 degrees sit 4 rows
    // higher than on today's (version-3) pictures.
    QByteArray Picture(TKyoshinKind kind, TDateTime second, TPictureFault fault, int kyoshinVersion) const;
    // The estimated-intensity picture of a second (kind estShindo; Picture(estShindo, ...)
    // gives the same). Empty while no estimate is published: from a report's reception until
    // two minutes after its earthquake's last report, none after a cancellation.
    QByteArray EstShindoPicture(TDateTime second) const;

    // The scale value (0..99, 255 = no reading) the picture shows at station `index` of the
    // station list (for tests and the demo): at its version-3 pixel for the real-time kinds,
    // at OrgSpot for estShindo.
    // A station whose pixel no real-time picture draws shows background (NoScale), or the
    // colour of a drawn neighbour whose square covers it.
    uint8_t StationScale(int index, TKyoshinKind kind, TDateTime second) const;
    // Whether real-time pictures draw station `index` (the shipped
    // data/kmoni/undrawn-stations.txt lists the station codes they leave out).
    bool Drawn(int index) const;
    int StationCount() const;
    const TKyoshinRec& Station(int index) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
