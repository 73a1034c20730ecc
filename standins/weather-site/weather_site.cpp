#include "standins/weather-site/weather_site.h"

#include "core/geodesy.h"
#include "core/quake_model.h"
#include "standins/common/loopback_http.h"

#include <httplib.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// A place where the pages report intensity; Lat and Lon are degrees, and they go to the distance
// function as (Lon, Lat).
struct TPlace {
    const char* Prefecture;
    const char* Name;
    double Lat, Lon;
};
// The places whose intensity the pages list (one or two per prefecture, north to south).
const TPlace kPlaces[] = {
    {"北海道", "札幌市中央区", 43.06, 141.35},   {"北海道", "函館市", 41.77, 140.73},
    {"青森県", "青森市", 40.82, 140.74},         {"岩手県", "盛岡市", 39.70, 141.15},
    {"岩手県", "宮古市", 39.64, 141.95},         {"宮城県", "仙台市青葉区", 38.27, 140.87},
    {"宮城県", "石巻市", 38.43, 141.30},         {"秋田県", "秋田市", 39.72, 140.10},
    {"山形県", "山形市", 38.24, 140.36},         {"福島県", "福島市", 37.75, 140.47},
    {"福島県", "いわき市", 37.05, 140.89},       {"茨城県", "水戸市", 36.34, 140.45},
    {"栃木県", "宇都宮市", 36.57, 139.88},       {"群馬県", "前橋市", 36.39, 139.06},
    {"埼玉県", "さいたま市浦和区", 35.86, 139.65}, {"千葉県", "千葉市中央区", 35.61, 140.12},
    {"東京都", "東京千代田区", 35.69, 139.75},   {"神奈川県", "横浜市中区", 35.44, 139.64},
    {"新潟県", "新潟市中央区", 37.92, 139.04},   {"富山県", "富山市", 36.70, 137.21},
    {"石川県", "金沢市", 36.59, 136.63},         {"石川県", "輪島市", 37.39, 136.90},
    {"福井県", "福井市", 36.06, 136.22},         {"山梨県", "甲府市", 35.66, 138.57},
    {"長野県", "長野市", 36.65, 138.18},         {"岐阜県", "岐阜市", 35.42, 136.76},
    {"静岡県", "静岡市葵区", 34.98, 138.38},     {"愛知県", "名古屋市中区", 35.18, 136.91},
    {"三重県", "津市", 34.73, 136.51},           {"滋賀県", "大津市", 35.00, 135.87},
    {"京都府", "京都市中京区", 35.01, 135.77},   {"大阪府", "大阪市北区", 34.69, 135.50},
    {"兵庫県", "神戸市中央区", 34.69, 135.20},   {"奈良県", "奈良市", 34.69, 135.80},
    {"和歌山県", "和歌山市", 34.23, 135.17},     {"鳥取県", "鳥取市", 35.50, 134.24},
    {"島根県", "松江市", 35.47, 133.05},         {"岡山県", "岡山市北区", 34.66, 133.93},
    {"広島県", "広島市中区", 34.39, 132.46},     {"山口県", "山口市", 34.19, 131.47},
    {"徳島県", "徳島市", 34.07, 134.56},         {"香川県", "高松市", 34.34, 134.04},
    {"愛媛県", "松山市", 33.84, 132.77},         {"高知県", "高知市", 33.56, 133.53},
    {"福岡県", "福岡市中央区", 33.59, 130.40},   {"佐賀県", "佐賀市", 33.25, 130.30},
    {"長崎県", "長崎市", 32.75, 129.87},         {"熊本県", "熊本市中央区", 32.80, 130.71},
    {"大分県", "大分市", 33.24, 131.61},         {"宮崎県", "宮崎市", 31.91, 131.42},
    {"鹿児島県", "鹿児島市", 31.56, 130.56},     {"沖縄県", "那覇市", 26.21, 127.68},
};

// The classes from the strongest down, with the lowest computed intensity of each.
const struct {
    const char* Name;
    // Inclusive lower bound, so a value of exactly 4.5 is 5弱. The entries must stay in descending
    // order, because every lookup takes the first class whose bound the value reaches.
    double From;
} kClasses[] = {{"7", 6.5}, {"6強", 6.0}, {"6弱", 5.5}, {"5強", 5.0}, {"5弱", 4.5},
                {"4", 3.5}, {"3", 2.5},   {"2", 1.5},   {"1", 0.5}};

// Formats a time to the minute and appends the suffix, such as 頃 for origins or 気象庁発表 for the
// issue line.
QString Minute(TDateTime t, const char* suffix)
{
    return FormatDateTime(QStringLiteral("yyyy年m月d日 h時nn分"), t) + QString::fromUtf8(suffix);
}

QString Escape(const QString& s)
{
    return s.toHtmlEscaped();
}

TDateTime FloorMinute(TDateTime t)
{
    return MSecsToDateTime(DateTimeToMSecs(t) / 60000 * 60000);
}

} // namespace

std::optional<TWeatherFault> ParseWeatherFault(const QString& name)
{
    // Exact, case-sensitive match against the names the command line accepts; any other name, an
    // empty one included, gives nullopt, and main then prints the usage.
    static const std::map<QString, TWeatherFault> names{{QStringLiteral("none"), TWeatherFault::None},
                                                        {QStringLiteral("404"), TWeatherFault::NotFound},
                                                        {QStringLiteral("slow"), TWeatherFault::Slow},
                                                        {QStringLiteral("truncated"), TWeatherFault::Truncated},
                                                        {QStringLiteral("changed-layout"), TWeatherFault::ChangedLayout}};
    const auto it = names.find(name);
    if (it == names.end())
        return std::nullopt;
    return it->second;
}

QString TWeatherSite::IntensityClass(double intensity)
{
    // Walks the classes from the strongest down and returns the first whose bound the value
    // reaches: 5.2 skips 7, 6強 and 6弱 and gives 5強. Anything under 0.5, NaN included, falls
    // through to an empty string.
    for (const auto& c : kClasses)
        if (intensity >= c.From)
            return QString::fromUtf8(c.Name);
    return {};
}

// Defined here so that the header needs none of httplib's types; Start creates it and Stop
// destroys it.
struct TWeatherSite::TServer {
    httplib::Server Http;
};

TWeatherSite::TWeatherSite(TScenario scenario, TWeatherSiteOptions options)
    : m_scenario(std::move(scenario)), m_options(std::move(options))
{
    // An empty Clock is replaced by JstNow, so the handlers and the pages can always call it.
    if (!m_options.Clock)
        m_options.Clock = [] { return JstNow(); };
}

TWeatherSite::~TWeatherSite()
{
    // Stop does nothing when the site was never started, so destroying an unstarted site is fine.
    Stop();
}

QString TWeatherSite::ListURL() const
{
    // m_port stays 0 until Start succeeds, so this URL is only usable after that.
    return QStringLiteral("http://127.0.0.1:%1/bousai/earthquake/entries").arg(m_port);
}

QByteArray TWeatherSite::ListPage(TDateTime now) const
{
    std::vector<const TScenarioQuake*> quakes;
    // A quake is listed once its origin plus PublishDelay is at or before now: with a delay of 30,
    // a 12:00:00 origin appears from 12:00:30 on.
    for (const auto& q : m_scenario.Quakes)
        if (AddSec(m_options.PublishDelay, q.OriginTime) <= now)
            quakes.push_back(&q);
    // Newest origin first. std::sort is not stable, so quakes with equal origin times have no set
    // order among themselves.
    std::sort(quakes.begin(), quakes.end(), [](auto* a, auto* b) { return a->OriginTime > b->OriginTime; });
    QString page = QStringLiteral("<!DOCTYPE html>\n<html lang=\"ja\"><head><meta charset=\"utf-8\">\n"
                                  "<title>地震情報</title></head><body>\n<div class=\"entries\">\n"
                                  "<table id=\"earthquake_recent_entries_table\">\n"
                                  "<tr><th>発生時刻</th><th>震源地</th><th>マグニチュード</th><th>最大震度</th></tr>\n");
    for (const auto* q : quakes) {
        // best indexes kClasses, and the array size means no place reached even class 1. Each
        // place tests only classes stronger than the best so far, so best ends at the strongest
        // class that any place reaches: places at 3.0 and then 5.2 give 6 ("3") and then 3 ("5強").
        int best = int(std::size(kClasses));
        for (const auto& p : kPlaces) {
            const double km = GetHubenyDistance(q->Lon, q->Lat, p.Lon, p.Lat);
            const double value = quake_model::EstimateIntensity({q->Lat, q->Lon, q->Depth, q->Magnitude}, km);
            for (int k = 0; k < best; ++k)
                if (value >= kClasses[k].From) {
                    best = k;
                    break;
                }
        }
        // A quake for which no place reaches class 1 shows --- in the list.
        const QString max = best < int(std::size(kClasses)) ? QString::fromUtf8(kClasses[best].Name) : QString();
        // The link path must match the event route registered in Start, which accepts only
        // 14-digit ids.
        page += QStringLiteral("<tr>\n<td><a href=\"/bousai/earthquake/entries/%1.html\">%2</a></td>\n"
                               "<td>%3</td>\n<td>M%4</td>\n<td>%5</td>\n</tr>\n")
                    .arg(q->Id, Minute(FloorMinute(q->OriginTime), "頃"), Escape(q->EpicentreName),
                         QString::number(q->Magnitude, 'f', 1), max.isEmpty() ? QStringLiteral("---") : max);
    }
    page += QStringLiteral("</table>\n</div>\n</body></html>\n");
    return page.toUtf8();
}

std::optional<QByteArray> TWeatherSite::EventPage(const QString& id) const
{
    const TScenarioQuake* q = nullptr;
    // There is no break, so when ids repeat the last matching quake wins.
    for (const auto& quake : m_scenario.Quakes)
        if (quake.Id == id)
            q = &quake;
    if (!q)
        return std::nullopt;
    // Places by class, then by prefecture in the list's order.
    std::map<int, std::vector<const TPlace*>> byClass;
    // std::map orders the classes by index, so begin() is the strongest class reached and the
    // tables come out strongest first; within a class, places keep their kPlaces order.
    for (const auto& p : kPlaces) {
        const double km = GetHubenyDistance(q->Lon, q->Lat, p.Lon, p.Lat);
        const double value = quake_model::EstimateIntensity({q->Lat, q->Lon, q->Depth, q->Magnitude}, km);
        for (int k = 0; k < int(std::size(kClasses)); ++k) {
            if (value >= kClasses[k].From) {
                byClass[k].push_back(&p);
                break;
            }
        }
    }
    // An empty byClass means no place reached class 1, and the page then shows ---.
    const QString maxClass = byClass.empty() ? QStringLiteral("---") : QString::fromUtf8(kClasses[byClass.begin()->first].Name);
    // The tsunami sentence depends only on magnitude: M7.0 and above gets the warning.
    const bool tsunami = q->Magnitude >= 7.0;
    // The report is stamped at least two minutes after the origin, or later if PublishDelay is
    // longer, and then floored: an origin at 12:00:30 with delay 0 gives 12:02:30, shown as 12:02.
    const TDateTime issued = FloorMinute(AddSec(std::max(120.0, m_options.PublishDelay), q->OriginTime));
    QString page = QStringLiteral("<!DOCTYPE html>\n<html lang=\"ja\"><head><meta charset=\"utf-8\">\n"
                                  "<title>地震情報 %1</title></head><body>\n")
                       .arg(Escape(q->EpicentreName));
    page += QStringLiteral("<p class=\"description\">%1</p>\n")
                .arg(tsunami ? QStringLiteral("この地震により津波警報が発表されています。")
                             : QStringLiteral("この地震による津波の心配はありません。"));
    page += QStringLiteral("<p class=\"issued\">%1</p>\n").arg(Minute(issued, " 気象庁発表"));
    page += QStringLiteral("<table id=\"earthquake_description_table\">\n");
    page += QStringLiteral("<tr><th>発生時刻</th>\n<td>%1</td></tr>\n").arg(Minute(FloorMinute(q->OriginTime), "頃"));
    // An empty epicentre code links to map page 0.
    page += QStringLiteral("<tr><th>震源地</th>\n<td><a href=\"/bousai/earthquake/map/%1.html\">%2</a></td></tr>\n")
                .arg(q->EpicentreCode.isEmpty() ? QStringLiteral("0") : Escape(q->EpicentreCode), Escape(q->EpicentreName));
    page += QStringLiteral("<tr><th>最大震度</th>\n<td>震度%1</td></tr>\n").arg(maxClass);
    page += QStringLiteral("<tr><th>緯度</th><td>北緯 %1度</td></tr>\n").arg(q->Lat, 0, 'f', 1);
    page += QStringLiteral("<tr><th>経度</th><td>東経 %1度</td></tr>\n").arg(q->Lon, 0, 'f', 1);
    page += QStringLiteral("<tr><th>マグニチュード</th>\n<td>M%1</td></tr>\n").arg(q->Magnitude, 0, 'f', 1);
    // Depths under 1 km print as very shallow; the others round to whole kilometres, so 9.6 gives
    // 約10km.
    page += QStringLiteral("<tr><th>深さ</th>\n<td>%1</td></tr>\n")
                .arg(q->Depth < 1 ? QStringLiteral("ごく浅い") : QStringLiteral("約%1km").arg(qRound(q->Depth)));
    page += QStringLiteral("</table>\n<div class=\"sindo_wrap\">\n");
    for (const auto& [k, places] : byClass) {
        page += QStringLiteral("<table class=\"earthquake_sindo_table\"><caption>震度%1</caption>\n")
                    .arg(QString::fromUtf8(kClasses[k].Name));
        QString prefecture;
        QString spans;
        // flush writes the pending prefecture row; the empty-prefecture check skips the call
        // before the first place. Grouping relies on a prefecture's places being adjacent in
        // kPlaces; otherwise one prefecture would get two rows.
        auto flush = [&] {
            if (!prefecture.isEmpty())
                page += QStringLiteral("<tr><th>%1</th>\n<td>%2</td></tr>\n").arg(prefecture, spans);
        };
        for (const TPlace* p : places) {
            if (QString::fromUtf8(p->Prefecture) != prefecture) {
                flush();
                prefecture = QString::fromUtf8(p->Prefecture);
                spans.clear();
            }
            spans += QStringLiteral("<span>%1</span>").arg(QString::fromUtf8(p->Name));
        }
        // Writes the last prefecture's row, which the loop never flushes itself.
        flush();
        page += QStringLiteral("</table>\n");
    }
    page += QStringLiteral("</div>\n</body></html>\n");
    return page.toUtf8();
}

bool TWeatherSite::Start()
{
    // Calling Start a second time keeps the server that is already running.
    if (m_server)
        return true;
    m_server = std::make_unique<TServer>();
    auto& http = m_server->Http;
    // Reads the fault at each request, so SetFault changes the next response without a restart.
    // The body is copied so that a fault never alters the page it was given.
    auto serve = [this](const QByteArray& body, httplib::Response& res) {
        QByteArray out = body;
        switch (TWeatherFault(m_fault.load())) {
        case TWeatherFault::NotFound:
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        case TWeatherFault::Slow:
            // The delay holds the server thread, and the full page is then served.
            std::this_thread::sleep_for(std::chrono::milliseconds(m_options.SlowMs));
            break;
        case TWeatherFault::Truncated:
            // Keeps the first half of the bytes, so a 1001-byte page keeps 500. The cut can fall
            // inside a multi-byte UTF-8 character.
            out = out.left(out.size() / 2);
            break;
        case TWeatherFault::ChangedLayout:
            // Renames the table id and class markers, e.g. earthquake_recent_entries_table becomes
            // eq_recent_entries_table. The /bousai/earthquake/ paths have a slash rather than an
            // underscore, so the links stay intact.
            out.replace("earthquake_", "eq_");
            break;
        case TWeatherFault::None:
            break;
        }
        res.set_content(out.toStdString(), "text/html; charset=utf-8");
    };
    // Counts every list request, even under the 404 fault, and renders against the configured
    // clock at the time of the request.
    http.Get("/bousai/earthquake/entries", [this, serve](const httplib::Request&, httplib::Response& res) {
        ++m_requests;
        serve(ListPage(m_options.Clock()), res);
    });
    // Only 14-digit ids reach this handler, and the count includes requests that end in 404.
    http.Get(R"(/bousai/earthquake/entries/(\d{14})\.html)", [this, serve](const httplib::Request& req, httplib::Response& res) {
        ++m_requests;
        const QString id = QString::fromStdString(req.matches[1].str());
        const auto page = EventPage(id);
        // An unpublished quake answers 404 just like an unknown one, so its page cannot be reached
        // before the list shows it. Faults apply only to pages that pass this check.
        bool published = false;
        for (const auto& q : m_scenario.Quakes)
            if (q.Id == id && AddSec(m_options.PublishDelay, q.OriginTime) <= m_options.Clock())
                published = true;
        if (!page || !published) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        serve(*page, res);
    });
    // StartLoopbackHttp runs the server on m_thread and returns its port, or zero or less on
    // failure; the server is then dropped so that a later Start can try again.
    m_port = StartLoopbackHttp(http, m_thread);
    if (m_port <= 0) {
        m_server.reset();
        return false;
    }
    return true;
}

void TWeatherSite::Stop()
{
    // Stopping twice, or without a start, does nothing.
    if (!m_server)
        return;
    StopLoopbackHttp(m_server->Http, m_thread);
    m_server.reset();
}
