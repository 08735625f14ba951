// Parsing a large subscription and writing Xray documents, both done while the user waits
// (sign-in, connect). Targets on the development machine: a 10,000-line subscription in
// under 30 ms and within five times the SHA-256 of its bytes, 1,000 documents in under 50 ms.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <array>
#include <string>

#include "core/api_client/vless_subscription_parser.h"
#include "core/app_core/base64.h"
#include "core/config_generator/xray_config_generator.h"

namespace {

using namespace orvanel;

// A fixed instant, so generated documents do not depend on the clock. Nodes are parsed with an
// expiry 12 hours later.
const Instant kNow = *parseIso8601("2026-06-01T12:00:00Z");
const Instant kExpiry = kNow + std::chrono::hours(12);

// Every hundredth line (i = 0, 100, …) is an info line on a separate host, giving 100 such lines
// in 10,000. The others are full node links whose names cycle through six multibyte UTF-8 and
// emoji texts.
std::string subscription(int lines) {
    constexpr std::array<std::string_view, 6> kNames = {"香港 ",          "日本 东京 ", "🇸🇬 Singapore ",
                                                        "United States ", "台湾 ",      "Germany | 100% "};
    std::string body;
    for (int i = 0; i < lines; ++i) {
        if (i % 100 == 0) {
            body +=
                "vless://"
                "b831381d-6324-4d53-ad4f-8cda48b30811@info.example.net:443?security=reality&sni=a&pbk=b#"
                "剩余流量：" +
                std::to_string(i) + " GB\n";
            continue;
        }
        body += "vless://b831381d-6324-4d53-ad4f-8cda48b30811@node" + std::to_string(i) +
                ".example.net:443?encryption=none&flow=xtls-rprx-vision&security=reality&sni=www.example.com"
                "&fp=chrome&pbk=jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0&sid=0123abcd&type=tcp#" +
                std::string(kNames[i % kNames.size()]) + std::to_string(i) + " 🚀\n";
    }
    return body;
}

// The body is built once, outside the timed loop. The Base64 case times decoding along with
// parsing, and it counts the encoded bytes, about 4/3 of the plain size.
void parseSubscription(benchmark::State& state, bool base64) {
    std::string body = subscription(10'000);
    if (base64) body = encodeBase64(body, Base64Alphabet::standard);
    const VlessSubscriptionParser parser;
    for (auto _ : state) {
        auto parsed = parser.parse(body, kExpiry);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

// The floor the parse is read against: one SHA-256 pass over the same plain body.
void BM_Sha256Of10000LineBody(benchmark::State& state) {
    const std::string body = subscription(10'000);
    // Sized for the largest digest OpenSSL supports. `EVP_Digest` writes the actual length to
    // `length`.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    for (auto _ : state) {
        unsigned int length = 0;
        if (EVP_Digest(body.data(), body.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
            state.SkipWithError("SHA-256 failed");
            break;
        }
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void BM_Parse10000LinesPlain(benchmark::State& state) {
    parseSubscription(state, false);
}
void BM_Parse10000LinesBase64(benchmark::State& state) {
    parseSubscription(state, true);
}

// One iteration writes 1,000 documents, cycling through the five kinds.
void BM_Generate1000Documents(benchmark::State& state) {
    // Parsed once, outside the timed loop; each iteration reuses these leases by cycling through
    // them.
    const auto nodes = VlessSubscriptionParser().parse(subscription(1'000), kExpiry).nodes();
    const XrayConfigGenerator generator;
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (int i = 0; i < 1'000; ++i) {
            const auto& lease = nodes[static_cast<std::size_t>(i) % nodes.size()];
            std::string text;
            // Five kinds: i % 5 of 0 and 1 give system-proxy rule and global, 2 and 3 give TUN
            // rule and global, and 4 gives a probe. Each kind runs 200 times per iteration; for
            // example, i = 7 gives 2, a TUN rule document.
            switch (i % 5) {
                case 0:
                    text = generator.generateSystemProxyConfig(RoutingMode::rule, lease, kNow);
                    break;
                case 1:
                    text = generator.generateSystemProxyConfig(RoutingMode::global, lease, kNow);
                    break;
                case 2:
                case 3:
                    text = generator.generateTunConfig(i % 5 == 2 ? RoutingMode::rule : RoutingMode::global,
                                                       lease, kNow);
                    break;
                default:
                    text = generator.generateProbeConfig(40'000, lease, kNow);
                    break;
            }
            bytes += text.size();
        }
        // Summing the sizes keeps each generated text in use, so the writes cannot be optimized
        // away.
        benchmark::DoNotOptimize(bytes);
    }
}

BENCHMARK(BM_Sha256Of10000LineBody)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse10000LinesPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse10000LinesBase64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Generate1000Documents)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
