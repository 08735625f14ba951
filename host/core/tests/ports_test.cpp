#include <gtest/gtest.h>

#include <deque>

#include "host/core/system_proxy.h"

namespace orvanel::host {
namespace {

// x * 20000 >> 32 gives the offset; these outputs land on known candidates.
constexpr std::uint32_t OutputFor(std::uint32_t offset) {
    // The smallest x whose product has high word `offset` and low word >= 7296.
    const std::uint64_t low = (std::uint64_t{offset} << 32) + 7296;
    return static_cast<std::uint32_t>((low + 19999) / 20000);
}

struct ScriptedSource {
    std::deque<std::uint32_t> outputs;
    int sources = 0;
    std::function<Random32()> factory() {
        return [this] {
            ++sources;
            return Random32([this] {
                const auto next = outputs.front();
                outputs.pop_front();
                return next;
            });
        };
    }
};

// The output x whose product x * 20000 has the low word `low` (a multiple of 32: 20000 and
// 2^32 share the factor 32, so no output gives a low word of 7295).
std::uint32_t OutputWithLowWord(std::uint32_t low) {
    std::uint32_t inverse = 625;  // 625^-1 modulo 2^32 by Newton's iteration
    for (int i = 0; i < 5; ++i) inverse *= 2 - 625 * inverse;
    return ((low / 32) * inverse) & ((1u << 27) - 1);
}

Random32 Script(std::deque<std::uint32_t>& outputs) {
    return [&outputs] {
        const auto next = outputs.front();
        outputs.pop_front();
        return next;
    };
}

TEST(ChooseLocalPortTest, DrawsRejectLowWordsBelow7296WithoutCountingThem) {
    const auto rejected = OutputWithLowWord(7264);
    const auto accepted = OutputWithLowWord(7296);
    ASSERT_EQ(static_cast<std::uint32_t>(std::uint64_t{rejected} * 20000), 7264u);
    ASSERT_EQ(static_cast<std::uint32_t>(std::uint64_t{accepted} * 20000), 7296u);
    const auto acceptedPort = static_cast<std::uint16_t>(30000 + ((std::uint64_t{accepted} * 20000) >> 32));

    std::deque<std::uint32_t> outputs = {0, rejected, accepted};
    EXPECT_EQ(DrawRandomPort(Script(outputs)), acceptedPort);
    EXPECT_TRUE(outputs.empty());
    EXPECT_EQ(DrawRandomPort([] { return std::uint32_t{0xFFFFFFFF}; }), 49999);
    EXPECT_EQ(DrawRandomPort([] { return OutputFor(1234); }), 31234);

    // Rejected outputs are not candidates: 128 busy candidates still come after them.
    std::deque<std::uint32_t> many(3, rejected);
    for (int i = 0; i < 127; ++i) many.push_back(OutputFor(1));
    many.push_back(OutputFor(2));
    int tests = 0;
    const auto port = ChooseLocalPort(
        27890, 27890,
        [&](std::uint16_t candidate) {
            ++tests;
            return candidate == 30002;
        },
        [&] { return Script(many); });
    EXPECT_EQ(port, 30002);
    EXPECT_EQ(tests, 128);
}

TEST(ChooseLocalPortTest, PreferredAvoidedAndExhausted) {
    std::vector<std::uint16_t> tested;
    std::set<std::uint16_t> busy;
    const auto bindable = [&](std::uint16_t port) {
        tested.push_back(port);
        return busy.count(port) == 0;
    };
    ScriptedSource source;

    EXPECT_EQ(ChooseLocalPort(27890, 0, bindable, source.factory()), 27890);
    EXPECT_EQ(source.sources, 0);

    // The avoided port equal to the preferred one is skipped without a test.
    tested.clear();
    source.outputs = {OutputFor(100)};
    EXPECT_EQ(ChooseLocalPort(27890, 27890, bindable, source.factory()), 30100);
    EXPECT_EQ(tested, (std::vector<std::uint16_t>{30100}));

    // A busy preferred port, the avoided candidate and a busy candidate are passed over; a
    // candidate tried before is tried again.
    tested.clear();
    busy = {27891, 30005};
    source.outputs = {OutputFor(5), OutputFor(7), OutputFor(5), OutputFor(9)};
    EXPECT_EQ(ChooseLocalPort(27891, 30007, bindable, source.factory()), 30009);
    EXPECT_EQ(tested, (std::vector<std::uint16_t>{27891, 30005, 30005, 30009}));

    // Exactly 128 candidates, then none.
    tested.clear();
    busy = {27890, 30001};
    source.outputs.assign(128, OutputFor(1));
    source.outputs.push_back(OutputFor(2));
    EXPECT_EQ(ChooseLocalPort(27890, 0, bindable, source.factory()), std::nullopt);
    EXPECT_EQ(tested.size(), 129u);
    EXPECT_EQ(source.outputs.size(), 1u);
}

TEST(PatchInboundPortTest, FindsThePortAfterTheTagWithinTheWindow) {
    const std::string tag = "\"tag\":\"system-http-in\"";
    const auto withGap = [&](std::size_t offset, std::string tail = ",\"x\":1}") {
        // The port text begins `offset` characters after the start of the tag text.
        return "{" + tag + std::string(offset - tag.size(), ' ') + "\"port\":27890" + tail;
    };
    struct Row {
        std::string document;
        bool ok;
        std::string patched;
    };
    const Row rows[] = {
        {withGap(256), true, withGap(256).replace(1 + 256, 12, "\"port\":31000")},
        {withGap(257), false, withGap(257)},
        // Digits after the placeholder stay.
        {withGap(30, "5}"), true, withGap(30, "5}").replace(1 + 30, 12, "\"port\":31000")},
        // Only the first port text at or after the tag changes.
        {"\"port\":27890," + tag + ",\"port\":27890,\"port\":27890", true,
         "\"port\":27890," + tag + ",\"port\":31000,\"port\":27890"},
        {"{\"port\":27890}", false, "{\"port\":27890}"},
        {"{" + tag + ",\"port\":27891}", false, "{" + tag + ",\"port\":27891}"},
    };
    for (const auto& row : rows) {
        std::string document = row.document;
        EXPECT_EQ(PatchInboundPort(document, "system-http-in", 27890, 31000), row.ok) << row.document;
        EXPECT_EQ(document, row.patched);
    }
}

}  // namespace
}  // namespace orvanel::host
