// The markdown preview's model on an 8 MiB document with 2,000 code blocks.
//
//   build/bench/markdown_preview_bench
//
// BM_Open: the first build of every row (what stands between opening and the first frame), code
// highlighted with an empty cache; its peer BM_RichTextParse parses the same text with the chat's
// rich text parser, and BM_Open reports the ratio. BM_Keystroke: one character typed into a
// paragraph in the middle, the preview updated around it as after every key (the rebuild of the
// whole text runs later, in the background); counters give p50, p99 and the longest. BM_Theme:
// the rebuild a theme change makes (new colours: every code block highlighted again); the view
// builds the rows in the background (background_s) and the main thread only applies those that
// changed (main_thread_ms).
// BM_FindWhileTyping: a keystroke with the find bar open (the query searched again).
// BM_KeyInLongList: one character typed into an item in the middle (or among the last items) of
// a document that is one long list, 100,000 items flat (1.3 MB), nested in runs down to 49 deep
// (6.2 MB) or numbered (1.8 MB); p50, p99 and the longest key against one 16.7 ms frame, and
// settle_main_ms, what the whole-text rebuild that follows a pause in typing costs the main thread
// once it is built.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "components/highlighter/language_registry.h"
#include "components/text/format/markdown.h"
#include "components/theme/theme.h"
#include "markdown_preview/code_highlight.h"
#include "markdown_preview/preview.h"
#include "markdown_preview/test_support/string_editor.h"

namespace {

using namespace zephrin::markdown_preview;
using Clock = std::chrono::steady_clock;

const std::string& document() {
    static const std::string text = [] {
        std::string out;
        const size_t blocks = 2000;
        const size_t per_block = (kPreviewLimit - 16 * 1024) / blocks;
        for (size_t n = 0; n < blocks; ++n) {
            size_t start = out.size();
            out += "## Section " + std::to_string(n) + "\n\n";
            out += "```python\ndef f" + std::to_string(n) + "(x):\n    return x * " +
                   std::to_string(n) + "  # note\n```\n\n";
            out += "- item with **bold**\n- [ ] a task\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n";
            while (out.size() - start < per_block)
                out +=
                    "Text with *emphasis*, `code` and a [link](https://example.com) that runs "
                    "on for a while so the paragraph is long.\n";
            out += "\n";
        }
        // Within the 8 MiB a preview is made for, with room for the keystrokes.
        out.resize(std::min(out.size(), kPreviewLimit - 4096));
        return out;
    }();
    return text;
}

std::shared_ptr<const zephrin::components::theme::SyntaxTheme> syntax() {
    static const auto map = [] {
        zephrin::components::register_highlight_languages();
        return zephrin::components::theme::Theme::build_syntax_map();
    }();
    return map;
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void BM_Open(benchmark::State& state) {
    const std::string& text = document();
    double peer = 1e9;
    for (int i = 0; i < 3; ++i) {
        auto t0 = Clock::now();
        auto tree = zephrin::components::text::parse_markdown(text);
        benchmark::DoNotOptimize(tree);
        peer = std::min(peer, seconds(Clock::now() - t0));
    }
    double total = 0;
    size_t n = 0;
    for (auto _ : state) {
        StringEditor editor(text);
        TreeSitterHighlighter highlighter(std::make_shared<HighlightCache>(), syntax());
        MarkdownPreview preview(editor, &highlighter, {});
        auto t0 = Clock::now();
        preview.sync_from_document();
        total += seconds(Clock::now() - t0);
        ++n;
        benchmark::DoNotOptimize(preview.rows().size());
    }
    state.counters["bytes"] = static_cast<double>(text.size());
    state.counters["peer_s"] = peer;
    state.counters["ratio_to_peer"] = total / static_cast<double>(n) / peer;
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond)->Iterations(3);

void keystrokes(benchmark::State& state, bool find) {
    const std::string& text = document();
    StringEditor editor(text);
    auto cache = std::make_shared<HighlightCache>();
    TreeSitterHighlighter highlighter(cache, syntax());
    MarkdownPreview preview(editor, &highlighter, {});
    preview.sync_from_document();
    if (find) {
        preview.open_find();
        preview.search("emphasis");
    }
    size_t at = text.find("Text with", text.size() / 2);
    std::vector<double> times;
    for (auto _ : state) {
        preview.set_selection(at, at);
        auto t0 = Clock::now();
        preview.type_text("a");
        times.push_back(seconds(Clock::now() - t0));
        ++at;
    }
    std::sort(times.begin(), times.end());
    auto pct = [&](double p) {
        return times[std::min(times.size() - 1,
                              static_cast<size_t>(p * static_cast<double>(times.size())))];
    };
    state.counters["p50_ms"] = pct(0.5) * 1e3;
    state.counters["p99_ms"] = pct(0.99) * 1e3;
    state.counters["max_ms"] = times.back() * 1e3;
}

void BM_Keystroke(benchmark::State& state) {
    keystrokes(state, false);
}
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMicrosecond)->Iterations(500);

void BM_FindWhileTyping(benchmark::State& state) {
    keystrokes(state, true);
}
BENCHMARK(BM_FindWhileTyping)->Unit(benchmark::kMicrosecond)->Iterations(200);

// 100,000 items; nested: item i stands i % 50 levels deep, so runs of ever deeper items follow
// one another down from the top level.
const std::string& long_list(bool nested, bool numbered = false) {
    static const std::string flat_text = [] {
        std::string out;
        for (size_t i = 0; i < 100000; ++i)
            out += "- item " + std::to_string(i) + "\n";
        return out;
    }();
    // Numbered 1. to 100000.: a key in the middle sits in an item narrower than the list's
    // widest number.
    static const std::string numbered_text = [] {
        std::string out;
        for (size_t i = 0; i < 100000; ++i)
            out += std::to_string(i + 1) + ". item " + std::to_string(i) + "\n";
        return out;
    }();
    if (numbered)
        return numbered_text;
    static const std::string nested_text = [] {
        std::string out;
        for (size_t i = 0; i < 100000; ++i)
            out += std::string(2 * (i % 50), ' ') + "- item " + std::to_string(i) + "\n";
        return out;
    }();
    return nested ? nested_text : flat_text;
}

void BM_KeyInLongList(benchmark::State& state) {
    const bool nested = state.range(0) == 1;
    const bool numbered = state.range(0) == 2;
    const bool last = state.range(1) != 0;
    const std::string& text = long_list(nested, numbered);
    StringEditor editor(text);
    MarkdownPreview preview(editor, nullptr, {});
    preview.sync_from_document();
    // Into the middle of an item's text, a few levels down in the nested list; or into one of
    // the list's last items.
    size_t at = text.find(last ? " item 99998\n" : " item 50003\n");
    at += 6;
    std::vector<double> times;
    double settle = 0;
    size_t settles = 0;
    for (auto _ : state) {
        preview.set_selection(at, at);
        auto t0 = Clock::now();
        preview.type_text("a");
        times.push_back(seconds(Clock::now() - t0));
        ++at;
        if (times.size() % 50 == 0) {
            // A pause: the rebuild of the whole text, built in the background, is applied.
            state.PauseTiming();
            BuildResult built = markdown_build_rows(preview.text(), 0, {}, nullptr);
            state.ResumeTiming();
            auto t1 = Clock::now();
            std::string copy = preview.text();
            BuildResult rest = preview.apply_settled(std::move(built), preview.synced_version());
            settle += seconds(Clock::now() - t1);
            ++settles;
            state.PauseTiming();
            rest = {};
            copy.clear();
            state.ResumeTiming();
        }
    }
    std::sort(times.begin(), times.end());
    auto pct = [&](double p) {
        return times[std::min(times.size() - 1,
                              static_cast<size_t>(p * static_cast<double>(times.size())))];
    };
    state.counters["bytes"] = static_cast<double>(text.size());
    state.counters["p50_ms"] = pct(0.5) * 1e3;
    state.counters["p99_ms"] = pct(0.99) * 1e3;
    state.counters["max_ms"] = times.back() * 1e3;
    state.counters["frame_ms"] = 1000.0 / 60.0;
    if (settles > 0)
        state.counters["settle_main_ms"] = settle / static_cast<double>(settles) * 1e3;
}
BENCHMARK(BM_KeyInLongList)
    ->ArgNames({"list", "last"})  // list: 0 flat, 1 nested, 2 numbered
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

void BM_Theme(benchmark::State& state) {
    const std::string& text = document();
    StringEditor editor(text);
    auto cache = std::make_shared<HighlightCache>();
    TreeSitterHighlighter highlighter(cache, syntax());
    MarkdownPreview preview(editor, &highlighter, {});
    preview.sync_from_document();
    int generation = 0;
    double background = 0, main_thread = 0;
    for (auto _ : state) {
        // A new palette: the style map's name changes, so every code block misses the cache.
        auto changed = std::make_shared<zephrin::components::theme::SyntaxTheme>(*syntax());
        changed->name += std::to_string(++generation);
        highlighter.set_syntax(changed);
        preview.restyle();
        // The view builds the rows in the background and hands the main thread the result.
        auto t0 = Clock::now();
        TreeSitterHighlighter worker(cache, changed);
        BuildResult built = markdown_build_rows(preview.text(), 0, {}, &worker);
        auto t1 = Clock::now();
        // What is left of the build is freed in the background too.
        BuildResult rest = preview.apply_settled(std::move(built), preview.synced_version());
        auto t2 = Clock::now();
        background += seconds(t1 - t0);
        main_thread += seconds(t2 - t1);
        benchmark::DoNotOptimize(preview.rows().size());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["background_s"] = background / n;
    state.counters["main_thread_ms"] = main_thread / n * 1e3;
}
BENCHMARK(BM_Theme)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
