// The monitor picture reader on any bytes, sampled at the shipped stations, as version 2
// and 3 pictures.
#include "core/files.h"
#include "core/globals.h"
#include "fuzz/fuzz_support.h"
#include "monitor/picture_reader.h"
#include "monitor/station_list.h"
#include "source_dir.h"

#include <QFile>

namespace {
const TKyoshinList& Stations()
{
    // Loaded once, on the first call: the program folder is set to the source tree so the shipped
    // Kansokuten.dat is found.
    static const TKyoshinList list = [] {
        SetProgramFolder(QString::fromUtf8(SeismoraSourceDir()));
        QFile f(ShippedDataPath(QStringLiteral("Kansokuten.dat")));
        f.open(QIODevice::ReadOnly);
        return ParseKansokuten(f.readAll(), TPos{480, 485}).Stations;
    }();
    return list;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static TPictureReader reader;
    // A fresh copy each run keeps the cached list as it was loaded.
    TKyoshinList list = Stations();
    TPictureReadOptions options;
    // An odd first byte reads the rest as version 2, an even one as version 3.
    options.KyoshinVersion = (data[0] & 1) ? 2 : 3;
    const TPictureReadResult r = reader.Read(FuzzBytes(data + 1, size - 1), list, options);
    // Unreadable stations count among the grey ones, and valid plus grey stay within the station
    // count.
    FUZZ_CHECK(r.Valid + r.Grey <= int(list.size()));
    FUZZ_CHECK(r.Unreadable <= r.Grey);
    return 0;
}
