/*
 * Keeps an INI file in memory as loose preamble lines plus an ordered list of sections, each an
 * ordered list of lines that are either key/value pairs or kept text. LoadFromFile reads the bytes
 * and passes them to LoadFromBytes, which decodes them, picks the line break and builds the
 * sections; ToBytes rebuilds text from the same structures and UpdateFile writes it through
 * QSaveFile. Every reader and writer finds sections and keys through FindSection and FindKey,
 * which compare without case and return the first match. Both places that create a section look it
 * up first, so section names stay unique regardless of case.
 */
#include "core/ini_file.h"

#include "core/text.h"

#include <QFile>
#include <QSaveFile>

TMemIniFile::TMemIniFile(const QString& fileName) : m_fileName(fileName)
{
    // A load failure is ignored here; the object stays empty but keeps the name, so a later
    // UpdateFile writes to that file.
    if (QFile::exists(fileName))
        LoadFromFile(fileName);
}

void TMemIniFile::Clear()
{
    m_preamble.clear();
    m_sections.clear();
    m_lineBreak = QStringLiteral("\n");
}

bool TMemIniFile::LoadFromFile(const QString& fileName, QString* error)
{
    // The name is set before anything can fail, so even after a failed load UpdateFile targets
    // this file. Clear resets the content and line break but not the name or the file mode.
    m_fileName = fileName;
    Clear();
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    const QByteArray bytes = f.readAll();
    // readAll can return partial data without failing, so the device error is checked before the
    // bytes are used.
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = f.errorString();
        return false;
    }
    LoadFromBytes(bytes);
    return true;
}

void TMemIniFile::LoadFromBytes(const QByteArray& bytes)
{
    Clear();
    const QString text = DecodeTextFile(bytes);
    // Only the first line end decides: for "a=1\r\nb=2\n" the whole file is written back with CR
    // LF. The lf > 0 test keeps text[lf - 1] in range when the text starts with LF.
    const qsizetype lf = text.indexOf(u'\n');
    if (lf > 0 && text[lf - 1] == u'\r')
        m_lineBreak = QStringLiteral("\r\n");

    TSection* current = nullptr;
    for (const QString& raw : SplitLines(text)) {
        // A byte-order mark inside the text (two files joined) belongs to no line.
        QString line = raw.trimmed();
        while (line.startsWith(QChar(0xFEFF)))
            line = line.mid(1).trimmed();
        if (line.isEmpty())
            continue;
        // For "[ Map 1 ]" the name is "Map 1"; "[]" gives a section with an empty name.
        if (line.startsWith(u'[') && line.endsWith(u']') && line.size() >= 2) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            // A repeated header makes current point at the earlier section, so its lines are
            // appended there.
            current = FindSection(name);
            if (!current) {
                m_sections.push_back({name, {}});
                current = &m_sections.back();
            }
            continue;
        }
        // Key lines here also go to the preamble, so no Read call can see them.
        if (!current) {
            m_preamble.push_back(line);
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        const bool comment = line.startsWith(u';') || line.startsWith(u'#');
        // eq > 0 rejects a line starting with "=", and a comment stays whole even if it holds "=".
        // Example: "a =  b" gives key "a" and value "b"; "; x=1" is kept as text.
        const QString key = eq > 0 && !comment ? line.left(eq).trimmed() : QString();
        if (key.isEmpty())
            current->Lines.push_back({QString(), line});
        else
            current->Lines.push_back({key, line.mid(eq + 1).trimmed()});
    }
}

// Blank lines were skipped on reading, so the output spacing is always the fixed pattern below,
// and the text is always UTF-8 whatever encoding was read.
QByteArray TMemIniFile::ToBytes() const
{
    QString out;
    for (const QString& line : m_preamble)
        out += line + m_lineBreak;
    if (!m_preamble.empty())
        out += m_lineBreak;
    for (const TSection& s : m_sections) {
        out += u'[' + s.Name + u']' + m_lineBreak;
        for (const TLine& l : s.Lines)
            out += (l.IsKey() ? l.Key + u'=' + l.Value : l.Value) + m_lineBreak;
        out += m_lineBreak;
    }
    return out.toUtf8();
}

bool TMemIniFile::UpdateFile(QString* error) const
{
    QSaveFile f(m_fileName);
    // The permissions are set before anything is written, so the content is never readable
    // by others, not even in the temporary file.
    bool ok = f.open(QIODevice::WriteOnly);
    // Without a set mode the permissions are left to QSaveFile.
    if (ok && m_fileMode)
        ok = f.setPermissions(*m_fileMode);
    if (ok) {
        const QByteArray bytes = ToBytes();
        // A short write counts as a failure, so a partial file is never committed.
        ok = f.write(bytes) == bytes.size();
    }
    if (ok)
        ok = f.commit();
    else
        f.cancelWriting();
    if (!ok && error)
        *error = f.errorString();
    return ok;
}

const TMemIniFile::TSection* TMemIniFile::FindSection(const QString& name) const
{
    for (const TSection& s : m_sections)
        if (s.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

TMemIniFile::TSection* TMemIniFile::FindSection(const QString& name)
{
    // The object is non-const here, so casting the const lookup's result back gives mutable access
    // without a second loop.
    return const_cast<TSection*>(std::as_const(*this).FindSection(name));
}

const TMemIniFile::TLine* TMemIniFile::FindKey(const TSection& section, const QString& key)
{
    // A loaded file may hold the same key twice; the first one wins here and in WriteString.
    for (const TLine& l : section.Lines)
        if (l.IsKey() && l.Key.compare(key, Qt::CaseInsensitive) == 0)
            return &l;
    return nullptr;
}

QString TMemIniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    const TSection* s = FindSection(section);
    const TLine* l = s ? FindKey(*s, key) : nullptr;
    // A key present with an empty value gives "", not def.
    return l ? l->Value : def;
}

std::optional<int> TMemIniFile::StrToInt(const QString& text)
{
    const QString t = text.trimmed();
    // "$1F" gives prefix 1 and "0x1f" gives prefix 2; anything else is parsed as decimal.
    const qsizetype prefix = t.startsWith(u'$') ? 1 : t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? 2 : 0;
    if (prefix == 0)
        return StrToIntStrict(t);
    const QString digits = t.mid(prefix);
    bool ok = false;
    const uint v = digits.toUInt(&ok, 16);
    // For "$" alone, digits is empty and toUInt fails, so !ok stops the test before digits[0] is
    // read. The first-character test rejects a sign or blank after the prefix. "$FFFFFFFF" gives
    // -1; nine digits are refused.
    if (!ok || digits.size() > 8 || !digits[0].isLetterOrNumber())
        return std::nullopt;
    return int(v); // eight hex digits wrap into the signed range, as the original readers do
}

int TMemIniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    return StrToInt(ReadString(section, key)).value_or(def);
}

bool TMemIniFile::ReadBool(const QString& section, const QString& key, bool def) const
{
    // def becomes 1 or 0, so it survives the round trip. "2" and "-1" read as true; "yes" is not a
    // number and gives def.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double TMemIniFile::ReadFloat(const QString& section, const QString& key, double def) const
{
    return StrToFloatStrict(ReadString(section, key)).value_or(def);
}

void TMemIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    TSection* s = FindSection(section);
    if (!s) {
        m_sections.push_back({section, {}});
        s = &m_sections.back();
    }
    // This updates only the first of any duplicate keys.
    if (auto* l = const_cast<TLine*>(FindKey(*s, key))) {
        l->Value = value;
        return;
    }
    // A new key goes after the section's last key, before trailing comments.
    auto pos = s->Lines.end();
    // Walks back over trailing non-key lines. For [a=1, ;x, b=2, ;end] it stops after b=2, so the
    // new key goes before ";end". A section without keys sends pos to begin, and the key then goes
    // after every line.
    while (pos != s->Lines.begin() && !std::prev(pos)->IsKey())
        --pos;
    if (pos == s->Lines.begin())
        pos = s->Lines.end();
    s->Lines.insert(pos, {key, value});
}

void TMemIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TMemIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QString TMemIniFile::FloatToStr(double value)
{
    // 'g' with 15 digits gives 24.6 as "24.6" and 4.0 as "4"; "-0" becomes "0".
    QString s = QString::number(value, 'g', 15);
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

void TMemIniFile::WriteFloat(const QString& section, const QString& key, double value)
{
    WriteString(section, key, FloatToStr(value));
}

QStringList TMemIniFile::ReadSections() const
{
    QStringList names;
    for (const TSection& s : m_sections)
        names << s.Name;
    return names;
}

QStringList TMemIniFile::KeyLines(const QString& section, bool withValues) const
{
    QStringList lines;
    // Kept lines are skipped, and duplicate keys all appear in file order.
    if (const TSection* s = FindSection(section))
        for (const TLine& l : s->Lines)
            if (l.IsKey())
                lines << (withValues ? l.Key + u'=' + l.Value : l.Key);
    return lines;
}

QStringList TMemIniFile::ReadSection(const QString& section) const
{
    return KeyLines(section, false);
}

QStringList TMemIniFile::ReadSectionValues(const QString& section) const
{
    return KeyLines(section, true);
}

QString TMemIniFile::FirstSection() const
{
    // A section named "" also gives an empty result here.
    return m_sections.empty() ? QString() : m_sections.front().Name;
}

bool TMemIniFile::SectionExists(const QString& section) const
{
    return FindSection(section) != nullptr;
}

bool TMemIniFile::ValueExists(const QString& section, const QString& key) const
{
    const TSection* s = FindSection(section);
    // True even when the stored value is empty.
    return s && FindKey(*s, key);
}

void TMemIniFile::EraseSection(const QString& section)
{
    // At most one section matches, because names are unique without case. The preamble is never
    // touched.
    std::erase_if(m_sections, [&](const TSection& s) { return s.Name.compare(section, Qt::CaseInsensitive) == 0; });
}

void TMemIniFile::DeleteKey(const QString& section, const QString& key)
{
    if (TSection* s = FindSection(section))
        std::erase_if(s->Lines, [&](const TLine& l) { return l.IsKey() && l.Key.compare(key, Qt::CaseInsensitive) == 0; });
}
