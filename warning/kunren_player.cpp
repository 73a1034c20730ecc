/*
 * Plays one logged earthquake back as training-log text. Start copies the records, works out a
 * whole-second shift that moves the origin of the last report with an origin time to `now`, and
 * builds the header. Tick then writes every record that has come due, each as a data line, an
 * information line (skipped for cancellations) and a display line, all stamped with `now`. Start
 * must come before Tick, and NextDue and Tick advance together through m_next. The static
 * Make*Line and ShiftedID helpers apply the same shift to every time and to the identifier.
 */
#include "warning/kunren_player.h"

#include "core/datetime.h"
#include "core/log.h"
#include "warning/sokuho_decode.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// An early warning's reports all come within a few minutes of its origin; a report stamped later
// (a damaged line) is played at this many seconds after the origin, so a playback always ends.
constexpr int64_t kMaxPlayMs = 600 * 1000;

TDateTime Shift(TDateTime t, int64_t shiftMs) { return MSecsToDateTime(DateTimeToMSecs(t) + shiftMs); }

QString Stamp(TDateTime now) { return FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), now); }

QString Digits(int64_t v, int width) { return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0')); }

QString General(double v) { return QString::number(v, 'g', 15); }

} // namespace

// The identifier is read as a time. One that does not parse (0) is written unchanged; otherwise it
// is shifted and written again as 14 digits.
QString TKunrenPlayer::ShiftedID(const QString& id, int64_t shiftMs)
{
    const TDateTime t = S2D0(id);
    return t == 0 ? id : FormatDateTime(QStringLiteral("yyyymmddhhnnss"), Shift(t, shiftMs));
}

QString TKunrenPlayer::MakeDataLine(const TSokuhoRec& r, int64_t shiftMs, bool cancel)
{
    try {
        const bool canceled = cancel || r.State == ksCanceled;
        // The kind code depends on the state: any cancellation gives "3900", ksNormal2 gives
        // "3600", and every other state gives "3700".
        const QString kind = canceled ? QStringLiteral("3900") : r.State == ksNormal2 ? QStringLiteral("3600") : QStringLiteral("3700");
        QString line = QStringLiteral(" : データ受信: 01") + kind
            + FormatDateTime(QStringLiteral("yymmddhhnnss"), Shift(r.SendTime, shiftMs))
            + FormatDateTime(QStringLiteral("yymmddhhnnss"), Shift(r.OccurTime, shiftMs)) + QStringLiteral("ND")
            + ShiftedID(r.ID, shiftMs) + (r.Last ? u'9' : u'0') + Digits(r.Ho, 2);
        // A cancellation line stops after the report number with "////" and carries no position,
        // depth or magnitude.
        if (canceled)
            return line + QStringLiteral("////");
        // Tenths truncated, on the fixed-point value itself (no floating-point fudge needed).
        line += u'N' + QString::number(r.Ido.Raw() / 1000) + u'E' + QString::number(r.Keido.Raw() / 1000)
            + Digits(r.Depth.Trunc(), 3) + Digits(r.Magnitude.Raw() / 1000, 2) + r.DataAccuracy + r.AlarmedAreas;
        return line;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("(TEqDataForm.)MakeDataLine"), QString::fromUtf8(e.what()));
        return QString();
    }
}

QString TKunrenPlayer::MakeInfoLine(const TSokuhoRec& r, int64_t shiftMs, TPosReal place)
{
    try {
        const QString time = QStringLiteral("yyyy/mm/dd hh:nn:ss");
        // The three accuracy flags; a shorter accuracy text leaves the missing ones empty.
        const auto flag = [&r](int i) { return i < r.DataAccuracy.size() ? QString(r.DataAccuracy[i]) : QString(); };
        return QStringLiteral(" : 地震情報: 計算結果=") + r.CalcResult + u',' + QStringLiteral("電文発表時刻=")
            + FormatDateTime(time, Shift(r.SendTime, shiftMs)) + u',' + QStringLiteral("地震ID=ND") + ShiftedID(r.ID, shiftMs)
            + u'(' + QString::number(r.Ho) + QStringLiteral("),") + QStringLiteral("地震発生時刻=")
            + FormatDateTime(time, Shift(r.OccurTime, shiftMs)) + u',' + QStringLiteral("震源地緯度/経度=") + r.Ido.Format(1, 2)
            + u'/' + r.Keido.Format(1, 3) + u',' + QStringLiteral("マグニチュード=") + r.Magnitude.Format(1, 1) + u','
            + QStringLiteral("震源の深さ=") + r.Depth.Format(1, 2) + u',' + QStringLiteral("震央の確からしさフラグ=") + flag(0)
            + u',' + QStringLiteral("震源の深さの確からしさフラグ=") + flag(1) + u','
            + QStringLiteral("マグニチュードの確からしさフラグ=") + flag(2) + u',' + QStringLiteral("観測地緯度/経度=")
            + General(place.Lat.ToDouble()) + u'/' + General(place.Lng.ToDouble()) + u',' + QStringLiteral("震度=")
            + General(r.Shindo.ToDouble()) + u',' + QStringLiteral("P波到達秒数=") + General(r.PWave) + u','
            + QStringLiteral("S波到達秒数=") + General(r.SWave);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("(TEqDataForm.)MakeInfoLine"), QString::fromUtf8(e.what()));
        return QString();
    }
}

bool TKunrenPlayer::Start(const TLogEarthquake& eq, TPosReal place, TDateTime now)
{
    // All state is reset, so Start can begin a new playback. When it returns false, m_recs is
    // empty and Finished() is already true.
    m_recs.clear();
    m_index.clear();
    m_next = 0;
    m_current = -1;
    m_place = place;
    const TSokuhoRec* reference = nullptr;
    for (const auto& r : eq.Recs)
        if (r->OccurTime != 0)
            reference = r.get();
    if (!reference)
        return false;
    // Whole seconds, so that every shifted time (and the identifier) stays on the second.
    const int64_t d = DateTimeToMSecs(now) - DateTimeToMSecs(reference->OccurTime);
    // This rounds to the nearest second, halves away from zero, because integer division
    // truncates: d = 2,600 gives 3,100 / 1000 * 1000 = 3,000, and d = -1,500 gives -2,000.
    m_shiftMs = (d >= 0 ? d + 500 : d - 500) / 1000 * 1000;
    m_lastDueMs = DateTimeToMSecs(reference->OccurTime) + m_shiftMs + kMaxPlayMs;
    m_cancel = eq.ImageIndex() == 2;
    m_alarm3 = eq.ImageIndex() == 3;
    for (std::size_t i = 0; i < eq.Recs.size(); ++i) {
        m_recs.push_back(*eq.Recs[i]);
        m_index.push_back(int(i));
    }
    // The header names the first report's identifier as logged, without the shift.
    m_header = kCrLf + QStringLiteral("********** Start Training ") + Stamp(now) + QStringLiteral("  original ID=")
        + eq.First().ID + QStringLiteral(" **********") + kCrLf;
    return true;
}

TDateTime TKunrenPlayer::NextDue() const
{
    if (Finished())
        return 0;
    // The due time is the shifted issue time, capped at m_lastDueMs. A report issued 20 minutes
    // after its origin is therefore due 600 s after the shifted origin.
    const int64_t due = DateTimeToMSecs(m_recs[m_next].SendTime) + m_shiftMs;
    return MSecsToDateTime(std::min(due, m_lastDueMs));
}

QString TKunrenPlayer::Lines(const TSokuhoRec& r, TDateTime now)
{
    const QString stamp = Stamp(now);
    QString out = stamp + MakeDataLine(r, m_shiftMs) + kCrLf;
    if (r.State != ksCanceled)
        out += stamp + MakeInfoLine(r, m_shiftMs, m_place) + kCrLf;
    out += stamp + QStringLiteral(" : 地震表示: ");
    // The warning text is written only once, on the first record with alarmed areas, and only when
    // the earthquake was a warning. Clearing m_alarm3 leaves later display lines bare.
    if (!r.AlarmedAreas.isEmpty() && m_alarm3) {
        m_alarm3 = false;
        out += QStringLiteral("ポップアップ表示しました（警報状態） 猶予秒数=");
    }
    return out + kCrLf;
}

QString TKunrenPlayer::Tick(TDateTime now)
{
    QString out;
    try {
        // Records are written in stored order. The loop stops at the first one not yet due, even
        // if a later record's due time has already passed.
        while (!Finished()) {
            const TSokuhoRec& r = m_recs[m_next];
            // A record with a zero latitude is passed over at once, without waiting for its due
            // time and without changing Current().
            if (r.Ido.Raw() != 0) {
                if (now < NextDue())
                    break;
                out += Lines(r, now);
                m_current = m_index[m_next];
            }
            ++m_next;
            // This test is true only on the step that finishes the playback. m_current >= 0 means
            // at least one report was written, so the closing cancellation line follows real
            // output.
            if (Finished() && m_cancel && m_current >= 0)
                out += Stamp(now) + MakeDataLine(m_recs.back(), m_shiftMs, true) + kCrLf;
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("(TEqDataForm)AppendLine"), QString::fromUtf8(e.what()));
    }
    return out;
}
