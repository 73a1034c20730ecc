// The data-received line decoder on any text.
#include "fuzz/fuzz_support.h"
#include "warning/sokuho_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString line = QString::fromUtf8(FuzzBytes(data, size));
    TSokuhoRec rec;
    if (EqDecodeBasic(line, &rec)) {
        // Any accepted line must leave State at one of these five values; anything else aborts the
        // run as a finding.
        FUZZ_CHECK(rec.State == ksNormal || rec.State == ksNormal2 || rec.State == ksAlarm || rec.State == ksCanceled
                   || rec.State == ksShindoOnly);
        // A cancelled report must carry no alarmed areas and a zero raw magnitude.
        if (rec.State == ksCanceled)
            FUZZ_CHECK(rec.AlarmedAreas.isEmpty() && rec.Magnitude.Raw() == 0);
        GetAlarmedAreas(rec.AlarmedAreas);
    }
    return 0;
}
