/*
 * Gathers each event's reports into a TEqList4Copy and turns them into delimited text for copying.
 * TSokuhoCopy receives reports through OnReportTaken (only when enabled) and names through
 * OnEpiCenter. A report marked Last triggers FreeEq, which formats the collection with m_format
 * unless it was already copied, keeps the lines in m_copies, calls Finished, and removes the
 * collection. GetValue looks each item up by its label. Every label in CopyTitleItems and
 * CopyHoItems has a branch there, and the order of CopyDelimiters matches CopySeparator's index.
 */
#include "warning/sokuho_copy.h"

#include "core/datetime.h"
#include "core/log.h"
#include "warning/sokuho_decode.h"

#include <algorithm>
#include <exception>

const QStringList& CopyTitleItems()
{
    static const QStringList items = {QStringLiteral("地震 ID"),        QStringLiteral("地震発生時刻"), QStringLiteral("震央地名"),
                                      QStringLiteral("震央コード"),      QStringLiteral("震源の緯度・経度"), QStringLiteral("震源の深さ"),
                                      QStringLiteral("マグニチュード"), QStringLiteral("最大震度")};
    return items;
}

const QStringList& CopyHoItems()
{
    static const QStringList items = {
        QStringLiteral("報番号"),           QStringLiteral("精度"),          QStringLiteral("簡易精度"),
        QStringLiteral("発表時刻"),         QStringLiteral("受信時刻"),      QStringLiteral("地震発生時刻"),
        QStringLiteral("震源の緯度・経度"), QStringLiteral("マグニチュード"), QStringLiteral("震源の深さ"),
        QStringLiteral("現在地の予想震度"), QStringLiteral("P波の猶予時間"), QStringLiteral("S波の猶予時間"),
        QStringLiteral("警報発令地域"),     QStringLiteral("計算結果")};
    return items;
}

const QStringList& CopyDelimiters()
{
    static const QStringList items = {QStringLiteral(", (カンマ)"),   QStringLiteral("TAB"),
                                      QStringLiteral("| (垂直線)"),   QStringLiteral("- (ハイフン)"),
                                      QStringLiteral("/ (スラッシュ)"), QStringLiteral(": (コロン)"),
                                      QStringLiteral("; (セミコロン)"), QStringLiteral("カスタム")};
    return items;
}

TSokuhoCopyFormat CopyFormatFrom(const TSokuhoCopySettings& s)
{
    TSokuhoCopyFormat f;
    // Empty parts are skipped, so "a,,b" gives two items and an empty setting gives none.
    f.TitleItems = s.TitleLine.split(u',', Qt::SkipEmptyParts);
    f.HoItems = s.HoLine.split(u',', Qt::SkipEmptyParts);
    f.Delimiter = s.Delimiter;
    f.CustomDelimiter = s.CustomDelimiter;
    f.AddTitle = s.AddTitle;
    f.AddSpace = s.AddSpace;
    f.AddComma = s.AddComma;
    return f;
}

QString CopySeparator(const TSokuhoCopyFormat& f)
{
    static const char* const fixed[] = {",", "\t", "|", "-", "/", ":", ";"};
    QString sep;
    // Indices 0 to 6 select a fixed sign and 7 the custom text; any other index gives an empty
    // separator. Example: index 2 with AddSpace gives " | ".
    if (f.Delimiter >= 0 && f.Delimiter < 7)
        sep = QString::fromLatin1(fixed[f.Delimiter]);
    else if (f.Delimiter == 7)
        sep = f.CustomDelimiter;
    if (f.AddSpace)
        sep = u' ' + sep + u' ';
    return sep;
}

void TEqList4Copy::SetEpiCenter(const QString& name, const QString& code, const QString& maxShindo)
{
    FEpiCenterName = name;
    FEpiCenterCode = code;
    FMaxShindo = maxShindo;
}

QString TEqList4Copy::GetValue(const QString& item, const TSokuhoRec& r, const TSokuhoCopyFormat& f) const
{
    const QString hms = QStringLiteral("hh:nn:ss");
    // One of five texts is picked by the record's state, and a state outside these five gives an
    // empty string.
    const auto byState = [&r](const char16_t* normal, const char16_t* normal2, const char16_t* alarm, const char16_t* cancel,
                              const char16_t* shindoOnly) {
        switch (r.State) {
        case ksNormal: return QString::fromUtf16(normal);
        case ksNormal2: return QString::fromUtf16(normal2);
        case ksAlarm: return QString::fromUtf16(alarm);
        case ksCanceled: return QString::fromUtf16(cancel);
        case ksShindoOnly: return QString::fromUtf16(shindoOnly);
        }
        return QString();
    };
    // A label must match in full. An unknown label yields an empty field, which still takes its
    // place between separators.
    if (item == u"地震 ID")
        return QStringLiteral("ID:") + r.ID;
    if (item == u"地震発生時刻")
        return FormatDateTime(hms, r.OccurTime);
    if (item == u"発表時刻")
        return FormatDateTime(hms, r.SendTime);
    if (item == u"受信時刻")
        return FormatDateTime(hms, r.ReceivedTime);
    if (item == u"震央地名")
        return FEpiCenterName;
    if (item == u"震央コード")
        return FEpiCenterCode;
    if (item == u"最大震度")
        return FMaxShindo;
    // "%.2d" pads to at least two digits, so report 3, final, gives "03終".
    if (item == u"報番号")
        return QString::asprintf("%.2d", r.Ho) + (r.Last ? QStringLiteral("終") : QStringLiteral("報"));
    if (item == u"精度")
        return byState(u"グリッドサーチ法", u"テリトリー法", u"警報", u"キャンセル報", u"レベル法");
    if (item == u"簡易精度")
        return byState(u"", u"△", u"警報", u"－", u"×");
    if (item == u"震源の緯度・経度")
        return r.Ido.Format(1, 2) + (f.AddComma ? QStringLiteral("N,") : QStringLiteral("N ")) + r.Keido.Format(1, 3) + u'E';
    if (item == u"マグニチュード")
        return r.Magnitude.Format(1, 1);
    // The truncated depth is right-aligned in three places, then followed by "k": 10 gives " 10k".
    if (item == u"震源の深さ")
        return QStringLiteral("%1k").arg(r.Depth.Trunc(), 3);
    if (item == u"現在地の予想震度")
        return r.Shindo.Format(2, 1);
    // The arrival seconds are shown with two decimals: 5 gives "5.00".
    if (item == u"P波の猶予時間")
        return QString::asprintf("%1.2f", r.PWave);
    if (item == u"S波の猶予時間")
        return QString::asprintf("%1.2f", r.SWave);
    if (item == u"警報発令地域")
        return GetAlarmedAreas(r.AlarmedAreas);
    if (item == u"計算結果")
        return r.CalcResult;
    return QString();
}

QString TEqList4Copy::GetCopy(const TSokuhoCopyFormat& f)
{
    if (FList.empty())
        return QString();
    const QString sep = CopySeparator(f);
    QString text;
    // The title row takes its values from the newest report, and the maximum intensity gets the
    // prefix "最大".
    if (f.AddTitle && !f.TitleItems.isEmpty()) {
        QStringList values;
        for (const QString& item : f.TitleItems)
            values << (item == u"最大震度" ? QStringLiteral("最大") : QString()) + GetValue(item, FList.back(), f);
        text = values.join(sep);
    }
    for (const TSokuhoRec& r : FList) {
        QStringList values;
        for (const QString& item : f.HoItems)
            values << GetValue(item, r, f);
        // Every report row begins with CR LF, so without a title row the text begins with an empty
        // line.
        text += QStringLiteral("\r\n") + values.join(sep);
    }
    text.replace(QStringLiteral("｜｜"), QStringLiteral("｜"));
    // Marks the collection as copied, so FreeEq later removes it without making another copy. An
    // empty list returns early and stays unmarked.
    FCopyed = true;
    return text;
}

TEqList4Copy* TSokuhoCopy::Find(const QString& id)
{
    const auto it = std::find_if(FList.begin(), FList.end(), [&](const auto& e) { return e->ID() == id; });
    return it == FList.end() ? nullptr : it->get();
}

void TSokuhoCopy::AddRec(const TSokuhoRec& rec)
{
    try {
        TEqList4Copy* list = Find(rec.ID);
        if (!list) {
            FList.push_back(std::make_unique<TEqList4Copy>(rec.ID));
            list = FList.back().get();
        }
        list->Add(rec);
        // A final report frees its collection at once, so a later report with the same identifier
        // starts a new collection.
        if (rec.Last)
            FreeEq(rec.ID);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSokuhoCopyForm.AddRec"), QString::fromUtf8(e.what()));
    }
}

void TSokuhoCopy::Epicenter(const QString& id, const QString& name, const QString& code, const QString& maxShindo)
{
    // An empty name is ignored, so a known name is never replaced with an empty one.
    if (id.isEmpty() || name.isEmpty())
        return;
    if (TEqList4Copy* list = Find(id))
        list->SetEpiCenter(name, code, maxShindo);
}

void TSokuhoCopy::FreeEq(const QString& id)
{
    try {
        const auto it = std::find_if(FList.begin(), FList.end(), [&](const auto& e) { return e->ID() == id; });
        if (it == FList.end())
            return;
        if (!(*it)->Copyed()) {
            const QString text = (*it)->GetCopy(m_format);
            if (!text.isEmpty()) {
                TCopyRec copy;
                copy.ID = id;
                // Split at CR LF, the copy has an empty first line when no title row was written.
                copy.FList = text.split(QStringLiteral("\r\n"));
                m_copies.push_back(copy);
                if (Finished)
                    Finished(m_copies.back());
            }
        }
        FList.erase(it);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSokuhoCopyForm.FreeEq"), QString::fromUtf8(e.what()));
    }
}

void TSokuhoCopy::OnReportTaken(const TEQView& eq, const TSokuhoRec& rec, int, TDateTime)
{
    if (!m_enabled)
        return;
    // The converter names the epicentre while the first report is taken in, before this
    // call: the collection starts with the event's name.
    if (!Find(rec.ID))
        FList.push_back(std::make_unique<TEqList4Copy>(rec.ID));
    Epicenter(rec.ID, eq.EpiCenterName(), eq.EpiCenterCode(), eq.MaxShindo());
    AddRec(rec);
}

void TSokuhoCopy::OnEpiCenter(const TEQView& eq, const TEpiCenterRec& rec, TDateTime)
{
    // A name for an event whose collection was already freed finds nothing and is ignored.
    Epicenter(eq.ID(), rec.Name, rec.Code, eq.MaxShindo());
}
