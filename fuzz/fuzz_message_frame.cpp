// The inter-program message frame parser on any byte stream, cut into frames as the
// server does; a frame that decodes encodes back to the same bytes.
#include "fuzz/fuzz_support.h"
#include "platform/message_ipc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = FuzzBytes(data, size);
    DecodeMessageFrame(QByteArrayView(bytes)); // any length
    for (qsizetype at = 0; at + kMessageFrameSize <= bytes.size(); at += kMessageFrameSize) {
        const QByteArrayView one = QByteArrayView(bytes).sliced(at, kMessageFrameSize);
        if (const auto frame = DecodeMessageFrame(one))
            FUZZ_CHECK(EncodeMessageFrame(*frame) == one);
    }
    return 0;
}
