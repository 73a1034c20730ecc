/*
 * Keeps a list of strings in a POSIX shared-memory section that one writer fills and other
 * processes read. The section starts with a table of count, start offsets and sizes, followed by
 * the strings packed end to end as UTF-16LE. MapFile opens or creates the section and checks its
 * owner and mode. Every later call takes an flock (shared to read, exclusive to write), re-reads
 * the table from the section and validates it with CheckFat before trusting it. Add writes the
 * string before the table that counts it, so a reader never sees an entry whose bytes are not
 * there yet.
 */
#include "addons/mmfile_string_list.h"

#include "core/log.h"

#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kClass = QStringLiteral("TMMFileStringList.");

QString At(const char* method) { return kClass + QLatin1String(method); }

QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// An advisory lock on the section for one operation.
class TSectionLock {
public:
    // Retries flock when a signal interrupts it; any other failure throws, and the calling method
    // catches and logs it. The lock is released when the object goes out of scope, on every return
    // path.
    TSectionLock(int fd, bool exclusive) : m_fd(fd)
    {
        while (::flock(m_fd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
            if (errno != EINTR)
                throw std::runtime_error("flock: " + std::string(std::strerror(errno)));
        }
    }
    ~TSectionLock() { ::flock(m_fd, LOCK_UN); }
    TSectionLock(const TSectionLock&) = delete;
    TSectionLock& operator=(const TSectionLock&) = delete;

private:
    int m_fd;
};

// Moves size bytes at offset with pread or pwrite, through short transfers and interruptions.
template <typename Bytes, typename Transfer>
bool TransferExactly(Transfer transfer, int fd, Bytes* bytes, int64_t size, int64_t offset)
{
    // A short transfer moves the offset on and loops, and EINTR retries. An error or a zero-byte
    // transfer returns false, so the loop cannot spin without progress.
    int64_t done = 0;
    while (done < size) {
        const ssize_t n = transfer(fd, bytes + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool ReadExactly(int fd, char* to, int64_t size, int64_t offset) { return TransferExactly(::pread, fd, to, size, offset); }

bool WriteExactly(int fd, const char* from, int64_t size, int64_t offset)
{
    return TransferExactly(::pwrite, fd, from, size, offset);
}

TMMF_FAT EmptyFat()
{
    TMMF_FAT fat;
    // The first slot starts right after the table, which is where Add puts the first string.
    fat.StartAdr[0] = TMMFileStringList::kFatSize;
    return fat;
}

} // namespace

TMMFileStringList::TMMFileStringList(bool server, bool test, TDateTime now, TOpen open) : FServer(server), FTest(test)
{
    MapFile(SectionName(test), open, now);
    FLastModifiedTime = now;
}

TMMFileStringList::TMMFileStringList(const QString& name, bool server, TDateTime now, TOpen open) : FServer(server)
{
    MapFile(name, open, now);
    FLastModifiedTime = now;
}

TMMFileStringList::~TMMFileStringList()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString TMMFileStringList::SectionName(bool test)
{
    QString name = QLatin1String(test ? kTestName : kNormalName);
    QString ns;
    // Only ASCII letters and digits of SEISMORA_SHM_NAMESPACE are kept, at most 64, joined with
    // '-'. Example: "a/b c" gives the base name plus "-abc"; an empty or all-symbol value leaves
    // the name unchanged.
    for (QChar c : qEnvironmentVariable("SEISMORA_SHM_NAMESPACE"))
        if (c.isLetterOrNumber() && c.unicode() < 128)
            ns += c;
    if (!ns.isEmpty())
        name += u'-' + ns.left(64);
    return name;
}

void TMMFileStringList::MapFile(const QString& name, TOpen open, TDateTime now)
{
    if (name.isEmpty())
        return;
    try {
        // shm_open names take a leading slash. The writer creates the section owner-only, and
        // O_NOFOLLOW refuses a symbolic link.
        const QByteArray path = "/" + name.toUtf8();
        const bool writer = Writer();
        int fd = writer ? ::shm_open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)
                        : ::shm_open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
        if (fd < 0) {
            // No section (a reader before any writer): the list stays empty.
            if (writer || errno != ENOENT)
                LogError(At("MapFile"), name + QStringLiteral(": ") + ErrnoText());
            // FEnabled is set even on failure, so later calls still run but find m_fd < 0 and
            // return empty results.
            FEnabled = true;
            return;
        }
        struct stat st {};
        // A section owned by another user is refused. A reader also refuses one that group or
        // others may write.
        if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (!writer && (st.st_mode & 022) != 0)) {
            LogError(At("MapFile"), name + QStringLiteral(": owned by another user or writable by others; not used"));
            ::close(fd);
            FEnabled = true;
            return;
        }
        if (writer) {
            // The writer narrows any group or other permission bits back to 0600 before use.
            if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0) {
                LogError(At("MapFile"), name + QStringLiteral(": cannot restrict to the owner: ") + ErrnoText());
                ::close(fd);
                FEnabled = true;
                return;
            }
            // The section is resized to FSize whenever its size differs.
            if (st.st_size != FSize && ::ftruncate(fd, FSize) != 0) {
                LogError(At("MapFile"), name + QStringLiteral(": ") + ErrnoText());
                ::close(fd);
                FEnabled = true;
                return;
            }
        }
        m_fd = fd;
        FEnabled = true;
        // Only a writer opening with TOpen::Clear empties the table; otherwise the existing table
        // is loaded.
        if (writer && open == TOpen::Clear)
            Clear(now);
        else
            Init();
    } catch (const std::exception& e) {
        LogError(At("MapFile"), QString::fromLocal8Bit(e.what()));
    }
}

int64_t TMMFileStringList::SectionBytes() const
{
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return 0;
    // The result is capped at FSize, so offsets are checked against at most FSize bytes even if
    // the section is larger. It is 0 without a section.
    return std::min<int64_t>(st.st_size, FSize);
}

std::optional<TMMF_FAT> TMMFileStringList::ReadFat()
{
    // A section shorter than the table gives no table rather than a partial read.
    if (m_fd < 0 || SectionBytes() < kFatSize)
        return std::nullopt;
    QByteArray bytes(kFatSize, '\0');
    if (!ReadExactly(m_fd, bytes.data(), kFatSize, 0))
        return std::nullopt;
    return DecodeFat(bytes);
}

bool TMMFileStringList::WriteFat(const TMMF_FAT& fat)
{
    const QByteArray bytes = EncodeFat(fat);
    return WriteExactly(m_fd, bytes.constData(), bytes.size(), 0);
}

void TMMFileStringList::LogCorrupt(const QString& location, const QString& why)
{
    // A reason is logged once and then suppressed until a different reason arrives or Count clears
    // m_lastCorrupt after a good read. This keeps a damaged section, read every pass, from
    // flooding the log.
    if (why == m_lastCorrupt)
        return;
    m_lastCorrupt = why;
    LogError(location, QStringLiteral("corrupt shared list: ") + why);
}

void TMMFileStringList::Init()
{
    try {
        if (!FEnabled || m_fd < 0)
            return;
        // Init only caches the table; it is checked when Count, GetString or Add reads it again.
        TSectionLock lock(m_fd, false);
        if (const auto fat = ReadFat())
            Fat = *fat;
    } catch (const std::exception& e) {
        LogError(At("LoadFat"), QString::fromLocal8Bit(e.what()));
    }
}

int TMMFileStringList::Count()
{
    try {
        if (!FEnabled || m_fd < 0)
            return 0;
        TSectionLock lock(m_fd, false);
        const auto fat = ReadFat();
        if (!fat)
            return 0;
        // A corrupt table reads as empty and leaves the cached Fat unchanged.
        if (const auto bad = CheckFat(*fat, SectionBytes())) {
            LogCorrupt(At("Count"), *bad);
            return 0;
        }
        m_lastCorrupt.clear();
        Fat = *fat;
        return Fat.Count;
    } catch (const std::exception& e) {
        LogError(At("LoadFat"), QString::fromLocal8Bit(e.what()));
        return 0;
    }
}

QString TMMFileStringList::GetString(int index)
{
    try {
        if (!FEnabled || m_fd < 0 || index < 0)
            return QString();
        TSectionLock lock(m_fd, false);
        const auto fat = ReadFat();
        if (!fat)
            return QString();
        const int64_t sectionBytes = SectionBytes();
        if (const auto bad = CheckFat(*fat, sectionBytes)) {
            LogCorrupt(At("GetString"), *bad);
            return QString();
        }
        Fat = *fat;
        // An index past the count gives an empty string.
        if (index >= Fat.Count)
            return QString();
        const int32_t size = Fat.Size[index];
        QByteArray bytes(size, '\0');
        if (!ReadExactly(m_fd, bytes.data(), size, Fat.StartAdr[index]))
            return QString();
        // Every two bytes make one UTF-16 unit, e.g. bytes 41 00 42 00 with size 4 give "AB".
        // CheckFat has already ensured the size is even and inside the section.
        QString text(size / 2, Qt::Uninitialized);
        char16_t* out = reinterpret_cast<char16_t*>(text.data());
        for (int i = 0; i < size / 2; ++i)
            out[i] = qFromLittleEndian<char16_t>(bytes.constData() + 2 * i);
        return text;
    } catch (const std::exception& e) {
        LogError(At("GetString"), QString::fromLocal8Bit(e.what()));
        return QString();
    }
}

bool TMMFileStringList::Add(const QString& text, TDateTime now)
{
    try {
        if (!FEnabled || text.isEmpty() || !Writer())
            return false;
        // With no section, the modified time still moves on, so the manager's quiet rule counts
        // from this attempt.
        if (m_fd < 0) {
            FLastModifiedTime = now;
            return false;
        }
        TSectionLock lock(m_fd, true);
        const int64_t sectionBytes = SectionBytes();
        // Another writer may have appended meanwhile: the section's table is the current one.
        if (const auto fat = ReadFat(); fat && !CheckFat(*fat, sectionBytes))
            Fat = *fat;
        else {
            // A corrupt or unreadable table is logged and replaced by an empty one, so this string
            // becomes the first and the old entries are written over.
            LogCorrupt(At("Add"), fat ? *CheckFat(*fat, sectionBytes) : QStringLiteral("table unreadable"));
            Fat = EmptyFat();
        }
        // A full table refuses the string.
        if (Fat.Count >= kMaxStrings)
            return false;
        const int n = Fat.Count;
        // The new string goes right after the last one. Example: with Count 2, StartAdr[1] = 300
        // and Size[1] = 40, the third string goes at offset 340.
        const int64_t start = n == 0 ? kFatSize : int64_t(Fat.StartAdr[n - 1]) + Fat.Size[n - 1];
        // Each UTF-16 unit takes two bytes. A string that would run past the section is refused
        // whole, not truncated.
        const int64_t bytes = int64_t(text.size()) * 2;
        if (start + bytes > sectionBytes) {
            LogError(At("Add"), QStringLiteral("a string of %1 bytes does not fit (%2 bytes free); not stored")
                                    .arg(bytes)
                                    .arg(std::max<int64_t>(0, sectionBytes - start)));
            return false;
        }
        QByteArray data(bytes, '\0');
        const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
        for (qsizetype i = 0; i < text.size(); ++i)
            qToLittleEndian<char16_t>(units[i], data.data() + 2 * i);
        // The string first, then the table that makes it visible.
        if (!WriteExactly(m_fd, data.constData(), bytes, start)) {
            LogError(At("Add"), ErrnoText());
            FLastModifiedTime = now;
            return false;
        }
        TMMF_FAT fat = Fat;
        fat.StartAdr[0] = kFatSize;
        fat.StartAdr[n] = int32_t(start);
        fat.Size[n] = int32_t(bytes);
        // The next start offset is set as well, so the table records where a following string
        // would go.
        if (n < kMaxStrings - 1)
            fat.StartAdr[n + 1] = int32_t(start + bytes);
        fat.Count = n + 1;
        // If the table write fails, the string bytes lie past the counted entries and stay
        // invisible to readers.
        if (!WriteFat(fat)) {
            LogError(At("Add"), ErrnoText());
            FLastModifiedTime = now;
            return false;
        }
        Fat = fat;
        FLastModifiedTime = now;
        return true;
    } catch (const std::exception& e) {
        LogError(At("Add"), QString::fromLocal8Bit(e.what()));
        return false;
    }
}

void TMMFileStringList::Clear(TDateTime now)
{
    try {
        if (!FEnabled)
            return;
        // The cached table is reset on every side. Only a writer with a section stores the empty
        // table, which readers pick up on their next call.
        Fat = EmptyFat();
        if (Writer() && m_fd >= 0) {
            TSectionLock lock(m_fd, true);
            if (!WriteFat(Fat))
                LogError(At("SaveFat"), ErrnoText());
        }
        FLastModifiedTime = now;
    } catch (const std::exception& e) {
        LogError(At("Clear"), QString::fromLocal8Bit(e.what()));
    }
}

QByteArray TMMFileStringList::EncodeFat(const TMMF_FAT& fat)
{
    QByteArray bytes(kFatSize, '\0');
    char* p = bytes.data();
    // Count sits at byte 0, StartAdr[i] at 4 + 4i and Size[i] at 132 + 4i, all as little-endian
    // int32.
    qToLittleEndian<int32_t>(fat.Count, p);
    for (int i = 0; i < 32; ++i) {
        qToLittleEndian<int32_t>(fat.StartAdr[i], p + 4 + 4 * i);
        qToLittleEndian<int32_t>(fat.Size[i], p + 132 + 4 * i);
    }
    return bytes;
}

TMMF_FAT TMMFileStringList::DecodeFat(const QByteArray& bytes)
{
    TMMF_FAT fat;
    // Too few bytes give a default table rather than a read past the buffer.
    if (bytes.size() < kFatSize)
        return fat;
    const char* p = bytes.constData();
    fat.Count = qFromLittleEndian<int32_t>(p);
    for (int i = 0; i < 32; ++i) {
        fat.StartAdr[i] = qFromLittleEndian<int32_t>(p + 4 + 4 * i);
        fat.Size[i] = qFromLittleEndian<int32_t>(p + 132 + 4 * i);
    }
    return fat;
}

std::optional<QString> TMMFileStringList::CheckFat(const TMMF_FAT& fat, int64_t sectionSize)
{
    // Rejects a count outside 0..kMaxStrings. It also rejects any entry that starts inside the
    // table, has a negative or odd size, or ends past the section. Example: in a 1000-byte
    // section, start 900 with size 120 fails because 1020 > 1000.
    if (fat.Count < 0 || fat.Count > kMaxStrings)
        return QStringLiteral("count %1 outside 0..%2").arg(fat.Count).arg(kMaxStrings);
    for (int i = 0; i < fat.Count; ++i) {
        const int64_t start = fat.StartAdr[i];
        const int64_t size = fat.Size[i];
        if (start < kFatSize || size < 0 || size % 2 != 0 || start + size > sectionSize)
            return QStringLiteral("string %1 at offset %2 with length %3 lies outside the %4-byte section")
                .arg(i)
                .arg(start)
                .arg(size)
                .arg(sectionSize);
    }
    return std::nullopt;
}
