#pragma once
// An INI file held in memory: sections and keys in file order, loaded completely and written
// back only by an explicit UpdateFile, in one go. Sections and keys are matched without
// regard to case; values are kept exactly as written (only the blanks around "=" and at the
// line ends are dropped), with no quoting or escaping of any kind.
//
// Reading: UTF-8 (byte-order mark tolerated; Shift_JIS when the bytes are not UTF-8), CR LF
// or LF. Lines before the first section, comments (";" or "#") and lines without "=" are
// kept in place and written back unchanged. A section that appears twice is merged into the
// first; of two equal keys in one section the first one counts.
//
// Writing: UTF-8 without byte-order mark, with the line ends the file was read with (LF for
// a new file), a blank line after each section.

#include <QFileDevice>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class TMemIniFile {
public:
    TMemIniFile() = default;
    // Loads FileName when it exists; a missing file gives an empty object. A file that exists
    // but cannot be read also gives an empty object; LoadFromFile reports that case.
    explicit TMemIniFile(const QString& fileName);

    // Replaces the content with the file's. False (content empty, error set) when the file
    // cannot be read; a missing file is an error here.
    bool LoadFromFile(const QString& fileName, QString* error = nullptr);
    void LoadFromBytes(const QByteArray& bytes);
    void Clear();

    QString FileName() const { return m_fileName; }
    void SetFileName(const QString& fileName) { m_fileName = fileName; }
    // Permissions of the written file (for example owner read/write only). Unset: those of
    // the existing file, or the defaults for a new one.
    void SetFileMode(std::optional<QFileDevice::Permissions> mode) { m_fileMode = mode; }

    // The whole content as written by UpdateFile.
    QByteArray ToBytes() const;
    // Writes the content to FileName atomically (a complete new file replaces the old one).
    bool UpdateFile(QString* error = nullptr) const;

    QString ReadString(const QString& section, const QString& key, const QString& def = QString()) const;
    // Decimal, or hexadecimal after "$" or "0x"; def when missing or not a number.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    // Any integer; non-zero is true. def when missing or not a number.
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    // A decimal number with a point; def when missing or not a number.
    double ReadFloat(const QString& section, const QString& key, double def) const;

    // Sets the value, adding the section at the end and the key at the end of its section
    // when they are missing.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value); // "1" / "0"
    void WriteFloat(const QString& section, const QString& key, double value); // "3.5", "4", "24.6"

    QStringList ReadSections() const;
    // Keys of the section in file order; empty when the section is missing.
    QStringList ReadSection(const QString& section) const;
    // "key=value" lines of the section in file order.
    QStringList ReadSectionValues(const QString& section) const;
    // Name of the first section of the file, empty when there is none.
    QString FirstSection() const;

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    void EraseSection(const QString& section);
    void DeleteKey(const QString& section, const QString& key);

    // How a float is written: the shortest decimal form with up to 15 significant digits,
    // C locale.
    static QString FloatToStr(double value);
    static std::optional<int> StrToInt(const QString& text);

private:
    struct TLine {
        QString Key; // empty for a kept line that is not a key (comment, text without "=")
        QString Value; // the value, or the whole kept line
        bool IsKey() const { return !Key.isEmpty(); }
    };
    struct TSection {
        QString Name;
        std::vector<TLine> Lines;
    };

    const TSection* FindSection(const QString& name) const;
    TSection* FindSection(const QString& name);
    QStringList KeyLines(const QString& section, bool withValues) const;
    static const TLine* FindKey(const TSection& section, const QString& key);

    QString m_fileName;
    std::optional<QFileDevice::Permissions> m_fileMode;
    QString m_lineBreak = QStringLiteral("\n");
    std::vector<QString> m_preamble; // lines before the first section
    std::vector<TSection> m_sections;
};
