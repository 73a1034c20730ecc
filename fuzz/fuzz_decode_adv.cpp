// The earthquake-information line decoder on any text, with and without the weekday setting.
#include "fuzz/fuzz_support.h"
#include "warning/sokuho_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    SetYobiCnv(data[0] & 1);
    const QString line = QString::fromUtf8(FuzzBytes(data + 1, size - 1));
    TSokuhoRec rec;
    if (EqDecodeAdv(line, &rec)) {
        ShindoToStr(rec.Shindo);
        CheckCalcResult(rec.CalcResult);
    }
    StrToDateTimeJa(line);
    return 0;
}
