// Loopetta's GIF block codec on any bytes: whatever it accepts writes back as the blocks it
// read, and reading that again gives the same bytes.
#include "fuzz/fuzz_support.h"
#include "loopetta/anime/gif_analyze.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TGifAnalyze codec;
    if (!codec.LoadBytes(FuzzBytes(data, size)) || codec.Count() == 0)
        return 0;
    QByteArray once;
    FUZZ_CHECK(codec.EncodeNow(once));
    TGifAnalyze again;
    FUZZ_CHECK(again.LoadBytes(once));
    QByteArray twice;
    FUZZ_CHECK(again.EncodeNow(twice));
    FUZZ_CHECK(once == twice);
    return 0;
}
