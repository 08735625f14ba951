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

const std::string kDomainRule = "\"domain\":[\"geosite:cn\"]";

std::string RuleDocument() {
    std::ifstream file(ORVANEL_TUN_GOLDEN_DIR "/tun_rule.json", std::ios::binary);
    std::stringstream buffer;
    buffer << file.rdbuf();
    return buffer.str();
}

// The rule document with its "domain" rule list grown by host names until the text is
// exactly 4,194,304 bytes: the largest document the checks admit.
std::string LargestDocument() {
    std::string text = RuleDocument();
    const std::string entry = ",\"hk1.example.net\"";
    std::string items;
    while (text.size() + items.size() + entry.size() <= orvanel::tun::kMaxTunPayload) items += entry;
    text.insert(text.find(kDomainRule) + kDomainRule.size() - 1, items);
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

// One routing rule of 340,000 members, 3.4 MB: the same permitted member repeated, which
// only the duplicate-name test refuses, after it has seen every name.
void BM_TunDocumentOfManyMembers(benchmark::State& state) {
    std::string text = RuleDocument();
    const std::string member = "\"port\":53";
    std::string members;
    for (int i = 1; i < 340'000; ++i) members += "," + member;
    text.insert(text.find(member) + member.size(), members);
    if (text.size() > orvanel::tun::kMaxTunPayload || orvanel::tun::ValidateTunDocument(text)) {
        state.SkipWithError("the document is not refused");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(orvanel::tun::ValidateTunDocument(text));
}
BENCHMARK(BM_TunDocumentOfManyMembers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
