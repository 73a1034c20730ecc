// The posting services' answers and headers as the clients and the stand-in read them: a
// form-encoded token answer, an OAuth Authorization header, and the signature base string
// of whatever they hold. A parsed form written back reads back the same; so does a header.
#include "fuzz/fuzz_support.h"
#include "loopetta/post/oauth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = FuzzBytes(data, std::min<size_t>(size, 1 << 16));
    const oauth::TParams form = oauth::ParseForm(bytes);
    QByteArray written;
    for (const auto& [name, value] : form)
        written += (written.isEmpty() ? "" : "&") + oauth::Encode(name) + '=' + oauth::Encode(value);
    FUZZ_CHECK(oauth::ParseForm(written) == form || (form.size() == 1 && form[0].first.isEmpty() && form[0].second.isEmpty()));

    oauth::TParams header;
    if (oauth::ParseAuthorization(bytes, &header)) {
        oauth::TParams again;
        FUZZ_CHECK(header.isEmpty() || oauth::ParseAuthorization(oauth::AuthorizationHeader(header), &again));
        FUZZ_CHECK(header.isEmpty() || again == header);
    }
    const QByteArray base = oauth::BaseString("POST", QString::fromUtf8(bytes.left(200)), form + header);
    FUZZ_CHECK(base.startsWith("POST&"));
    oauth::Sign(base, bytes.left(50), bytes.mid(50, 50));
    return 0;
}
