// The checks the service runs on a start payload. It holds its state mutex meanwhile, so this
// is how long one start keeps every other client and the monitors waiting before the core is
// even launched: the application's own document, and hostile payloads of the largest size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "host/tun/tun_allowlist.h"
#include "host/tun/tun_frames.h"

namespace {

std::string RuleDocument() {
    std::ifstream file(ORVANEL_TUN_GOLDEN_DIR "/tun_rule.json", std::ios::binary);
    std::stringstream buffer;
    buffer << file.rdbuf();
    return buffer.str();
}

// The rule document with `item` repeated after `at` until it is as large as a payload may be.
std::string Grown(const std::string& at, const std::string& item) {
    std::string text = RuleDocument();
    std::string items;
    while (text.size() + items.size() + item.size() <= orvanel::tun::kMaxTunPayload) items += item;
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

// "geosite:cn" 322,000 times in the domain rule, after the node's values.
void BM_TunHostileRuleList(benchmark::State& state) {
    Run(state, Grown(R"("domain":["geosite:cn")", R"(,"geosite:cn")"), false);
}
BENCHMARK(BM_TunHostileRuleList)->Unit(benchmark::kMillisecond);

// A DoH server list before the node's values: the reader parses all of it.
void BM_TunHostileListBeforeTheNode(benchmark::State& state) {
    Run(state, Grown(R"("servers":["https://1.1.1.1/dns-query")", R"(,"https://1.1.1.1/dns-query")"), false);
}
BENCHMARK(BM_TunHostileListBeforeTheNode)->Unit(benchmark::kMillisecond);

// One member repeated 340,000 times before the node's values.
void BM_TunHostileRepeatedMember(benchmark::State& state) {
    Run(state, Grown(R"("queryStrategy":"UseIPv4")", R"(,"queryStrategy":"UseIPv4")"), false);
}
BENCHMARK(BM_TunHostileRepeatedMember)->Unit(benchmark::kMillisecond);

void BM_TunSubstringCheckOnly(benchmark::State& state) {
    const std::string document = Grown(R"("domain":["geosite:cn")", R"(,"geosite:cn")");
    for (auto _ : state) benchmark::DoNotOptimize(orvanel::tun::PassesTunAllowlist(document));
}
BENCHMARK(BM_TunSubstringCheckOnly)->Unit(benchmark::kMillisecond);

// The floor of the substring test: one pass of memchr over the same bytes.
void BM_TunOneMemchrPass(benchmark::State& state) {
    const std::string document = Grown(R"("domain":["geosite:cn")", R"(,"geosite:cn")");
    for (auto _ : state) benchmark::DoNotOptimize(std::memchr(document.data(), '\x01', document.size()));
}
BENCHMARK(BM_TunOneMemchrPass)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
