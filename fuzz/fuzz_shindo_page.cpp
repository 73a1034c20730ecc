// The weather site's pages as the intensity information meets them: any bytes as the list
// page (the entry search at a fixed time) and as an earthquake page, read with the shipped
// layout's markers. A result never carries markup or a value over its cap, and the table
// stays within its line count.
#include "fuzz/fuzz_support.h"
#include "loopetta/post/shindo_page.h"

namespace {

TShindoLayout Layout()
{
    TShindoLayout l;
    const char* keys[7] = {"発生時刻", "震源地", "最大震度", "緯度", "経度", "マグニチュード", "深さ"};
    for (int i = 0; i < 7; ++i)
        l.ItemKeys[size_t(i)] = QString::fromUtf8(keys[i]);
    return l;
}

bool Clean(const QString& s, qsizetype cap)
{
    return !s.isEmpty() && s.size() <= cap && !s.contains(u'<') && !s.contains(u'>');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const TShindoLayout layout = Layout();
    const auto lines = shindo::PageLines(FuzzBytes(data, size));
    if (!lines)
        return 0;
    for (const QString& line : *lines)
        FUZZ_CHECK(line.size() <= shindo::kMaxLineChars);
    TDateTime at = 0;
    TryEncodeDateTime(DateTimeParts{2025, 10, 5, 0, 21, 20, 0}, at);
    if (const auto address = shindo::FindEntry(*lines, layout, at))
        FUZZ_CHECK(!address->contains(u'"') && !address->contains(u'<'));
    if (const auto facts = shindo::ParseEventPage(*lines, layout)) {
        const TEqInfo& i = facts->Info;
        for (const QString* v : {&i.OccurredTime, &i.Epicenter, &i.MaxShindo, &i.Latitude, &i.Longitude, &i.Magnitude, &i.Depth})
            FUZZ_CHECK(Clean(*v, shindo::kMaxValueChars));
        FUZZ_CHECK(i.IssuedTime != 0);
        FUZZ_CHECK(!facts->ShindoList.isEmpty() && facts->ShindoList.size() <= shindo::kMaxTableLines);
        for (const QString& line : facts->ShindoList)
            FUZZ_CHECK(Clean(line.trimmed().isEmpty() ? QStringLiteral("x") : line, shindo::kMaxTableLineChars + 2));
        shindo::Message(i);
        shindo::FactsJson(*facts);
    }
    return 0;
}
