/*
 * Holds the place facts as text and runs every service request through TRequestWorker. Search and
 * GetDetails submit requests tagged with a kind and a serial id; the worker posts AnswersReady,
 * event() drains the answers, and OnAnswer routes each one and drops any whose id is not the
 * latest search's or details run's. A details run counts its pending answers (reverse always,
 * amplification only in range) and emits DetailsFinished when the count reaches zero. The reverse
 * answer sets the address, and FillArea derives the area facts from the municipality table,
 * falling back to the area polygons.
 */
#include "locapin/locapin_engine.h"

#include "core/text.h"
#include "locapin/error_log.h"
#include "locapin/geo_answers.h"
#include "locapin/request_worker.h"
#include "platform/message.h"
#include "platform/messages.h"

#include <QLocale>
#include <cmath>
#include <exception>

namespace {
QString Shortest(double v)
{
    // The shortest text that reads back as the same double, so 35.6894 stays "35.6894" instead of
    // being padded.
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}
} // namespace

QString MakeCopyLine(const TPlaceFacts& f)
{
    // Both texts must parse; the coordinates are then written with six decimals (35.6894 gives
    // "35.689400") and the other facts as they stand, possibly empty.
    const auto lat = StrToFloatStrict(f.Lat), lon = StrToFloatStrict(f.Lon);
    if (!lat || !lon)
        return {};
    return QStringLiteral("緯度=") + QString::number(*lat, 'f', 6) + QStringLiteral(",経度=") + QString::number(*lon, 'f', 6)
           + QStringLiteral(",エリア名=") + f.AreaName + QStringLiteral(",エリアコード=") + f.AreaCode
           + QStringLiteral(",都道府県=") + f.PrefName + QStringLiteral(",市区町村=") + f.CityName
           + QStringLiteral(",地盤増幅率=") + f.Amplification;
}

bool InAmplificationRange(double lat, double lon)
{
    // The bounds are inclusive: latitude 46 still asks, 19.9 does not, and then GetDetails waits
    // only for the reverse answer.
    return lat >= 20 && lat <= 46 && lon >= 122 && lon <= 154;
}

QString AmplificationCoordinate(double value)
{
    // The value goes through float first, so 35.6894 is sent as "35.6893997192383", the float's
    // value, not the double's.
    return QString::number(double(float(value)), 'g', 15);
}

TLocapinEngine::TLocapinEngine(const TLocapinSettings& settings, TAreaCode areaCode, QHash<QString, QString> municipalities,
                               QObject* parent)
    : QObject(parent), m_settings(settings), m_areaCode(std::move(areaCode)), m_municipalities(std::move(municipalities)),
      m_worker(std::make_unique<TRequestWorker>(this, LocapinMsg::AnswersReady, settings.TimeoutMs))
{
}

TLocapinEngine::~TLocapinEngine()
{
    m_worker.reset(); // joined before the members it answers to go
}

// Index order matches kFactKeys; any other index gives an empty string.
QString TLocapinEngine::Value(int index) const
{
    switch (index) {
    case 0: return m_facts.Lat;
    case 1: return m_facts.Lon;
    case 2: return m_facts.AreaName;
    case 3: return m_facts.AreaCode;
    case 4: return m_facts.PrefName;
    case 5: return m_facts.CityName;
    case 6: return m_facts.Amplification;
    default: return {};
    }
}

void TLocapinEngine::SetAddress(const QString& address)
{
    // Equal text emits nothing, so repeating an address signals AddressChanged only once.
    if (address == m_address)
        return;
    m_address = address;
    emit AddressChanged(m_address);
}

std::optional<std::pair<double, double>> TLocapinEngine::Position() const
{
    const auto lat = StrToFloatStrict(m_facts.Lat), lon = StrToFloatStrict(m_facts.Lon);
    // A value that parses but is out of range, such as latitude "95", counts as no position, and
    // GetDetails then finishes at once.
    if (!lat || !lon || std::abs(*lat) > 90 || std::abs(*lon) > 180)
        return std::nullopt;
    return std::pair(*lat, *lon);
}

void TLocapinEngine::SetPosition(double lat, double lon)
{
    // The facts are kept as text, so the numbers from a search are stored in their shortest form.
    m_facts.Lat = Shortest(lat);
    m_facts.Lon = Shortest(lon);
    emit FactsChanged();
    emit MarkerMoved(lat, lon);
}

void TLocapinEngine::CaptionChanged(const QString& text)
{
    try {
        // The first two characters are taken as the prefix whatever they are; any prefix other
        // than "p:" is dropped and the rest read as an address.
        if (text.size() <= 2)
            return;
        const QString prefix = text.left(2);
        const QString rest = text.mid(2);
        if (prefix == QStringLiteral("p:")) {
            const qsizetype comma = rest.indexOf(u',');
            // "p:139.7,35.6" gives Lon "139.7" and Lat "35.6"; with no comma Lat is empty, so
            // Position() has nothing. The texts are not checked here.
            m_facts.Lon = comma < 0 ? rest : rest.left(comma);
            m_facts.Lat = comma < 0 ? QString() : rest.mid(comma + 1);
            emit FactsChanged();
            return;
        }
        QString address = rest;
        // Drops the three characters of the leading "日本,".
        if (address.startsWith(QStringLiteral("日本,")))
            address.remove(0, 3);
        address = address.trimmed();
        // Drops the postal mark and the eight characters after it, e.g. "〒100-0001" is exactly
        // nine, before trimming again.
        if (address.startsWith(u'〒'))
            address.remove(0, 9);
        SetAddress(address.trimmed());
    } catch (const std::exception& e) {
        LocapinLogError(QStringLiteral("TMainForm.CaptionChanged"), QString::fromUtf8(e.what()));
    }
}

void TLocapinEngine::Search(const QString& text)
{
    // A blank query submits nothing and leaves m_searching as it was.
    const QString query = text.trimmed();
    if (query.isEmpty())
        return;
    // m_searching stays true until the answer with the new id arrives; the incremented m_searchId
    // makes every earlier search's answer stale.
    m_searching = true;
    // The text goes to the service as data (percent-encoded), never into a script.
    m_worker->Submit(TServiceRequest{kSearch, ++m_searchId, m_settings.SearchRequest(query)});
}

void TLocapinEngine::GetDetails()
{
    // Latitude and longitude are kept; only the address and the five facts derived from them are
    // cleared, and the views are told at once.
    SetAddress(QString());
    m_facts.AreaName.clear();
    m_facts.AreaCode.clear();
    m_facts.Amplification.clear();
    m_facts.PrefName.clear();
    m_facts.CityName.clear();
    emit FactsChanged();
    // A new id makes answers from an earlier run stale, and resetting the count keeps an old run's
    // answers from finishing this one.
    ++m_detailsId;
    m_detailsPending = 0;
    const auto pos = Position();
    // Without a position DetailsFinished is emitted inside this call, before it returns.
    if (!pos) {
        emit DetailsFinished();
        return;
    }
    // Saved for the polygon fallback, which runs later when the reverse answer arrives and the
    // text facts may have changed.
    m_detailsPos = *pos;
    const auto [lat, lon] = *pos;
    // The count is raised before each Submit, so it covers every request issued: 1 with only the
    // reverse request, 2 with amplification.
    m_detailsPending = 1;
    m_worker->Submit(TServiceRequest{kReverse, m_detailsId,
                                     m_settings.ReverseRequest(QString::number(lat, 'f', 6), QString::number(lon, 'f', 6))});
    if (InAmplificationRange(lat, lon)) {
        ++m_detailsPending;
        m_worker->Submit(TServiceRequest{kAmplification, m_detailsId,
                                         m_settings.JshisRequest(AmplificationCoordinate(lat), AmplificationCoordinate(lon))});
    }
}

bool TLocapinEngine::Busy() const
{
    return m_searching || m_detailsPending > 0;
}

bool TLocapinEngine::event(QEvent* e)
{
    // Every TMessageEvent is consumed; one AnswersReady drains every answer the worker holds, so
    // several may be handled in one event.
    if (const TMessageEvent* m = TMessageEvent::From(e)) {
        if (m->Msg() == LocapinMsg::AnswersReady)
            for (const auto& a : m_worker->TakeAnswers())
                OnAnswer(*a);
        return true;
    }
    return QObject::event(e);
}

void TLocapinEngine::OnAnswer(const TServiceAnswer& a)
{
    try {
        switch (a.Kind) {
        case kSearch: {
            if (a.Id != m_searchId)
                return; // a later search replaced it
            m_searching = false;
            const TSearchAnswer s = ReadSearchAnswer(a.Result);
            if (s.Status != TSearchStatus::Found) {
                // The transport description is logged for every failure, including a plain
                // NoResults.
                LocapinLogError(QStringLiteral("TMainForm.Search"), a.Result.Describe());
                emit Alert(SearchAlertText(s.Status));
                emit SearchFinished(false);
                return;
            }
            SetPosition(s.Lat, s.Lon);
            emit SearchFinished(true);
            return;
        }
        case kReverse:
            // Answers from an older details run are dropped without DetailDone, since the count
            // was reset for the new run.
            if (a.Id == m_detailsId)
                OnReverse(a);
            return;
        case kAmplification:
            if (a.Id == m_detailsId)
                OnAmplification(a);
            return;
        default:
            return;
        }
    } catch (const std::exception& e) {
        LocapinLogError(QStringLiteral("TLocapinEngine.OnAnswer"), QString::fromUtf8(e.what()));
    }
}

void TLocapinEngine::OnReverse(const TServiceAnswer& a)
{
    // A failed answer alerts, and an unknown code is only logged; either way the municipality
    // stays empty, and FillArea still runs so the polygon area is filled before DetailDone.
    const TReverseAnswer r = ReadReverseAnswer(a.Result);
    QString municipality;
    if (!r.Ok) {
        LocapinLogError(QStringLiteral("TMainForm.codeLatLng"), r.Error);
        emit Alert(ReverseAlertText(r.Error));
    } else if (!r.MuniCode.isEmpty()) {
        municipality = m_municipalities.value(r.MuniCode);
        if (municipality.isEmpty())
            LocapinLogError(QStringLiteral("TMainForm.codeLatLng"), QStringLiteral("unknown municipality code %1").arg(r.MuniCode));
        else
            SetAddress(municipality + r.Block);
    }
    FillArea(municipality);
    DetailDone();
}

void TLocapinEngine::FillArea(const QString& municipality)
{
    if (!municipality.isEmpty()) {
        // The table looks up the address just set (municipality name plus block).
        m_areaCode.SetAddress(m_address);
        m_facts.AreaCode = m_areaCode.AreaCode();
        m_facts.AreaName = m_areaCode.AreaName();
        m_facts.PrefName = m_areaCode.PrefName();
        m_facts.CityName = m_areaCode.CityName();
    }
    // GetDetails cleared AreaCode, so empty here means the table gave no area or no municipality
    // was found.
    if (m_facts.AreaCode.isEmpty()) {
        // No address, or one the municipality table does not know: the area under the point.
        if (!m_polygonsTried) {
            m_polygonsTried = true;
            m_polygons.LoadShipped();
        }
        m_facts.AreaCode = m_polygons.AreaAt(m_detailsPos.first, m_detailsPos.second);
        m_facts.AreaName = m_areaCode.NameOfArea(m_facts.AreaCode);
        // When the table did not know the municipality, prefecture and municipality come from
        // splitting its name; with no municipality they stay cleared.
        if (!municipality.isEmpty())
            TAreaCode::SplitCity(municipality, m_facts.PrefName, m_facts.CityName);
    }
    emit FactsChanged();
}

void TLocapinEngine::OnAmplification(const TServiceAnswer& a)
{
    const TJshisAnswer j = ReadJshisAnswer(a.Result);
    // Value and NoData fill the fact; Error clears it and raises ErrorMessage (a message box)
    // rather than Alert.
    switch (j.Status) {
    case TJshisStatus::Value: m_facts.Amplification = j.Arv; break;
    case TJshisStatus::NoData: m_facts.Amplification = QString::fromUtf16(kNoData); break;
    case TJshisStatus::Error:
        m_facts.Amplification.clear();
        LocapinLogError(QStringLiteral("TMainForm.GetAmplification"), j.Error);
        emit ErrorMessage(QStringLiteral("地盤増幅率を取得できませんでした: ") + j.Error);
        break;
    }
    emit FactsChanged();
    DetailDone();
}

void TLocapinEngine::DetailDone()
{
    // The guard keeps an extra call at zero from emitting; DetailsFinished fires once, when the
    // last pending answer arrives.
    if (m_detailsPending > 0 && --m_detailsPending == 0)
        emit DetailsFinished();
}

QJsonObject TLocapinEngine::FactsJson() const
{
    QJsonObject o;
    const auto lat = StrToFloatStrict(m_facts.Lat), lon = StrToFloatStrict(m_facts.Lon);
    // Rounded to six decimals (35.68940012 gives 35.6894); a coordinate that does not parse
    // becomes JSON null.
    o.insert(QStringLiteral("latitude"), lat ? QJsonValue(std::round(*lat * 1e6) / 1e6) : QJsonValue());
    o.insert(QStringLiteral("longitude"), lon ? QJsonValue(std::round(*lon * 1e6) / 1e6) : QJsonValue());
    o.insert(QStringLiteral("areaName"), m_facts.AreaName);
    o.insert(QStringLiteral("areaCode"), m_facts.AreaCode);
    o.insert(QStringLiteral("prefecture"), m_facts.PrefName);
    o.insert(QStringLiteral("municipality"), m_facts.CityName);
    o.insert(QStringLiteral("amplification"), m_facts.Amplification);
    o.insert(QStringLiteral("address"), m_address);
    return o;
}
