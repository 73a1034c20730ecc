// A line of station lists for seismora-cli detect --lists on any bytes.
#include "analysis/kyoshin_lists.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString error;
    const QByteArray bytes = FuzzBytes(data, size);
    const auto line = ParseKyoshinListLine(bytes, -1, error);
    if (!line) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    // What is read writes back to a line that reads the same.
    const QByteArray again = KyoshinListLineText(line->Time, line->Scales);
    const auto back = ParseKyoshinListLine(again, int(line->Scales.size()), error);
    FUZZ_CHECK(back && back->Scales == line->Scales && back->Time == line->Time);
    return 0;
}
