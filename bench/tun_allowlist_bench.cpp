// Both checks the service runs on a start payload, on a 4 MiB document: the service holds
// its state mutex meanwhile, so this is how long one large start keeps every other client
// and the monitors waiting before the core is even launched.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "host/tun/tun_allowlist.h"
#include "host/tun/tun_frames.h"

namespace {

const std::string kDnsAnchor = "\"queryStrategy\":\"UseIPv4\"";

std::string RuleDocument() {
    std::ifstream file(ORVANEL_TUN_GOLDEN_DIR "/tun_rule.json", std::ios::binary);
    std::stringstream buffer;
    buffer << file.rdbuf();
    return buffer.str();
}

// The rule document with its "dns" object grown by a long list of rule-like strings until
// the text is exactly 4,194,304 bytes.
std::string LargestDocument() {
    std::string text = RuleDocument();
    const std::string& anchor = kDnsAnchor;
    std::string filler = ",\"hosts\":{\"domains\":[";
    const std::size_t room = orvanel::tun::kMaxTunPayload - text.size() - filler.size() - 2;
    std::string items;
    while (items.size() + 24 < room) items += "\"domain:example.com\",";
    items.pop_back();
    filler += items + "]}";
    text.insert(text.find(anchor) + anchor.size(), filler);
    text.append(orvanel::tun::kMaxTunPayload - text.size(), ' ');
    return text;
}

void BM_TunDocumentChecks(benchmark::State& state) {
    const std::string document = LargestDocument();
    if (document.size() != orvanel::tun::kMaxTunPayload || !orvanel::tun::ValidateTunDocument(document)) {
        state.SkipWithError("the document does not pass");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(orvanel::tun::ValidateTunDocument(document));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}
BENCHMARK(BM_TunDocumentChecks)->Unit(benchmark::kMillisecond);

void BM_TunSubstringCheckOnly(benchmark::State& state) {
    const std::string document = LargestDocument();
    for (auto _ : state) benchmark::DoNotOptimize(orvanel::tun::PassesTunAllowlist(document));
}
BENCHMARK(BM_TunSubstringCheckOnly)->Unit(benchmark::kMillisecond);

// The floor of the substring test: one pass of memchr over the same bytes.
void BM_TunOneMemchrPass(benchmark::State& state) {
    const std::string document = LargestDocument();
    for (auto _ : state) benchmark::DoNotOptimize(std::memchr(document.data(), '\x01', document.size()));
}
BENCHMARK(BM_TunOneMemchrPass)->Unit(benchmark::kMillisecond);

// One object of 340,000 members in the "dns" object, 3.97 MB: the worst case of the
// duplicate-name test.
void BM_TunDocumentOfManyMembers(benchmark::State& state) {
    std::string text = RuleDocument();
    std::string members = ",\"many\":{";
    for (int i = 0; i < 340'000; ++i) members += "\"m" + std::to_string(i) + "\":0,";
    members.back() = '}';
    text.insert(text.find(kDnsAnchor) + kDnsAnchor.size(), members);
    if (text.size() > orvanel::tun::kMaxTunPayload || !orvanel::tun::ValidateTunDocument(text)) {
        state.SkipWithError("the document does not pass");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(orvanel::tun::ValidateTunDocument(text));
}
BENCHMARK(BM_TunDocumentOfManyMembers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
