// The add-ons' shared list as a reader meets it: any bytes (up to the section's size, or
// fewer: a section cut short) in a named section, read through the table. Nothing may be
// read outside the section; a table the reader accepts yields strings of its sizes. The
// time-span text of a request goes through its parser too.
#include "addons/mmfile_string_list.h"
#include "addons/time_span.h"
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString name = QStringLiteral("seismora-fuzz-%1").arg(::getpid());
    const QByteArray bytes = FuzzBytes(data, std::min<size_t>(size, TMMFileStringList::kSectionSize));
    const QByteArray path = "/" + name.toUtf8();
    const int fd = ::shm_open(path.constData(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return 0;
    if (!bytes.isEmpty() && ::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0) != bytes.size()) {
        ::close(fd);
        return 0;
    }
    ::close(fd);
    {
        TMMFileStringList reader(name, false);
        const int count = reader.Count();
        FUZZ_CHECK(count >= 0 && count <= TMMFileStringList::kMaxStrings);
        const TMMF_FAT fat = TMMFileStringList::DecodeFat(bytes.left(TMMFileStringList::kFatSize));
        for (int i = -1; i <= count; ++i) {
            const QString s = reader.GetString(i);
            if (i < 0 || i >= count)
                FUZZ_CHECK(s.isEmpty());
            else
                FUZZ_CHECK(s.size() * 2 == fat.Size[i]);
        }
    }
    ::shm_unlink(path.constData());
    ParseTimeSpan(QString::fromUtf8(bytes));
    return 0;
}
