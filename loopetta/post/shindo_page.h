#pragma once
// Reading the weather site's earthquake pages: the layout file ("tenkijp.ini"), the list
// page (which entry is the earthquake looked for), the earthquake page (its facts and the
// intensity table), and the message posted with an animation. Pages are outside text: a
// page or line over the size caps, a missing marker or label, a time that does not parse
// or a value that still carries markup gives no result with the reason, never a partial
// one.

#include "core/datetime.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

class TMemIniFile;

// The page layout; defaults as the shipped file's keys, except the seven row labels.
struct TShindoLayout {
    QString ListURL = QStringLiteral("http://tenki.jp/bousai/earthquake/entries");
    QString ListTableID = QStringLiteral("earthquake_recent_entries_table");
    QString ListItemKey = QStringLiteral("頃");
    QString EntryTableID = QStringLiteral("earthquake_description_table");
    // Occurrence time, epicentre, maximum intensity, latitude, longitude, magnitude, depth.
    std::array<QString, 7> ItemKeys;
    QString ShindoTableID = QStringLiteral("earthquake_sindo_table");
    QString IssuedTimeKey = QStringLiteral("発表");
    QString TsunamiItemKey = QStringLiteral("description");
    QString TsunamiOn = QStringLiteral("津波警報");

    static TShindoLayout FromIni(const TMemIniFile& ini);
    // A layout file read as UTF-8; none (with the reason) when it cannot be read.
    static std::optional<TShindoLayout> Load(const QString& path, QString* error = nullptr);
    // The setting's file name: as it stands when absolute or present, else the shipped one.
    static QString ResolvePath(const QString& setting);
    // Every row label present: without them no earthquake page can be read.
    bool HasItemKeys() const;
};

// The facts of one earthquake, as shown on its page.
struct TEqInfo {
    TDateTime IssuedTime = 0;
    QString OccurredTime;
    bool Tsunami = false;
    QString Epicenter, MaxShindo, Latitude, Longitude, Magnitude, Depth;
};

// What the intensity panel shows: the facts and the intensity table lines (a heading such
// as "5弱"; "\t" + a region; "\t\t" + the places of that region).
struct TShindoFacts {
    TEqInfo Info;
    QStringList ShindoList;
};

namespace shindo {

inline constexpr qsizetype kMaxPageBytes = 2 * 1024 * 1024;
inline constexpr qsizetype kMaxLineChars = 16 * 1024;
inline constexpr qsizetype kMaxValueChars = 80;     // one fact
inline constexpr qsizetype kMaxTableLineChars = 1000; // one intensity table line
inline constexpr int kMaxTableLines = 400;

// "2026年12月13日 19時46分頃" -> that minute; 0 when any part is missing or not a number.
TDateTime ParseSiteTime(const QString& text);

// A downloaded page as lines of UTF-8 text; none when over the caps.
std::optional<QStringList> PageLines(const QByteArray& body, QString* error = nullptr);

// The address (as written on the page) of the entry fewer than 2 whole minutes away from
// `occurred`; none when the list has no such entry (reason in error).
std::optional<QString> FindEntry(const QStringList& lines, const TShindoLayout& layout, TDateTime occurred,
                                 QString* error = nullptr);

// The facts and the intensity table of an earthquake page.
std::optional<TShindoFacts> ParseEventPage(const QStringList& lines, const TShindoLayout& layout,
                                           QString* error = nullptr);

// The text posted with the animation (CR LF line breaks), with its credit line.
QString Message(const TEqInfo& info);

// The facts as one JSON object (for the command line).
QByteArray FactsJson(const TShindoFacts& facts);

} // namespace shindo
