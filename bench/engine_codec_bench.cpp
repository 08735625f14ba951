/*
 * Benchmarks the engine codec's encode and decode on two built values of about 1 MiB each. One is
 * dominated by large byte arrays; the other is made only of many small maps. Each value is built
 * before its timed loop. The loops then encode, decode, or do both, and report throughput as
 * iterations times the encoded size. DoNotOptimize keeps each loop's result from being discarded.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "engine/core/codec.h"

namespace orvanel::engine {
namespace {

// About 1 MiB: 100 node records (nested maps with text, integers, a list of tags, a list of
// doubles and a 9 KiB byte array), plus a list of small byte arrays.
Value makeMessage() {
    ValueList nodes;
    for (int i = 0; i < 100; ++i) {
        ValueList tags;
        // Eight tag strings and sixteen weights per node, running 0, 0.25, up to 3.75.
        for (int t = 0; t < 8; ++t) tags.emplace_back("tag-" + std::to_string(t));
        ValueList weights;
        for (int w = 0; w < 16; ++w) weights.emplace_back(w * 0.25);
        nodes.emplace_back(ValueMap{
            {"id", Value("subscription-node-" + std::to_string(i))},
            {"name", Value("香港 " + std::to_string(i))},
            {"port", Value(std::int32_t{443})},
            {"expiresAt", Value(std::int64_t{1790000000000} + i)},
            {"reality", Value(ValueMap{{"serverName", Value("www.example.com")},
                                       {"shortId", Value("6ba85179e30d4fc2")}})},
            {"tags", Value(std::move(tags))},
            {"weights", Value(std::move(weights))},
            {"blob", Value(Bytes(9 * 1024, static_cast<std::uint8_t>(i)))},
        });
    }
    ValueList chunks;
    // 256 arrays of 256 bytes, each filled with its own index, adding 64 KiB.
    for (int c = 0; c < 256; ++c) chunks.emplace_back(Bytes(256, static_cast<std::uint8_t>(c)));
    return Value(ValueMap{{"nodes", Value(std::move(nodes))}, {"chunks", Value(std::move(chunks))}});
}

// The costly case for comparison: about 1 MiB of small items only (no large byte arrays).
Value makeSmallItemsMessage() {
    ValueList records;
    // 12000 maps of five fields each; the 16-byte keys alone come to 192,000 bytes.
    for (int i = 0; i < 12000; ++i) {
        records.emplace_back(ValueMap{
            {"id", Value(std::int32_t{i})},
            {"name", Value("node-" + std::to_string(i))},
            {"ok", Value(i % 2 == 0)},
            {"rtt", Value(i * 0.5)},
            {"key", Value(Bytes(16, static_cast<std::uint8_t>(i)))},
        });
    }
    return Value(std::move(records));
}

void encodeDecode(benchmark::State& state, const Value& message) {
    // The size is measured once outside the loop, so each iteration counts one full message. For
    // example, 500 iterations of a 1,000,000-byte encoding report 500,000,000 bytes.
    const std::size_t size = encode(message).size();
    for (auto _ : state) {
        Bytes wire = encode(message);
        auto decoded = decode(wire);
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["message_bytes"] = static_cast<double>(size);
}

void BM_EncodeDecode(benchmark::State& state) {
    encodeDecode(state, makeMessage());
}
BENCHMARK(BM_EncodeDecode);

void BM_EncodeDecodeSmallItems(benchmark::State& state) {
    encodeDecode(state, makeSmallItemsMessage());
}
BENCHMARK(BM_EncodeDecodeSmallItems);

void BM_Encode(benchmark::State& state) {
    const Value message = makeMessage();
    // Holds the last encoding's length, which feeds the throughput figure after the loop.
    std::size_t size = 0;
    for (auto _ : state) {
        Bytes wire = encode(message);
        size = wire.size();
        benchmark::DoNotOptimize(wire);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_Encode);

void BM_Decode(benchmark::State& state) {
    // Encoded once before the loop, so only decode is timed.
    const Bytes wire = encode(makeMessage());
    for (auto _ : state) {
        auto decoded = decode(wire);
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire.size()));
}
BENCHMARK(BM_Decode);

}  // namespace
}  // namespace orvanel::engine

// Supplies main, which runs the registered benchmarks.
BENCHMARK_MAIN();
