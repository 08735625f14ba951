// The check the service runs on a start payload. It holds its state mutex meanwhile, so this
// is how long one start keeps every other client and the monitors waiting before the core is
// even launched: the application's documents, and beside them the costliest refusals found
// by searching the payloads each step of the check reads (the shapes that reach furthest into
// it, the bytes its searches and its reader like least, values past their bounds, failing
// tokens, numbers and lists), each no longer than the longest document the application
// writes, and a few of the frame's largest size.
//
// Every row runs twice: in the process as it starts, then ("/live_heap") once the process
// holds about 1 MB of heap allocated after its first requests, as a service that has run a
// while does; an allocator that gives freed pages back to the system makes a check that
// allocates and frees much pay for faulting them in again on the next request. For the
// figures, take the fastest of nine:
//   bench_tun_allowlist --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/config_generator/node_values.h"
#include "core/config_generator/testing/longest_tun_node.h"
#include "core/config_generator/xray_documents.h"
#include "host/tun/tun_allowlist.h"
#include "host/tun/tun_frames.h"

namespace {

using orvanel::xray::kMaxTunDocumentSize;
using orvanel::xray::NodeSettings;
constexpr std::size_t kLargestPayload = orvanel::tun::kMaxTunPayload;
constexpr std::string_view kDoh = "https://1.1.1.1/dns-query";

std::string RuleDocument() {
    std::ifstream file(ORVANEL_TUN_GOLDEN_DIR "/tun_rule.json", std::ios::binary);
    std::stringstream buffer;
    buffer << file.rdbuf();
    return buffer.str();
}

std::string Written(const NodeSettings& node) {
    return orvanel::xray::writeTunDocument(orvanel::xray::Routing::rule, node);
}

// The rule document with `item` inserted after `at` as often as it fits in `size` bytes, then
// `last`.
std::string Grown(std::string_view at, const std::string& item, std::size_t size, const std::string& last = "") {
    std::string text = RuleDocument();
    std::string items;
    while (text.size() + items.size() + item.size() + last.size() <= size) items += item;
    text.insert(text.find(at) + at.size(), items + last);
    return text;
}

// The longest node with each of its five texts made of `filler`, as many as the bound allows.
NodeSettings LongestNodeOf(const std::string& filler) {
    NodeSettings node = orvanel::xray::testing::longestTunNode();
    std::string text;
    while (text.size() + filler.size() <= orvanel::xray::kMaxNodeText) text += filler;
    for (auto* field : {&node.uuid, &node.flow, &node.serverName, &node.publicKey, &node.shortId}) *field = text;
    return node;
}

// `text` with its first `marker` replaced by `bytes`.
std::string Replaced(std::string text, std::string_view marker, std::string_view bytes) {
    return text.replace(text.find(marker), marker.size(), bytes);
}

struct Payload {
    const char* name;
    std::function<std::string()> make;
    bool admitted = false;
};

const std::vector<Payload>& Payloads() {
    static const std::vector<Payload> payloads = {
        {"usual_document", [] { return RuleDocument(); }, true},
        // Every node value at its bound, each text byte a control byte written as six: the
        // longest document the application writes, and its costliest to write.
        {"longest_document", [] { return Written(orvanel::xray::testing::longestTunNode()); }, true},

        // Read to its end, searched, and refused by the node rules for its last byte, which
        // is no UTF-8; before they required UTF-8, the writer wrote the whole document up to
        // that byte, as costly as an admission.
        {"longest_document_last_byte_no_utf8",
         [] {
             NodeSettings node = orvanel::xray::testing::longestTunNode();
             node.shortId.back() = 'Z';
             return Replaced(Written(node), "Z\"}", "\xC3\"}");
         }},
        // Read to its end by the layout, which the ending does not match.
        {"longest_document_last_byte_changed",
         [] {
             std::string text = Written(orvanel::xray::testing::longestTunNode());
             text.back() = ']';
             return text;
         }},
        // Read to its end, then refused by the substring test, whose search these bytes slow
        // most, or by the node rules after it.
        {"longest_q_texts_forbidden_name_last",
         [] {
             NodeSettings node = LongestNodeOf("q");
             node.shortId.replace(node.shortId.size() - 4, 4, "\"api");
             return Written(node);
         }},
        {"longest_document_address_outside_the_rules",
         [] {
             NodeSettings node = orvanel::xray::testing::longestTunNode();
             node.address.front() = '*';
             return Written(node);
         }},
        // Failing tokens in no node's place: a string of 30 KB ending in a byte a JSON reader
        // refuses, a number, a list of numbers.
        {"string_ending_no_utf8_at_ceiling",
         [] { return Grown(kDoh, "a", kMaxTunDocumentSize, "\xFF"); }},
        {"string_ending_control_byte_at_ceiling",
         [] { return Grown(kDoh, "a", kMaxTunDocumentSize, "\x01"); }},
        {"number_at_ceiling", [] { return Grown("\"mtu\":1", "0", kMaxTunDocumentSize); }},
        {"list_at_ceiling",
         [] { return Grown("\"servers\":[\"" + std::string(kDoh) + "\"", ",0", kMaxTunDocumentSize); }},
        // Values read until they pass their bounds.
        {"port_digits_at_ceiling", [] { return Grown("\"port\":4", "4", kMaxTunDocumentSize); }},
        {"escapes_past_the_bound_at_ceiling",
         [] { return Grown("\"serverName\":\"", "\\u0001", kMaxTunDocumentSize); }},
        // Past the ceiling: refused by their length alone.
        {"longest_document_and_one_byte", [] { return Written(orvanel::xray::testing::longestTunNode()) + " "; }},
        {"string_4MiB", [] { return Grown(kDoh, "a", kLargestPayload); }},
        {"number_4MiB", [] { return Grown("\"mtu\":1", "0", kLargestPayload); }},
        {"list_4MiB", [] { return Grown("\"servers\":[\"" + std::string(kDoh) + "\"", ",0", kLargestPayload); }},
    };
    return payloads;
}

// About 1 MB of live heap in blocks of 16 bytes to 4 KiB, allocated after the check's first
// requests and held until the process ends.
void HoldLiveHeap() {
    static const auto held = [] {
        for (const Payload& payload : Payloads()) benchmark::DoNotOptimize(orvanel::tun::ValidateTunDocument(payload.make()));
        std::vector<std::unique_ptr<char[]>> blocks;
        std::mt19937 random(2026);
        for (std::size_t total = 0; total < (1u << 20);) {
            const std::size_t size = std::size_t{16} << (random() % 9);
            blocks.push_back(std::make_unique<char[]>(size));
            std::memset(blocks.back().get(), 1, size);
            total += size;
        }
        return blocks;
    }();
    benchmark::DoNotOptimize(held.data());
}

void Run(benchmark::State& state, const Payload& payload, bool liveHeap) {
    const std::string document = payload.make();
    if (liveHeap) HoldLiveHeap();
    if (orvanel::tun::ValidateTunDocument(document) != payload.admitted) {
        state.SkipWithError("the check decides otherwise");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(orvanel::tun::ValidateTunDocument(document));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
    state.SetLabel(std::to_string(document.size()) + " bytes");
}

double Fastest(const std::vector<double>& runs) {
    return *std::min_element(runs.begin(), runs.end());
}

// The substring test alone on the frame's largest payload: its own bound is the frame's, though
// the service refuses a payload of that size by its length first.
void BM_TunSubstringCheckOnly(benchmark::State& state) {
    const std::string document = Grown(R"("domain":["geosite:cn")", R"(,"geosite:cn")", kLargestPayload);
    for (auto _ : state) benchmark::DoNotOptimize(orvanel::tun::PassesTunAllowlist(document));
}

// The floor of the substring test: one pass of memchr over the same bytes.
void BM_TunOneMemchrPass(benchmark::State& state) {
    const std::string document = Grown(R"("domain":["geosite:cn")", R"(,"geosite:cn")", kLargestPayload);
    for (auto _ : state) benchmark::DoNotOptimize(std::memchr(document.data(), '\x01', document.size()));
}

}  // namespace

int main(int argc, char** argv) {
    // Registered in this order and run in it: every row without the live heap first.
    for (const bool liveHeap : {false, true}) {
        for (const Payload& payload : Payloads()) {
            const std::string name = std::string("BM_TunCheck/") + payload.name + (liveHeap ? "/live_heap" : "");
            benchmark::RegisterBenchmark(name.c_str(), [&payload, liveHeap](benchmark::State& state) {
                Run(state, payload, liveHeap);
            })->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Fastest);
        }
    }
    benchmark::RegisterBenchmark("BM_TunSubstringCheckOnly/4MiB", BM_TunSubstringCheckOnly)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_TunOneMemchrPass/4MiB", BM_TunOneMemchrPass)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
