// Locapin's readers of the outside services' answers (address search, reverse geocoder,
// ground amplification) on any body under a few statuses, and the place message decoder.
// The first byte picks the HTTP status; what a reader accepts must be sound.
#include "fuzz/fuzz_support.h"
#include "locapin/geo_answers.h"
#include "platform/place_message.h"

#include <cmath>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const int kStatuses[] = {200, 200, 200, 404, 400, 429, 500, 302};
    THttpResult r;
    r.Status = kStatuses[data[0] % 8];
    r.Body = FuzzBytes(data + 1, size - 1);

    const TSearchAnswer s = ReadSearchAnswer(r);
    if (s.Status == TSearchStatus::Found)
        FUZZ_CHECK(std::isfinite(s.Lat) && std::isfinite(s.Lon) && std::abs(s.Lat) <= 90 && std::abs(s.Lon) <= 180);
    FUZZ_CHECK(s.Status == TSearchStatus::Found || !SearchAlertText(s.Status).isEmpty());

    const TReverseAnswer rv = ReadReverseAnswer(r);
    if (rv.Ok) {
        FUZZ_CHECK(rv.MuniCode.isEmpty() || rv.MuniCode.size() == 5);
        for (QChar c : rv.MuniCode)
            FUZZ_CHECK(c >= u'0' && c <= u'9');
    } else {
        FUZZ_CHECK(!rv.Error.isEmpty());
    }

    const TJshisAnswer j = ReadJshisAnswer(r);
    if (j.Status == TJshisStatus::Value) {
        bool ok = false;
        const double v = j.Arv.toDouble(&ok);
        FUZZ_CHECK(ok && std::isfinite(v) && v >= 0);
    }
    if (j.Status == TJshisStatus::Error)
        FUZZ_CHECK(!j.Error.isEmpty() && j.Arv.isEmpty());

    if (size >= 16) {
        int64_t w, l;
        std::memcpy(&w, data, 8);
        std::memcpy(&l, data + 8, 8);
        if (const auto p = DecodePlaceMessage(w, l))
            FUZZ_CHECK(std::abs(p->Lat) <= 90 && std::abs(p->Lon) <= 180 && p->AreaCode >= 0 && p->AreaCode <= 999);
    }
    return 0;
}
