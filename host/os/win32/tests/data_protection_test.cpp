/*
 * Tests that protected data comes back unchanged with its description, that it does not appear in
 * clear inside the blob, and that input which is not a blob fails.
 */
#include "host/os/data_protection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orvanel::os {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(DataProtectionTest, RoundTripKeepsTheValueAndTheDescription) {
    // The values cover text, an empty value, 64 KiB of one byte, and bytes including zeros.
    const std::vector<std::vector<std::uint8_t>> values{
        Bytes("correct horse battery staple"), {}, std::vector<std::uint8_t>(65'536, 0xA5), {0, 1, 0, 2}};
    for (const auto& value : values) {
        SCOPED_TRACE(value.size());
        std::vector<std::uint8_t> blob;
        ASSERT_TRUE(ProtectData(value, "Orvanel protected state", blob).ok());
        EXPECT_FALSE(blob.empty());
        // The clear-text search runs only on values longer than eight bytes, since a very short
        // sequence could appear in the blob by chance.
        if (value.size() > 8) {
            EXPECT_EQ(std::search(blob.begin(), blob.end(), value.begin(), value.end()), blob.end());
        }

        // Pre-filled so the checks show that the output is replaced, not appended to.
        std::vector<std::uint8_t> plain{9};
        std::string description;
        const auto status = UnprotectData(blob, plain, &description);
        ASSERT_TRUE(status.ok()) << status.text();
        EXPECT_EQ(plain, value);
        EXPECT_EQ(description, "Orvanel protected state");
        // The description argument is optional; leaving it out must give the same plain bytes.
        ASSERT_TRUE(UnprotectData(blob, plain).ok());
        EXPECT_EQ(plain, value);
    }
}

TEST(DataProtectionTest, SomethingThatIsNoBlobFailsWithTheSystemsText) {
    // Pre-filled to show that a failure also empties the output.
    std::vector<std::uint8_t> plain{1};
    const auto status = UnprotectData(Bytes("not a protected blob at all"), plain);
    EXPECT_FALSE(status.ok());
    EXPECT_FALSE(status.text().empty());
    EXPECT_TRUE(plain.empty());
}

}  // namespace
}  // namespace orvanel::os
