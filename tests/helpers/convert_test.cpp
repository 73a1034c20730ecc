// Base64 and the acceleration text.

#include "core/convert.h"

#include <gtest/gtest.h>

namespace {

TEST(Convert, Base64FollowsRfc4648)
{
    // Beyond the RFC 4648 vectors, the bytes FF FE 00 need the '/' character and end in a zero
    // byte, which must survive both ways.
    const std::pair<QByteArray, QByteArray> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"foobar", "Zm9vYmFy"},
        {QByteArray("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(EncodeBase64(plain), encoded);
        EXPECT_EQ(DecodeBase64(encoded), plain);
    }
    // One invalid character makes the whole decode empty rather than partial.
    EXPECT_TRUE(DecodeBase64(QByteArray("Zm9v!")).isEmpty());
    // The text overload round-trips non-ASCII text, including the colon.
    EXPECT_EQ(DecodeBase64(EncodeBase64(QStringLiteral("パスワード:1"))), QStringLiteral("パスワード:1"));
}

TEST(Convert, ScaleToGalText)
{
    // Each 20 steps is a factor of ten around 40 = 1.0 gal: 60 gives 10.0 and 80 gives 100, and 79
    // gives 10^1.95 = 89.1. Values below 100 gal show one decimal and larger ones none, as 891 for
    // 99. Only 20 to 99 give a number; 19, 100, 255 and -1 give "-".
    const std::pair<int, const char*> cases[] = {
        {40, "1.0 gal"}, {80, "100 gal"}, {21, "0.1 gal"}, {20, "0.1 gal"}, {19, "-"},  {0, "-"},
        {60, "10.0 gal"}, {79, "89.1 gal"}, {99, "891 gal"}, {255, "-"}, {100, "-"}, {-1, "-"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(ScaleToGalText(value), QString::fromUtf8(text)) << value;
}

} // namespace
