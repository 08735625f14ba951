// How much the parser allocates, counted by a replacement of the global operator new. It is
// a program of its own so that the replacement touches no other test, and the counter only
// runs while a parse is measured.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

#include "core/api_client/vless_subscription_parser.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANEL_PARSER_MEMORY_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ORVANEL_PARSER_MEMORY_TEST_ASAN 1
#endif

namespace {

std::atomic<bool> gCountingAllocations{false};
std::atomic<std::size_t> gBytesAllocated{0};

}  // namespace

// AddressSanitizer brings its own operator new, which must stay in place.
#ifndef ORVANEL_PARSER_MEMORY_TEST_ASAN
void* operator new(std::size_t size) {
    if (gCountingAllocations.load(std::memory_order_relaxed)) {
        gBytesAllocated.fetch_add(size, std::memory_order_relaxed);
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
#endif

namespace orvanel {
namespace {

// A body may come from any host the panel names and is parsed on every refresh: line feeds
// cost nothing, only lines long enough to be nodes take room.
TEST(VlessSubscriptionMemoryTest, TwoNodesAmongMillionsOfEmptyLinesAllocateLittle) {
#ifdef ORVANEL_PARSER_MEMORY_TEST_ASAN
    GTEST_SKIP() << "AddressSanitizer replaces operator new; the count needs the program's own";
#endif
    const std::string node =
        "vless://b831381d-6324-4d53-ad4f-8cda48b30811@hk1.example.net:443?security=reality"
        "&sni=www.example.com&pbk=jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0&sid=0123abcd#";
    std::string body = node + "A";
    body.append(2'000'000, '\n');
    body += node + "B";
    const VlessSubscriptionParser parser;
    const Instant expiry = *parseIso8601("2026-06-02T12:00:00Z");

    gBytesAllocated = 0;
    gCountingAllocations = true;
    const auto parsed = parser.parse(body, expiry);
    gCountingAllocations = false;

    ASSERT_EQ(parsed.nodes().size(), 2u);
    EXPECT_EQ(parsed.nodes()[1].name, "B");
    // The body itself is 2 MB; one lease per line would be hundreds of megabytes.
    EXPECT_LT(gBytesAllocated.load(), std::size_t{4} << 20) << gBytesAllocated.load() << " bytes";
}

}  // namespace
}  // namespace orvanel
