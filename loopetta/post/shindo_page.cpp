/*
 * Reads the layout keys and turns the site's pages into data. PageLines caps a download and splits
 * it into lines. FindEntry walks the list page for the entry near the wanted time and returns its
 * href. ParseEventPage walks the earthquake page top to bottom, each search starting where the
 * previous one stopped, and fills TShindoFacts. Values are cut between markers by TCutter and
 * Between, checked by CleanValue, and times are checked by ParseSiteTime. Message and FactsJson
 * format the finished facts for posting and for output.
 */
#include "loopetta/post/shindo_page.h"

#include "core/globals.h"
#include "core/ini_file.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <cmath>

TShindoLayout TShindoLayout::FromIni(const TMemIniFile& ini)
{
    TShindoLayout l;
    l.ListURL = ini.ReadString(QStringLiteral("List"), QStringLiteral("URL"), l.ListURL);
    l.ListTableID = ini.ReadString(QStringLiteral("List"), QStringLiteral("TableID"), l.ListTableID);
    l.ListItemKey = ini.ReadString(QStringLiteral("List"), QStringLiteral("ItemKey"), l.ListItemKey);
    l.EntryTableID = ini.ReadString(QStringLiteral("Entry"), QStringLiteral("TableID"), l.EntryTableID);
    // The seven row labels have no default: a missing key gives an empty label, which HasItemKeys
    // then refuses.
    for (size_t i = 0; i < l.ItemKeys.size(); ++i)
        l.ItemKeys[i] = ini.ReadString(QStringLiteral("Entry"), QStringLiteral("ItemKey%1").arg(i));
    l.ShindoTableID = ini.ReadString(QStringLiteral("Shindo"), QStringLiteral("TableID"), l.ShindoTableID);
    l.IssuedTimeKey = ini.ReadString(QStringLiteral("Shindo"), QStringLiteral("IssuedTime"), l.IssuedTimeKey);
    l.TsunamiItemKey = ini.ReadString(QStringLiteral("Tsunami"), QStringLiteral("ItemKey"), l.TsunamiItemKey);
    l.TsunamiOn = ini.ReadString(QStringLiteral("Tsunami"), QStringLiteral("TsunamiOn"), l.TsunamiOn);
    return l;
}

std::optional<TShindoLayout> TShindoLayout::Load(const QString& path, QString* error)
{
    TMemIniFile ini;
    QString why;
    if (!QFileInfo::exists(path) || !ini.LoadFromFile(path, &why)) {
        if (error)
            *error = QStringLiteral("cannot read the layout file %1%2").arg(path, why.isEmpty() ? QString() : ": " + why);
        return std::nullopt;
    }
    return FromIni(ini);
}

QString TShindoLayout::ResolvePath(const QString& setting)
{
    const QString name = setting.isEmpty() ? QStringLiteral("tenkijp.ini") : setting;
    const QFileInfo info(name);
    // A relative name that exists from the working directory is kept as it stands; otherwise, as
    // for the default name, it is looked up among the shipped data.
    if (info.isAbsolute() || info.exists())
        return name;
    return ShippedDataPath(name);
}

bool TShindoLayout::HasItemKeys() const
{
    for (const QString& key : ItemKeys)
        if (key.isEmpty())
            return false;
    return true;
}

namespace shindo {
namespace {

// The working text of the page helpers: Cut returns the part before the delimiter and keeps
// the part after it; without the delimiter it returns everything and keeps nothing.
class TCutter {
public:
    explicit TCutter(QString text) : m_text(std::move(text)) {}
    QString Cut(const QString& delimiter)
    {
        // Example: with text a=b=c, Cut("=") returns a and keeps b=c. An empty delimiter is found
        // at 0, so it returns an empty string and keeps everything.
        const qsizetype at = m_text.indexOf(delimiter);
        if (at < 0) {
            QString all = std::move(m_text);
            m_text.clear();
            return all;
        }
        QString before = m_text.left(at);
        m_text = m_text.mid(at + delimiter.size());
        return before;
    }
    const QString& Rest() const { return m_text; }

private:
    QString m_text;
};

// The first line at or after `from` that contains `key`; -1 for none (or an empty key).
qsizetype FindFrom(const QStringList& lines, const QString& key, qsizetype from)
{
    if (key.isEmpty())
        return -1;
    // A negative start is treated as 0.
    for (qsizetype i = std::max<qsizetype>(from, 0); i < lines.size(); ++i)
        if (lines[i].contains(key))
            return i;
    return -1;
}

// The text between `open` and `close` on a line (the cut rule: a missing marker leaves the
// rest of the line in, which the markup check then refuses).
QString Between(const QString& line, const QString& open, const QString& close)
{
    // Example: <td>5</td> with ">" and "</td>" first drops <td, then returns 5. A missing open
    // marker empties the cutter, so the result is empty and later refused as an empty value. A
    // missing close marker returns everything after open.
    TCutter c(line);
    c.Cut(open);
    return TCutter(c.Rest()).Cut(close);
}

bool Fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

// A value taken from a page: trimmed, short, without markup or control characters.
bool CleanValue(QString& value, qsizetype cap, const QString& what, QString* error)
{
    // The cap counts UTF-16 code units of the trimmed value; any <, >, &, control or format
    // character refuses the whole value.
    value = value.trimmed();
    if (value.isEmpty())
        return Fail(error, QStringLiteral("empty value: %1").arg(what));
    if (value.size() > cap)
        return Fail(error, QStringLiteral("value too long: %1").arg(what));
    for (QChar ch : value) {
        if (ch == u'<' || ch == u'>' || ch == u'&' || ch.category() == QChar::Other_Control
            || ch.category() == QChar::Other_Format)
            return Fail(error, QStringLiteral("markup in value: %1").arg(what));
    }
    return true;
}

} // namespace

TDateTime ParseSiteTime(const QString& text)
{
    TCutter c(text);
    int parts[5];
    const QString delimiters[5] = {QStringLiteral("年"), QStringLiteral("月"), QStringLiteral("日"),
                                   QStringLiteral("時"), QStringLiteral("分")};
    for (int i = 0; i < 5; ++i) {
        // Checked first because Cut without the delimiter would swallow the whole rest as one
        // piece.
        if (!c.Rest().contains(delimiters[i]))
            return 0;
        // Example: 2026年12月13日 19時46分頃 gives 2026, 12, 13, 19 and 46 after trimming; the trailing
        // 頃 stays in the cutter and is ignored.
        const QString piece = c.Cut(delimiters[i]).trimmed();
        bool ok = false;
        parts[i] = piece.toInt(&ok);
        // A piece longer than four characters is refused even when it is a number.
        if (!ok || piece.size() > 4)
            return 0;
    }
    DateTimeParts p;
    p.year = parts[0], p.month = parts[1], p.day = parts[2], p.hour = parts[3], p.minute = parts[4];
    if (p.year < 1900 || p.year > 9999)
        return 0;
    TDateTime t = 0;
    // Calendar checks such as the month and day are left to TryEncodeDateTime. 0 serves as the
    // failure value every caller tests for.
    return TryEncodeDateTime(p, t) ? t : 0;
}

std::optional<QStringList> PageLines(const QByteArray& body, QString* error)
{
    // The byte cap is checked before decoding, so an oversized body is never converted.
    if (body.size() > kMaxPageBytes) {
        Fail(error, QStringLiteral("page too large (%1 bytes)").arg(body.size()));
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(body);
    QStringList lines = text.split(u'\n');
    for (QString& line : lines) {
        // CR LF endings lose their CR, so both line-ending styles give the same lines.
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.size() > kMaxLineChars) {
            Fail(error, QStringLiteral("line too long (%1 characters)").arg(line.size()));
            return std::nullopt;
        }
    }
    // An empty body would split into one empty line; it gives an empty list instead.
    if (text.isEmpty())
        lines.clear();
    return lines;
}

std::optional<QString> FindEntry(const QStringList& lines, const TShindoLayout& layout, TDateTime occurred,
                                 QString* error)
{
    const qsizetype table = FindFrom(lines, layout.ListTableID, 0);
    if (table < 0) {
        Fail(error, QStringLiteral("list table not found"));
        return std::nullopt;
    }
    const int64_t wanted = DateTimeToMSecs(occurred);
    // The entry search starts on the line after the table marker.
    qsizetype n = table + 1;
    for (;;) {
        n = FindFrom(lines, layout.ListItemKey, n);
        if (n < 0) {
            Fail(error, QStringLiteral("no entry for the time"));
            return std::nullopt;
        }
        // n moves past the current line first, so each continue resumes the search below it.
        const qsizetype current = n++;
        // The entry is skipped when the line three below its item line contains ---.
        if (current + 3 < lines.size() && lines[current + 3].contains(QStringLiteral("---")))
            continue; // an entry without an intensity report
        TCutter c(lines[current]);
        // The entry line is cut as href="address">time</a>: the href value is the address and the
        // link text is the time.
        c.Cut(QStringLiteral("href=\""));
        const QString address = c.Cut(QStringLiteral("\">"));
        const QString timeText = c.Cut(QStringLiteral("</a>"));
        const TDateTime entryTime = ParseSiteTime(timeText);
        if (entryTime == 0)
            continue; // not an entry line after all
        const int64_t diff = DateTimeToMSecs(entryTime) - wanted;
        // Minutes are whole and truncated: a difference of 119999 ms gives 1 and matches, 120000
        // ms gives 2 and does not. Example: with 19:46 wanted, an entry at 19:47 matches.
        if (std::llabs(diff) / 60000 < 2) {
            QString value = address;
            // Besides CleanValue with a 1000-character cap, quotes and spaces also refuse the
            // address.
            if (!CleanValue(value, 1000, QStringLiteral("entry address"), error) || value.contains(u'"')
                || value.contains(u' ')) {
                Fail(error, QStringLiteral("bad entry address"));
                return std::nullopt;
            }
            return value;
        }
        // The search stops at the first entry 2 minutes or more before the wanted time, so lines
        // below it are never read. Entries later than the wanted time are passed over.
        if (diff < 0) {
            Fail(error, QStringLiteral("the list holds no entry that recent"));
            return std::nullopt;
        }
    }
}

std::optional<TShindoFacts> ParseEventPage(const QStringList& lines, const TShindoLayout& layout, QString* error)
{
    TShindoFacts facts;
    TEqInfo& info = facts.Info;
    auto fail = [&](const QString& why) -> std::optional<TShindoFacts> {
        Fail(error, why);
        return std::nullopt;
    };
    // Checked first because an empty label would only surface later as a row not found.
    if (!layout.HasItemKeys())
        return fail(QStringLiteral("the layout file lacks the row labels (ItemKey0 to ItemKey6)"));

    qsizetype n = FindFrom(lines, layout.TsunamiItemKey, 0);
    if (n < 0)
        return fail(QStringLiteral("tsunami line not found"));
    // A case-insensitive substring test on the tsunami line; an empty TsunamiOn always means no
    // tsunami.
    info.Tsunami = !layout.TsunamiOn.isEmpty() && lines[n].contains(layout.TsunamiOn, Qt::CaseInsensitive);
    n = FindFrom(lines, layout.IssuedTimeKey, n + 1);
    if (n < 0)
        return fail(QStringLiteral("issue time not found"));
    {
        // The issue time is the text from the line's first > to the next <.
        TCutter c(lines[n]);
        c.Cut(QStringLiteral(">"));
        info.IssuedTime = ParseSiteTime(c.Cut(QStringLiteral("<")));
        if (info.IssuedTime == 0)
            return fail(QStringLiteral("issue time does not parse"));
    }
    // From here each search starts at the line of the previous find, inclusive, so the labels must
    // appear in this order on the page.
    n = FindFrom(lines, layout.EntryTableID, n);
    if (n < 0)
        return fail(QStringLiteral("facts table not found"));

    struct TRow {
        QString* Value;
        bool NextLine;
        QString Open, Close;
        const char* Name;
    };
    // NextLine rows take their value from the line after the label; latitude and longitude sit on
    // the label's own line.
    const TRow rows[7] = {
        {&info.OccurredTime, true, QStringLiteral(">"), QStringLiteral("</td>"), "occurrence time"},
        {&info.Epicenter, true, QStringLiteral("\">"), QStringLiteral("</a>"), "epicentre"},
        {&info.MaxShindo, true, QStringLiteral("震度"), QStringLiteral("</td>"), "maximum intensity"},
        {&info.Latitude, false, QStringLiteral("北緯 "), QStringLiteral("度"), "latitude"},
        {&info.Longitude, false, QStringLiteral("東経 "), QStringLiteral("度"), "longitude"},
        {&info.Magnitude, true, QStringLiteral(">M"), QStringLiteral("</td>"), "magnitude"},
        {&info.Depth, true, QStringLiteral(">"), QStringLiteral("</td>"), "depth"},
    };
    for (int i = 0; i < 7; ++i) {
        n = FindFrom(lines, layout.ItemKeys[size_t(i)], n);
        if (n < 0)
            return fail(QStringLiteral("row not found: %1").arg(QLatin1String(rows[i].Name)));
        const qsizetype at = rows[i].NextLine ? n + 1 : n;
        if (at >= lines.size())
            return fail(QStringLiteral("row without value: %1").arg(QLatin1String(rows[i].Name)));
        *rows[i].Value = Between(lines[at], rows[i].Open, rows[i].Close);
        if (!CleanValue(*rows[i].Value, kMaxValueChars, QLatin1String(rows[i].Name), error))
            return std::nullopt;
    }
    // info keeps the occurrence time as page text, but it must still parse as a site time.
    if (ParseSiteTime(info.OccurredTime) == 0)
        return fail(QStringLiteral("occurrence time does not parse"));

    n = FindFrom(lines, layout.ShindoTableID, n);
    if (n < 0)
        return fail(QStringLiteral("intensity table not found"));
    // The loop starts on the table's own line, which is read as the first heading, and ends at the
    // first </div> or at the end of the page.
    for (; n < lines.size() && !lines[n].contains(QStringLiteral("</div>")); ++n) {
        const QString& line = lines[n];
        QString item;
        if (line.contains(layout.ShindoTableID)) {
            item = Between(line, QStringLiteral("震度"), QStringLiteral("<"));
            if (!CleanValue(item, kMaxValueChars, QStringLiteral("intensity heading"), error))
                return std::nullopt;
        } else if (line.contains(QStringLiteral("<th>"))) {
            item = Between(line, QStringLiteral("<th>"), QStringLiteral("</th>"));
            if (!CleanValue(item, kMaxValueChars, QStringLiteral("region"), error))
                return std::nullopt;
            // The prefix marks the level: none for a heading, one tab for a region, two for
            // places. The panel lays out lines by these tabs.
            item.prepend(u'\t');
        } else if (line.contains(QStringLiteral("<td>"))) {
            // Example: <td><span>A</span><span>B</span></td> gives A</span><span>B, then A<span>B,
            // then A B.
            item = Between(line, QStringLiteral("<td><span>"), QStringLiteral("</td>"));
            item.remove(QStringLiteral("</span>"));
            item.replace(QStringLiteral("<span>"), QStringLiteral(" "));
            if (!CleanValue(item, kMaxTableLineChars, QStringLiteral("places"), error))
                return std::nullopt;
            item.prepend(QStringLiteral("\t\t"));
        } else {
            // Lines in the table area that carry none of the three markers are skipped.
            continue;
        }
        // A table of more than 400 kept lines refuses the whole page instead of being truncated.
        if (facts.ShindoList.size() >= kMaxTableLines)
            return fail(QStringLiteral("intensity table too long"));
        facts.ShindoList << item;
    }
    if (facts.ShindoList.isEmpty())
        return fail(QStringLiteral("intensity table empty"));
    return facts;
}

QString Message(const TEqInfo& info)
{
    QString text = QStringLiteral("[震度情報]%IssuedTime% 気象庁発表\r\n"
                                  "%OccurredTime%地震がありました。\r\n"
                                  "震源地は%Epicenter%（%Latitude%、%Longitude%）で、震源の深さは%Depth%、"
                                  "マグニチュードは%Magunitude%と推定されます。\r\n\r\n"
                                  "%Tsunami%");
    // Only the issue time is formatted; every other placeholder takes the page text as stored.
    text.replace(QStringLiteral("%IssuedTime%"), FormatDateTime(QStringLiteral("hh:nn"), info.IssuedTime));
    text.replace(QStringLiteral("%OccurredTime%"), info.OccurredTime);
    text.replace(QStringLiteral("%Epicenter%"), info.Epicenter);
    text.replace(QStringLiteral("%Latitude%"), info.Latitude);
    text.replace(QStringLiteral("%Longitude%"), info.Longitude);
    text.replace(QStringLiteral("%Depth%"), info.Depth);
    text.replace(QStringLiteral("%Magunitude%"), info.Magnitude);
    text.replace(QStringLiteral("%MaxShindo%"), info.MaxShindo);
    text.replace(QStringLiteral("%Tsunami%"), info.Tsunami ? QStringLiteral("津波注意報等を発表中です")
                                                           : QStringLiteral("この地震による津波の心配はありません。"));
    // The post shows the agency's report and the monitor's pictures: both are credited.
    text += QStringLiteral("\r\n出典: 気象庁、防災科学技術研究所 (NIED) 強震モニタ");
    return text;
}

QByteArray FactsJson(const TShindoFacts& facts)
{
    const TEqInfo& i = facts.Info;
    QJsonObject o;
    // The fields are the stored page values, plus the full issue time and the finished message.
    o[QStringLiteral("issued")] = FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), i.IssuedTime);
    o[QStringLiteral("occurred")] = i.OccurredTime;
    o[QStringLiteral("epicenter")] = i.Epicenter;
    o[QStringLiteral("latitude")] = i.Latitude;
    o[QStringLiteral("longitude")] = i.Longitude;
    o[QStringLiteral("depth")] = i.Depth;
    o[QStringLiteral("magnitude")] = i.Magnitude;
    o[QStringLiteral("maxShindo")] = i.MaxShindo;
    o[QStringLiteral("tsunami")] = i.Tsunami;
    o[QStringLiteral("shindo")] = QJsonArray::fromStringList(facts.ShindoList);
    o[QStringLiteral("message")] = Message(i);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace shindo
