// The markdown preview on an 8 MiB document with 2,000 code blocks, and on long lists.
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
// (6.2 MB) or numbered (1.8 MB), shown in the preview of a document's window: from the
// platform's text input to the frame drawn (the model's update, the row list, layout and paint);
// p50, p99 and the longest key beside one 16.7 ms frame. settle_ms is the pause after typing,
// the whole-text rebuild included (on the pool in the app, on the test loop here);
// settle_main_ms the main thread's share of it, the build applied to the model. Outside the clock:
// rasterising the frame and its presentation on a display (bench/key-to-screen times a key to
// the screen of a real window). BM_EnterInLongList: Enter in the middle of the numbered list,
// the first presses after opening it, the same way.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/env.h"
#include "components/highlighter/language_registry.h"
#include "components/input/actions.h"
#include "components/text/format/markdown.h"
#include "components/theme/theme.h"
#include "document/document.h"
#include "document/test_support/document_ui.h"
#include "gui/element/view.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "markdown_preview/code_highlight.h"
#include "markdown_preview/install.h"
#include "markdown_preview/preview.h"
#include "markdown_preview/test_support/string_editor.h"
#include "markdown_preview/view.h"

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

// A markdown file open in a document's window with its preview drawn, as the app shows it, on
// the test platform with the built-in fonts.
struct PreviewHost {
    gui::TestAppContext cx;
    zephrin::testing::TempDir dir{"markdown-preview-bench"};
    gui::Entity<zephrin::document::Document> doc;
    std::optional<gui::TestWindow> window;

    explicit PreviewHost(const std::string& text) : doc(open(text)) {}
    gui::Entity<zephrin::document::Document> open(const std::string& text) {
        zephrin::document::testing::install_document_editing(cx.app());
        ::input::input_key_bindings(cx.app());
        install(cx.app());
        const auto file = dir.path() / "list.md";
        zephrin::document::testing::write_file(file, text);
        auto d = cx.new_entity<zephrin::document::Document>(
            [&](gui::Context<zephrin::document::Document>& c) {
                return zephrin::document::new_pane_item_entity(file, dir.path(), c);
            });
        window.emplace(gui::TestWindow::open(cx, gui::root_view(d), {1100, 740}));
        window->window().set_record_element_tree(false);
        cx.read(d).focus(window->window(), cx.app());
        window->run_until_parked();
        return d;
    }
    std::optional<gui::Entity<PreviewView>> view() { return preview_of(cx.read(doc), cx.app()); }
    void put_caret(size_t at) {
        cx.update(*view(), [&](PreviewView& v, gui::Context<PreviewView>& c) {
            v.edit([&](MarkdownPreview& m) { m.set_selection(at, at); }, c);
        });
        window->run_until_parked();
    }
    // A typed character as the platform's input method hands it in, to the frame drawn.
    double type(std::string_view text) {
        auto* handler = window->native().input_handler();
        const auto t0 = Clock::now();
        if (handler)
            handler->replace_text_in_range(std::nullopt, text);
        window->draw();
        return seconds(Clock::now() - t0) * 1e3;
    }
    // A key through the window's key bindings ("enter"), to the frame drawn.
    double press(std::string_view key) {
        const auto t0 = Clock::now();
        window->simulate_keystroke(key);
        window->draw();
        return seconds(Clock::now() - t0) * 1e3;
    }
    // The pause after typing: the whole-text rebuild, which the test loop runs on this thread
    // (on the pool in the app), and its result applied.
    double settle() {
        const auto t0 = Clock::now();
        cx.advance_clock(std::chrono::milliseconds(400));
        window->run_until_parked();
        return seconds(Clock::now() - t0) * 1e3;
    }
};

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void report_frame_budget(benchmark::State& state) {
    state.counters["frame_ms"] = 1000.0 / 60.0;
}

void BM_KeyInLongList(benchmark::State& state) {
    const bool nested = state.range(0) == 1;
    const bool numbered = state.range(0) == 2;
    const bool last = state.range(1) != 0;
    const std::string& text = long_list(nested, numbered);
    PreviewHost host(text);
    if (!host.view()) {
        state.SkipWithError("the preview was not drawn");
        return;
    }
    // Into the middle of an item's text, a few levels down in the nested list; or into one of
    // the list's last items.
    size_t at = text.find(last ? " item 99998\n" : " item 50003\n");
    at += 6;
    host.put_caret(at);
    // The model alone, typed into alike, for the main thread's share of the settle: the
    // whole-text build is made untimed (on the pool in the app) and applied.
    StringEditor twin_editor(text);
    MarkdownPreview twin(twin_editor, nullptr, {});
    twin.sync_from_document();
    std::vector<double> times;
    double settle = 0, settle_main = 0;
    size_t settles = 0;
    for (auto _ : state) {
        times.push_back(host.type("a"));
        twin.set_selection(at, at);
        twin.type_text("a");
        ++at;
        if (times.size() % 50 == 0) {
            settle += host.settle();
            BuildResult built = markdown_build_rows(twin.text(), 0, {}, nullptr);
            auto t0 = Clock::now();
            BuildResult rest = twin.apply_settled(std::move(built), twin.synced_version());
            settle_main += seconds(Clock::now() - t0) * 1e3;
            ++settles;
        }
    }
    state.counters["bytes"] = static_cast<double>(text.size());
    state.counters["p50_ms"] = percentile(times, 0.5);
    state.counters["p99_ms"] = percentile(times, 0.99);
    state.counters["max_ms"] = *std::max_element(times.begin(), times.end());
    report_frame_budget(state);
    if (settles > 0) {
        state.counters["settle_ms"] = settle / static_cast<double>(settles);
        state.counters["settle_main_ms"] = settle_main / static_cast<double>(settles);
    }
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

// Enter pressed at the end of an item in the middle of the numbered list, in a document just
// opened: the first press opens an item, the second ends that empty item, the third makes a
// line after it; then presses at the end of items further down, each after a typed character
// (each opens an item). Each to the frame drawn; medians over fresh documents.
void BM_EnterInLongList(benchmark::State& state) {
    const std::string& text = long_list(false, true);
    std::vector<double> first, second, third, later;
    for (auto _ : state) {
        state.PauseTiming();
        auto host = std::make_unique<PreviewHost>(text);
        if (!host->view()) {
            state.SkipWithError("the preview was not drawn");
            return;
        }
        host->put_caret(text.find(" item 50003\n") + 11);
        state.ResumeTiming();
        first.push_back(host->press("enter"));
        second.push_back(host->press("enter"));
        third.push_back(host->press("enter"));
        for (int i = 0; i < 10; ++i) {
            state.PauseTiming();
            const std::string& now =
                host->cx.read(host->cx.read(host->doc).editor().value()).text_string();
            host->put_caret(now.find(" item " + std::to_string(70003 + 1000 * i) + "\n") + 11);
            state.ResumeTiming();
            later.push_back(host->press("enter"));
            host->type("a");
        }
        state.PauseTiming();
        host.reset();
        state.ResumeTiming();
    }
    state.counters["first_ms"] = percentile(first, 0.5);
    state.counters["second_ms"] = percentile(second, 0.5);
    state.counters["third_ms"] = percentile(third, 0.5);
    state.counters["later_p50_ms"] = percentile(later, 0.5);
    state.counters["later_max_ms"] = *std::max_element(later.begin(), later.end());
    report_frame_budget(state);
}
BENCHMARK(BM_EnterInLongList)->Unit(benchmark::kMillisecond)->Iterations(3);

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
