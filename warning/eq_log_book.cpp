/*
 * Reads a client log as text lines and groups its report lines into earthquakes by identifier.
 * Lines go in order through AddLine, which dispatches on a keyword: data lines create or extend
 * earthquakes, information lines fill in the matching report and remember its earthquake in
 * m_last, and warning display lines use that memory. The order of lines therefore matters, since a
 * warning line marks something only when the last information line before it matched a report.
 */
#include "warning/eq_log_book.h"

#include "core/epicenter.h"
#include "core/log.h"
#include "warning/sokuho_decode.h"

#include <QFile>
#include <exception>

int TLogEarthquake::ImageIndex() const
{
    // An earthquake without reports shows 0; the Canceled flag wins over the last report's state.
    if (Recs.empty())
        return 0;
    if (Canceled)
        return 2;
    // A cancellation record as last report also gives 2, as when an earthquake was opened by its
    // cancellation.
    return Last().State == ksAlarm ? 3 : Last().State == ksCanceled ? 2 : 0;
}

bool ReadClientLogLines(const QString& path, bool cleaned, QStringList& lines, QString* error)
{
    lines.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("ファイルを読み込めませんでした: \r\n") + path;
        return false;
    }
    QByteArray bytes = f.readAll();
    // Cleaned mode fails on an empty file, while plain mode returns it as one empty line; CR and
    // LF survive the blanking for the split below.
    if (cleaned) {
        if (bytes.isEmpty()) {
            if (error)
                *error = QStringLiteral("ファイルを読み込めませんでした: \r\n") + path;
            return false;
        }
        for (char& c : bytes)
            if (static_cast<unsigned char>(c) < 32 && c != '\r' && c != '\n')
                c = ' ';
    }
    const QString text = QString::fromUtf8(bytes);
    // A trailing newline yields a final empty line, which AddLine skips.
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        lines << line;
    }
    return true;
}

void TEqLogBook::Load(const QStringList& lines, const std::function<void(int, int)>& progress, const std::atomic<bool>* stop)
{
    const int total = int(lines.size());
    for (int i = 0; i < total; ++i) {
        // Stop is polled before each line; an early stop returns without the final progress call.
        if (stop && stop->load())
            return;
        AddLine(lines[i]);
        // For 2500 lines, progress reports 1000, 2000 and then 2500 at the end.
        if (progress && (i + 1) % 1000 == 0)
            progress(i + 1, total);
    }
    if (progress)
        progress(total, total);
}

void TEqLogBook::AddLine(const QString& rawLine)
{
    const QString line = rawLine.trimmed();
    if (line.isEmpty())
        return;
    if (line.contains(QStringLiteral("データ受信")))
        ProcStage1(line);
    else if (line.contains(QStringLiteral("地震情報")))
        ProcStage2(line);
    else if (line.contains(QStringLiteral("地震表示")))
        WarningRule(line);
}

int TEqLogBook::Find(const QString& id) const
{
    // Searches newest first, so a reused identifier extends the latest earthquake with it.
    for (int i = Count() - 1; i >= 0; --i)
        if (!m_list[size_t(i)]->Recs.empty() && m_list[size_t(i)]->First().ID == id)
            return i;
    return -1;
}

void TEqLogBook::ProcStage1(const QString& line)
{
    try {
        auto rec = std::make_unique<TSokuhoRec>();
        rec->AppType = m_app;
        // An undecodable data line is logged, cut to 200 characters, and dropped.
        if (!EqDecodeBasic(line, rec.get())) {
            LogError(QStringLiteral("TEqDataForm.ProcStage1"), line.left(200));
            return;
        }
        const int i = Find(rec->ID);
        // An unknown identifier opens a new earthquake, even when its first record is a
        // cancellation.
        if (i < 0) {
            auto eq = std::make_unique<TLogEarthquake>();
            eq->Recs.push_back(std::move(rec));
            m_list.push_back(std::move(eq));
            return;
        }
        TLogEarthquake& eq = *m_list[size_t(i)];
        if (rec->State == ksCanceled) {
            // The earthquake is marked, its reports stay as they were (a playback writes them
            // and then one cancellation).
            eq.Canceled = true;
            return;
        }
        for (const auto& r : eq.Recs)
            if (r->Ho == rec->Ho)
                return; // a report number already present is dropped
        eq.Recs.push_back(std::move(rec));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEqDataForm.ProcStage1"), QString::fromUtf8(e.what()));
    }
}

void TEqLogBook::ProcStage2(const QString& line)
{
    try {
        TSokuhoRec scratch;
        // Cleared first, so a warning line after an undecodable or unmatched information line
        // marks nothing.
        m_last = nullptr;
        if (!EqDecodeAdv(line, &scratch))
            return;
        // Newest earthquake first; the search ends at the first report matching both identifier
        // and number.
        for (int i = Count() - 1; i >= 0 && !m_last; --i) {
            TLogEarthquake& eq = *m_list[size_t(i)];
            for (auto& r : eq.Recs) {
                if (r->ID != scratch.ID || r->Ho != scratch.Ho)
                    continue;
                r->Keido = scratch.Keido;
                r->Ido = scratch.Ido;
                r->Magnitude = scratch.Magnitude;
                r->Depth = scratch.Depth;
                r->Shindo = scratch.Shindo;
                r->PWave = scratch.PWave;
                r->SWave = scratch.SWave;
                r->CalcResult = scratch.CalcResult;
                // The epicentre name is recomputed from the new position; without a converter it
                // stays empty with code 0.
                r->ShinnoCode = 0;
                r->ShinnoName.clear();
                if (const auto cnv = CnvPosToEpicenter()) {
                    int code = 0;
                    r->ShinnoName = cnv->GetEpicenter(r->Keido, r->Ido, code, ectBosai);
                    r->ShinnoCode = code;
                }
                m_last = &eq;
                break;
            }
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEqDataForm.ProcStage2"), QString::fromUtf8(e.what()));
    }
}

void TEqLogBook::WarningRule(const QString& line)
{
    // Marks the earthquake's last report, which need not be the one the information line
    // completed.
    if (line.contains(QStringLiteral("警報")) && m_last && !m_last->Recs.empty())
        m_last->Recs.back()->State = ksAlarm;
}
