// The rich text view's parsing while a long message streams in, and its main-thread share.
//
//   build/bench/richtext_bench
//
// BM_FullParse: one parse of the whole 1 MB message. BM_Stream100: the message arriving in
// 100-byte chunks, one parse per chunk (the worst case: every chunk comes after the 16 ms parse
// interval); counters give the total parse time, its ratio to one full parse of the final text
// (the quickest of three, parsed in the same run), the longest single parse (background thread)
// and the longest main-thread step (updating the reveal spans; `_cpu` counts the thread's own
// processor time, without the time a loaded machine gives to other processes). Parse work is
// counted in the thread's processor time.
// BM_StreamPaced: the same chunks arriving one per millisecond (100 KB/s, faster than any agent
// writes) through the view's parse task, which parses at most once per 16 ms and takes every
// chunk that arrived meanwhile; the clock is simulated, parse durations are measured.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "components/text/parse.h"
#include "components/text/reveal.h"

namespace {

using namespace zephrin::components::text;
using Clock = std::chrono::steady_clock;

std::string make_message(size_t bytes) {
    std::string out;
    int n = 0;
    while (out.size() < bytes) {
        ++n;
        out += "## Section " + std::to_string(n) + "\n\n";
        out +=
            "Some *streamed* text with `code`, a [link](https://example.com/" + std::to_string(n) +
            ") and **bold** words that run on for a while so the paragraph wraps a few times.\n\n";
        out += "- first item\n- second item with more words\n  1. nested one\n  2. nested two\n\n";
        if (n % 4 == 0)
            out += "| name | value |\n|:-----|------:|\n| a | 1 |\n| b | 2 |\n\n";
        if (n % 3 == 0)
            out += "```cpp\nint main() {\n    return " + std::to_string(n) + ";\n}\n```\n\n";
        out += "> a quote to close the section\n\n";
    }
    out.resize(bytes);
    return out;
}

// This thread's processor time in milliseconds.
double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

const std::string& message() {
    static const std::string m = make_message(1 << 20);
    return m;
}

void BM_FullParse(benchmark::State& state) {
    for (auto _ : state) {
        ParseCache cache;
        auto result = parse_content(cache, TextSource::markdown(message()), {}, {});
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * message().size()));
}
BENCHMARK(BM_FullParse)->Unit(benchmark::kMillisecond);

// The parser's tree alone, with its corrections: the part of a full parse before conversion.
void BM_MarkdownTree(benchmark::State& state) {
    for (auto _ : state) {
        auto tree = parse_markdown(message());
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * message().size()));
}
BENCHMARK(BM_MarkdownTree)->Unit(benchmark::kMillisecond);

// One chat reply of about 10 KB parsed whole, as a text view does when it is first shown.
void BM_ParseReply(benchmark::State& state) {
    const std::string reply = message().substr(0, 10 * 1024);
    for (auto _ : state) {
        ParseCache cache;
        auto result = parse_content(cache, TextSource::markdown(reply), {}, {});
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_ParseReply)->Unit(benchmark::kMicrosecond);

// The processor time of one full parse of the message, the quickest of three.
double full_parse_cpu_ms() {
    double best = 0;
    for (int i = 0; i < 3; ++i) {
        ParseCache cache;
        double c0 = thread_cpu_ms();
        auto result = parse_content(cache, TextSource::markdown(message()), {}, {});
        double spent = thread_cpu_ms() - c0;
        best = i == 0 ? spent : std::min(best, spent);
    }
    return best;
}

void BM_Stream100(benchmark::State& state) {
    const std::string& text = message();
    for (auto _ : state) {
        ParseCache cache;
        TextSource source = TextSource::markdown("");
        RevealState reveal("", false, Clock::now());
        double total = 0, longest_parse = 0, longest_main = 0, longest_main_cpu = 0;
        for (size_t i = 0; i < text.size(); i += 100) {
            source.push_str(std::string_view(text).substr(i, 100));
            double c0 = thread_cpu_ms();
            auto result = parse_content(cache, source, {}, {});
            double c1 = thread_cpu_ms();
            const auto& doc = std::get<0>(result);
            auto t1 = Clock::now();
            reveal.update(doc->plain_text, std::chrono::milliseconds(180), Clock::now());
            auto t2 = Clock::now();
            double c2 = thread_cpu_ms();
            total += c1 - c0;
            longest_parse = std::max(longest_parse, c1 - c0);
            longest_main =
                std::max(longest_main, std::chrono::duration<double, std::milli>(t2 - t1).count());
            longest_main_cpu = std::max(longest_main_cpu, c2 - c1);
        }
        state.PauseTiming();
        double full = full_parse_cpu_ms();
        state.ResumeTiming();
        state.counters["total_parse_ms"] = total;
        state.counters["full_parse_ms"] = full;
        state.counters["ratio_to_full"] = total / full;
        state.counters["longest_parse_ms"] = longest_parse;
        state.counters["longest_main_ms"] = longest_main;
        state.counters["longest_main_cpu_ms"] = longest_main_cpu;
    }
}
BENCHMARK(BM_Stream100)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StreamPaced(benchmark::State& state) {
    const std::string& text = message();
    const size_t chunks = (text.size() + 99) / 100;
    for (auto _ : state) {
        ParseCache cache;
        TextSource source = TextSource::markdown("");
        RevealState reveal("", false, Clock::now());
        double total = 0, longest_parse = 0, longest_main = 0, now_ms = 0;
        size_t next = 0, parses = 0;
        while (next < chunks) {
            // Chunks up to the current time are in; the first one arms the 16 ms timer.
            now_ms = std::max(now_ms, static_cast<double>(next));
            double fire = now_ms + 16;
            while (next < chunks && static_cast<double>(next) <= fire) {
                source.push_str(std::string_view(text).substr(next * 100, 100));
                ++next;
            }
            auto t0 = Clock::now();
            auto result = parse_content(cache, source, {}, {});
            auto t1 = Clock::now();
            reveal.update(std::get<0>(result)->plain_text, std::chrono::milliseconds(180),
                          Clock::now());
            auto t2 = Clock::now();
            double parse_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
            total += parse_ms;
            ++parses;
            longest_parse = std::max(longest_parse, parse_ms);
            longest_main =
                std::max(longest_main, std::chrono::duration<double, std::milli>(t2 - t1).count());
            now_ms = fire + parse_ms;
        }
        state.counters["parses"] = static_cast<double>(parses);
        state.counters["total_parse_ms"] = total;
        state.counters["longest_parse_ms"] = longest_parse;
        state.counters["longest_main_ms"] = longest_main;
    }
}
BENCHMARK(BM_StreamPaced)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
