/*
 * Holds the prefecture-area table as a UTF-16 raw string and turns it into the two resource texts
 * and into record lists. PrefCenterText derives its text from PrefPosText by dropping the latitude
 * and longitude columns. MakePrefList and MakePrefCenterList both run their text through
 * ForEachRow, which splits lines and fields and logs every row their callback refuses, and build
 * records from the parsed fields. Nothing is cached: each call parses its text again.
 */
#include "monitor/pref_tables.h"

#include "core/geodesy.h"
#include "core/log.h"
#include "core/text.h"

#include <QStringList>
#include <cmath>
#include <exception>
#include <functional>
#include <optional>

namespace {

// code, name, latitude, longitude, X, Y
constexpr char16_t kPrefPos[] = uR"(
10,北海道中部,43.0620,141.3543,319,39
11,北海道南部,41.7686,140.7289,312,63
12,北海道北部,45.4156,141.6730,333,15
13,北海道東部,42.9849,144.3816,358,37
20,青森県,40.8245,140.7401,305,97
21,岩手県,39.7035,141.1526,307,132
22,宮城県,38.2688,140.8720,299,154
23,秋田県,39.7186,140.1023,307,132
24,山形県,38.2404,140.3635,301,154
25,福島県,37.7503,140.4674,287,179
30,茨城県,36.3418,140.4467,285,198
31,栃木県,36.5657,139.8834,282,194
32,群馬県,36.3912,139.0608,272,199
33,埼玉県,35.8574,139.6489,282,215
34,千葉県,35.6050,140.1232,282,215
35,東京都,35.6895,139.6916,282,215
36,神奈川県,35.4475,139.6423,282,215
37,新潟県,37.9024,139.0232,277,177
38,富山県,36.6952,137.2113,247,199
39,石川県,36.5947,136.6255,247,199
40,福井県,36.0652,136.2216,217,227
41,山梨県,35.6641,138.5684,268,216
42,長野県,36.6513,138.1811,258,207
43,岐阜県,35.3912,136.7222,239,218
44,静岡県,34.9769,138.3830,259,215
45,愛知県,35.1801,136.9065,241,222
46,三重県,34.7303,136.5085,227,233
50,滋賀県,35.0045,135.8685,222,229
51,京都府,35.0213,135.7554,220,235
52,大阪府,34.6865,135.5194,211,236
53,兵庫県,34.6912,135.1830,201,236
54,奈良県,34.6853,135.8327,219,236
55,和歌山県,34.2260,135.1674,211,238
56,鳥取県,35.5038,134.2376,181,227
57,島根県,35.4723,133.0504,160,226
58,岡山県,34.6617,133.9343,183,234
59,広島県,34.3965,132.4595,165,242
60,徳島県,34.0657,134.5592,190,245
61,香川県,34.3401,134.0434,183,248
62,愛媛県,33.8416,132.7653,163,258
63,高知県,33.5597,133.5310,176,253
70,山口県,34.1861,131.4704,150,251
71,福岡県,33.6067,130.4182,130,264
72,佐賀県,33.2493,130.2988,119,260
73,長崎県,32.7448,129.8737,119,260
74,熊本県,32.7898,130.7416,128,276
75,大分県,33.2382,131.6125,143,264
76,宮崎県,31.9111,131.4238,136,285
77,鹿児島県,31.5601,130.5579,126,306
80,沖縄県,26.2124,127.6809,82,392
91,東京都島部,34.7500,139.3554,283,221
)";

// Both texts must parse as integers; when either fails there is no position, and the row callback
// that asked refuses the whole row.
std::optional<TPos> ParseXY(const QString& x, const QString& y)
{
    const auto px = StrToIntStrict(x);
    const auto py = StrToIntStrict(y);
    if (!px || !py)
        return std::nullopt;
    return TPos{*px, *py};
}

// Calls row(fields) for every non-empty line of text that has `fields` comma-separated
// fields; a line of another shape, or one that row refuses, is logged under `where` with its
// line number and skipped.
void ForEachRow(const QString& text, int fields, const QString& where, const std::function<bool(const QStringList&)>& row)
{
    // The try wraps the whole loop, so an exception is logged once and abandons every row after
    // the one being read; rows already handed to row stay added.
    try {
        const QStringList lines = SplitLines(text);
        // i counts blank lines too, so the logged number i + 1 is the line's true place in text.
        for (int i = 0; i < lines.size(); ++i) {
            const QString line = lines[i].trimmed();
            if (line.isEmpty())
                continue;
            const QStringList f = line.split(u',');
            if (f.size() != fields || !row(f))
                LogError(where, QStringLiteral("line %1: %2").arg(i + 1).arg(line));
        }
    } catch (const std::exception& e) {
        LogError(where, QString::fromLocal8Bit(e.what()));
    }
}

} // namespace

QString PrefPosText()
{
    // The literal starts and ends with a line break; trimmed removes both, and one '\n' is
    // appended so the last row ends with a line break like the others.
    return QString::fromUtf16(kPrefPos).trimmed() + u'\n';
}

QString PrefCenterText()
{
    QString out;
    // Keeps fields 0, 1, 4 and 5 of each six-field line, so the row with code 10 becomes its code,
    // name, 319 and 39; a line of another shape is dropped without a log.
    for (const QString& line : SplitLines(PrefPosText())) {
        const QStringList f = line.split(u',');
        if (f.size() == 6)
            out += f[0] + u',' + f[1] + u',' + f[4] + u',' + f[5] + u'\n';
    }
    return out;
}

std::vector<TPrefPosRec> MakePrefList(const QString& text, TPosReal userPlace)
{
    std::vector<TPrefPosRec> list;
    ForEachRow(text, 6, QStringLiteral("TSeismoraMainForm.MakePrefList"), [&](const QStringList& f) {
        const auto code = StrToIntStrict(f[0]);
        const auto lat = Currency::Parse(f[2]);
        const auto lon = Currency::Parse(f[3]);
        const auto xy = ParseXY(f[4], f[5]);
        // A field that fails to parse makes the callback return false, so ForEachRow logs the line
        // and nothing is pushed for it.
        if (!code || !lat || !lon || !xy)
            return false;
        TPrefPosRec rec;
        rec.Code = *code;
        rec.Name = f[1];
        // TPosReal takes the longitude first, so fields 3 and 2 swap places from the text's
        // latitude, longitude order.
        rec.LonLat = TPosReal{*lon, *lat};
        rec.PosXY = *xy;
        // A raw longitude of 0 counts as no place set, and Distance then keeps the record's
        // default; otherwise the Hubeny result is rounded to the nearest integer by lround.
        if (userPlace.Lng.Raw() != 0)
            rec.Distance = int32_t(std::lround(GetHubenyDistance(userPlace.Lng, userPlace.Lat, *lon, *lat)));
        list.push_back(rec);
        return true;
    });
    return list;
}

std::vector<TPrefCenter> MakePrefCenterList(const QString& text)
{
    std::vector<TPrefCenter> list;
    ForEachRow(text, 4, QStringLiteral("TDetailMapForm.MakePrefCenterList"), [&](const QStringList& f) {
        const auto code = StrToIntStrict(f[0]);
        const auto xy = ParseXY(f[2], f[3]);
        if (!code || !xy)
            return false;
        list.push_back(TPrefCenter{*code, f[1], *xy});
        return true;
    });
    return list;
}
