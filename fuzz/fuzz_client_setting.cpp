// The early-warning client's Setting.xml reader on any bytes, for both editions.
#include "fuzz/fuzz_support.h"
#include "warning/client_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    QString area;
    ParseClientSetting(FuzzBytes(data + 1, size - 1), data[0] & 1, area);
    return 0;
}
