/*
 * Times extractNoticeLinks and htmlToPlainText on generated HTML of 1 and 2 MiB. Each input is
 * built by repeating one fragment. The links and plainText templates take the input builder as a
 * template argument and build the input once, outside the timed loop. They report bytes processed
 * and a time-per-MiB counter, so the pathological unclosed-anchor inputs can be read against an
 * ordinary notice of the same size.
 */
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "core/api_client/notice_html.h"

namespace orvanel {
namespace {

// Input sizes are given in MiB through state.range(0), so Arg(2) means 2 * kMiB bytes.
constexpr std::size_t kMiB = 1024 * 1024;

// Appends whole copies of the piece until the size is reached, so the result can pass `size` by up
// to piece.size() - 1 characters; the reserve covers that. Example: an 11-character piece with
// size 20 gives three copies, 33 characters.
std::string repeatedTo(const std::string& piece, std::size_t size) {
    std::string out;
    out.reserve(size + piece.size());
    while (out.size() < size) out += piece;
    return out;
}

// An unclosed anchor repeated: the input that made the backtracking pattern hang.
std::string unclosedAnchors(std::size_t size) {
    return repeatedTo("<a href='x'", size);
}

// The same with one ">" at the end, so that no quick "never matches" test can help.
std::string unclosedAnchorsThenBracket(std::size_t size) {
    return unclosedAnchors(size) + ">";
}

// An ordinary notice: paragraphs, anchors and bare addresses.
std::string ordinaryNotice(std::size_t size) {
    return repeatedTo(
        "<p>Maintenance on <b>line 3</b> tonight. Details: <a "
        "href=\"https://status.example/n/42?x=1&amp;y=2\">"
        "status page</a> or https://help.example/faq/42.</p>\n",
        size);
}

template <std::string (*Make)(std::size_t)>
void links(benchmark::State& state) {
    // The input is built before the loop, so only the extraction is timed.
    const std::string html = Make(std::size_t(state.range(0)) * kMiB);
    for (auto _ : state) benchmark::DoNotOptimize(extractNoticeLinks(html));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(html.size()));
    // The counter value is the MiB handled per iteration. kIsIterationInvariantRate multiplies it
    // by the iterations and divides by the time, giving MiB per second, and kInvert turns that
    // into seconds per MiB.
    state.counters["time_per_MiB"] =
        benchmark::Counter(double(html.size()) / double(kMiB),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <std::string (*Make)(std::size_t)>
void plainText(benchmark::State& state) {
    const std::string html = Make(std::size_t(state.range(0)) * kMiB);
    for (auto _ : state) benchmark::DoNotOptimize(htmlToPlainText(html));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(html.size()));
    state.counters["time_per_MiB"] =
        benchmark::Counter(double(html.size()) / double(kMiB),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Every case runs at 1 and 2 MiB, so doubling the input shows whether the time grows linearly.
BENCHMARK(links<unclosedAnchors>)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(links<unclosedAnchorsThenBracket>)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(links<ordinaryNotice>)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(plainText<ordinaryNotice>)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvanel

BENCHMARK_MAIN();
