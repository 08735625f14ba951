// The checks the service runs on a start payload. It holds its state mutex meanwhile, so this
// is how long one start keeps every other client and the monitors waiting before the core is
// even launched: the application's documents, and the costliest hostile payloads, at the
// document ceiling and at the frame's largest size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/config_generator/testing/longest_tun_node.h"
#include "core/config_generator/xray_documents.h"
#include "host/tun/tun_allowlist.h"
#include "host/tun/tun_frames.h"

namespace {

using orvanel::xray::kMaxTunDocumentSize;
constexpr std::size_t kLargestPayload = orvanel::tun::kMaxTunPayload;

std::string RuleDocument() {
    std::ifstream file(ORVANEL_TUN_GOLDEN_DIR "/tun_rule.json", std::ios::binary);
    std::stringstream buffer;
    buffer << file.rdbuf();
    return buffer.str();
}

// The rule document with `item` repeated after `at` until it is `size` bytes at most.
std::string Grown(const std::string& at, const std::string& item, std::size_t size) {
    std::string text = RuleDocument();
    std::string items;
    while (text.size() + items.size() + item.size() <= size) items += item;
    text.insert(text.find(at) + at.size(), items);
    return text;
}

void Run(benchmark::State& state, const std::string& document, bool admitted) {
    if (orvanel::tun::ValidateTunDocument(document) != admitted) {
        state.SkipWithError("the check decides otherwise");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(orvanel::tun::ValidateTunDocument(document));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}

void BM_TunApplicationDocument(benchmark::State& state) {
    Run(state, RuleDocument(), true);
}
BENCHMARK(BM_TunApplicationDocument)->Unit(benchmark::kMicrosecond);

// The costliest document admitted: every node value at its bound, each text byte a control
// byte written as six.
void BM_TunLongestApplicationDocument(benchmark::State& state) {
    Run(state, orvanel::xray::writeTunDocument(orvanel::xray::Routing::rule, orvanel::xray::testing::longestTunNode()),
        true);
}
BENCHMARK(BM_TunLongestApplicationDocument)->Unit(benchmark::kMicrosecond);

// The costliest refusal: the longest document with one byte changed before the node's
// values, so that it is read, written again and compared.
void BM_TunLongestDocumentChanged(benchmark::State& state) {
    std::string text =
        orvanel::xray::writeTunDocument(orvanel::xray::Routing::rule, orvanel::xray::testing::longestTunNode());
    text.replace(text.find("warning"), 7, "warninG");
    Run(state, text, false);
}
BENCHMARK(BM_TunLongestDocumentChanged)->Unit(benchmark::kMicrosecond);

// Hostile payloads, each of the given size; all of them stand before the node's values, so
// the reader parses them whole. Up to the document ceiling they are read (a number that long
// is refused by one pass before the reader); past it, refused unread.
void BM_TunHostileString(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    Run(state, Grown("https://1.1.1.1/dns-query", "a", size), false);
}
void BM_TunHostileNumber(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    Run(state, Grown("\"mtu\":1", "0", size), false);
}
void BM_TunHostileList(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    // The most elements per byte: the reader's cost is per element.
    Run(state, Grown(R"("servers":["https://1.1.1.1/dns-query")", ",0", size), false);
}
BENCHMARK(BM_TunHostileString)->Arg(kMaxTunDocumentSize)->Arg(kLargestPayload)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TunHostileNumber)->Arg(kMaxTunDocumentSize)->Arg(kLargestPayload)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TunHostileList)->Arg(kMaxTunDocumentSize)->Arg(kLargestPayload)->Unit(benchmark::kMicrosecond);

// The substring test alone on a payload of the frame's largest size. The service refuses such
// a payload by its length first; the test's own bound stays the frame's.
void BM_TunSubstringCheckOnly(benchmark::State& state) {
    const std::string document = Grown(R"("domain":["geosite:cn")", R"(,"geosite:cn")", kLargestPayload);
    for (auto _ : state) benchmark::DoNotOptimize(orvanel::tun::PassesTunAllowlist(document));
}
BENCHMARK(BM_TunSubstringCheckOnly)->Unit(benchmark::kMillisecond);

// The floor of the substring test: one pass of memchr over the same bytes.
void BM_TunOneMemchrPass(benchmark::State& state) {
    const std::string document = Grown(R"("domain":["geosite:cn")", R"(,"geosite:cn")", kLargestPayload);
    for (auto _ : state) benchmark::DoNotOptimize(std::memchr(document.data(), '\x01', document.size()));
}
BENCHMARK(BM_TunOneMemchrPass)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
