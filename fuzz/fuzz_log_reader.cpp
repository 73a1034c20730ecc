// The client-log reader fed in chunks of random sizes: pairing of data and information
// lines, the kept tail and its bound.
#include "fuzz/fuzz_support.h"
#include "warning/sn_log_reader.h"

#include <fuzzer/FuzzedDataProvider.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    TSokuhoChannel channel;
    TSnLogReader reader(in.ConsumeBool() ? apExpress : apProfessional, channel, nullptr);
    while (in.remaining_bytes() > 0) {
        const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(1, 512);
        const std::string chunk = in.ConsumeBytesAsString(n);
        reader.Feed(QByteArray(chunk.data(), qsizetype(chunk.size())));
        FUZZ_CHECK(reader.TailSize() <= TSnLogReader::kMaxTail);
        for (TQueuedSokuho& item : channel.SokuhoQueue.TakeAll()) {
            FUZZ_CHECK(item.Rec != nullptr);
            channel.SokuhoRecPool.Return(std::move(item.Rec));
        }
    }
    reader.FlushTail();
    FUZZ_CHECK(!reader.HasTail());
    reader.ClearRec();
    return 0;
}
