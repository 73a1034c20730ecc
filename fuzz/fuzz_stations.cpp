// The station file (Kansokuten.dat) on any bytes.
#include "fuzz/fuzz_support.h"
#include "monitor/station_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const TKansokutenParse parsed = ParseKansokuten(FuzzBytes(data, size), TPos{480, 485});
    // A header that fails to read must yield no stations at all.
    if (!parsed.HeaderOk)
        FUZZ_CHECK(parsed.Stations.empty());
    // Each parsed name also goes through the short-name helper.
    for (const TKyoshinRec& rec : parsed.Stations)
        KyoshinShortName(rec.Name);
    return 0;
}
