#pragma once
// TMMFileStringList: a short list of text records in a named shared-memory section, through
// which Seismora hands records to the add-on programs it started. One process writes (the
// add-on manager); any number of others open the same section by name and read.
//
// Section: POSIX shared memory, 32768 bytes, one of two fixed names (normal and test), each
// optionally followed by "-" and the value of $SEISMORA_SHM_NAMESPACE (so that test runs and
// demos never meet the user's own programs). Layout, all integers 32-bit signed
// little-endian, offsets from the start of the section:
//
//   offset   0  Count          strings stored, 0..31
//   offset   4  StartAdr[32]   where string i begins (StartAdr[0] is 260 once written)
//   offset 132  Size[32]       length of string i in bytes (2 per UTF-16 code unit)
//   offset 260  string area    UTF-16LE code units end to end, no terminators
//
// Slot 31 is never used; every slot at or above Count is 0 after a clear.
//
// Safety: the section is created for this user only (mode 0600) and refused when another
// user owns it or others may write it. A reader checks Count, every offset and every length
// against the section's real size before reading: a corrupt or hostile table yields no
// string and one log line, never a read outside the section. The writer refuses a string
// that does not fit (the list is left unchanged). Every change and every read holds an
// advisory lock on the section (exclusive for changes, shared for reads), so two writers
// (the add-on manager and `seismora-cli addon send`) never interleave; a writer therefore
// re-reads the table under the lock before it appends.
//
// Nothing keeps a view mapped between calls. The section is never removed: it stays until
// the next writer clears it, as readers may still hold it.

#include "core/records.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

struct TMMF_FAT {
    int32_t Count = 0;
    std::array<int32_t, 32> StartAdr{};
    std::array<int32_t, 32> Size{};
    bool operator==(const TMMF_FAT&) const = default;
};

class TMMFileStringList {
public:
    static constexpr int32_t kSectionSize = 32768;
    static constexpr int32_t kFatSize = 260;
    static constexpr int32_t kMaxStrings = 31;
    static constexpr char kNormalName[] = "8C841548-1936-4281-BA7E-23093C290879";
    static constexpr char kTestName[] = "8F3A16AF-C1A5-4F20-A910-AFA779FEA3C0";

    enum class TOpen {
        Clear, // a writer clears the list on opening (the add-on manager)
        Keep,  // a writer keeps what the list holds and appends to it (the command line)
    };

    // Server: the writer role. Test: the test name (and write rights, like Server).
    TMMFileStringList(bool server, bool test, TDateTime now = 0, TOpen open = TOpen::Clear);
    // The same on an explicit section name (without the leading "/").
    TMMFileStringList(const QString& name, bool server, TDateTime now = 0, TOpen open = TOpen::Clear);
    ~TMMFileStringList();
    TMMFileStringList(const TMMFileStringList&) = delete;
    TMMFileStringList& operator=(const TMMFileStringList&) = delete;

    // The section name for a mode ($SEISMORA_SHM_NAMESPACE applied), without the leading "/".
    static QString SectionName(bool test);

    bool Enabled() const { return FEnabled; }
    // True when the section could be opened (Enabled alone does not say so).
    bool Open() const { return m_fd >= 0; }
    bool Writer() const { return FServer || FTest; }
    TDateTime LastModifiedTime() const { return FLastModifiedTime; }

    // Appends one string. False (list unchanged) when not a writer, the text is empty, the
    // list holds 31 strings or the string does not fit in the section.
    bool Add(const QString& text, TDateTime now);
    // The string at index; empty when out of range or when the table is corrupt (logged).
    QString GetString(int index);
    // Strings stored now (read from the section on every call); 0 when corrupt (logged).
    int Count();
    void Clear(TDateTime now);
    // Reads the table again (a reader does it after being told the list was cleared).
    void Init();
    // Why the last read found the table corrupt; empty when it was sound.
    QString LastProblem() const { return m_lastCorrupt; }

    // The table as bytes and back (little-endian, exactly kFatSize bytes).
    static QByteArray EncodeFat(const TMMF_FAT& fat);
    static TMMF_FAT DecodeFat(const QByteArray& bytes);
    // Why the table cannot be trusted in a section of sectionSize bytes; none when it can.
    // Checks Count and every entry below Count.
    static std::optional<QString> CheckFat(const TMMF_FAT& fat, int64_t sectionSize);

private:
    void MapFile(const QString& name, TOpen open, TDateTime now);
    // The table read from the section (under the caller's lock); none when it cannot be read.
    std::optional<TMMF_FAT> ReadFat();
    bool WriteFat(const TMMF_FAT& fat);
    int64_t SectionBytes() const;
    void LogCorrupt(const QString& location, const QString& why);

    int m_fd = -1;           // FMMF_Handle
    TMMF_FAT Fat;            // the own copy of the table
    int32_t FSize = kSectionSize;
    bool FEnabled = false;
    bool FServer = false;
    bool FTest = false;
    TDateTime FLastModifiedTime = 0;
    QString m_lastCorrupt; // the last corruption logged, so a bad table is logged once
};
