// The rich text view in a long conversation: one text view per message in a scrolling list, the
// way the chat transcript shows replies.
//
//   build/bench/richtext_view_bench
//
// BM_ScrollPage/<messages>/<cached>/<pages>: one frame after the list moved down by one page (the
// viewport's height), wrapping to the top at the end, or after <pages> pages when that is not 0
// (scrolling over text already seen); messages are about 10 KB of markdown
// (paragraphs, lists, a table, code), so 200 messages hold about 2 MB. `cached` 1 draws the
// views as the transcript does (blocks measured once per width, drawn only in view); 0 lays
// every shown message out whole each frame, the peer to compare with. Messages about to come
// into view are parsed in the background; that work, and handing its results to the views, runs
// between frames (untimed), as it runs on other threads and in the time the display leaves
// between frames. "p50_ms" is the median frame, "p90_ms" and "p99_ms" the 90th and 99th
// percentiles, "max_ms" the slowest.
//
// BM_StreamFrame/<cached>: one frame while the last of 200 messages grows by 16 chunks of
// text, with the list following its end.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "components/test_support/widget_test.h"
#include "components/text/text_view.h"
#include "gui/element/div.h"
#include "gui/element/list.h"
#include "gui/test/test_window.h"
#include "gui/window/window.h"

namespace {

using namespace zephrin::components::text;
using namespace std::chrono_literals;

std::string make_message(size_t bytes, size_t seed) {
    std::string out;
    size_t n = seed * 100;
    while (out.size() < bytes) {
        ++n;
        out += "## Section " + std::to_string(n) + "\n\n";
        out +=
            "Some *streamed* text with `code`, a [link](https://example.com/" + std::to_string(n) +
            ") and **bold** words that run on for a while so the paragraph wraps a few times in a "
            "window of ordinary width.\n\n";
        out += "- first item\n- second item with more words\n  1. nested one\n  2. nested two\n\n";
        if (n % 4 == 0)
            out += "| name | value |\n|:-----|------:|\n| a | 1 |\n| b | 2 |\n\n";
        if (n % 3 == 0)
            out += "```cpp\nint main() {\n    return " + std::to_string(n) + ";\n}\n```\n\n";
        out += "> a quote to close the section\n\n";
    }
    return out;
}

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

struct Conversation {
    Conversation(size_t messages, bool cached) : cached(cached), list(messages) {
        zephrin::components::testing::install_widget_environment(cx.app());
        // Messages repeat a handful of texts: memory stays small, parsing and layout do not get
        // cheaper (every view parses and lays out its own copy).
        for (size_t i = 0; i < 8; ++i)
            texts.push_back(make_message(10 * 1024, i));
        sources.resize(messages);
        states.resize(messages);
        window.emplace(gui::TestWindow::open(
            cx,
            [this](gui::Window&, gui::App&) -> gui::AnyElement {
                return gui::div().size_full().flex_col().child(
                    gui::list(list, [this](size_t i, gui::Window& w, gui::App& a) {
                        return row(i, w, a);
                    }).size_full());
            },
            {900, 700}));
        window->window().set_record_element_tree(false);
    }

    gui::AnyElement row(size_t i, gui::Window& w, gui::App& a) {
        if (!states[i])
            states[i] = a.new_entity<TextViewState>(TextViewState());
        if (!sources[i])
            sources[i] = TextSource::markdown(texts[i % texts.size()]);
        RenderContext context;
        context.grouped = cached;
        return gui::div()
            .id(gui::ElementId("message", static_cast<uint64_t>(i)))
            .w_full()
            .p_x(gui::px(24))
            .pb(gui::px(12))
            .text_color(gui::rgb(0xDCDCDC))
            .child(text_view(*states[i], *sources[i], context, w, a));
    }

    gui::TestAppContext cx;
    bool cached;
    gui::ListState list;
    std::vector<std::string> texts;
    std::vector<std::optional<TextSource>> sources;
    std::vector<std::optional<gui::Entity<TextViewState>>> states;
    std::optional<gui::TestWindow> window;
};

void BM_ScrollPage(benchmark::State& state) {
    Conversation c(size_t(state.range(0)), state.range(1) != 0);
    const int64_t pages = state.range(2);
    std::vector<double> frames;
    int64_t page = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        gui::Pixels before = c.list.scroll_offset();
        c.list.scroll_by(700);
        if (c.list.scroll_offset() <= before || (pages && ++page % pages == 0))
            c.list.scroll_to({0, 0});
        c.window->window().refresh();
        c.window->draw();
        frames.push_back(ms_since(start));
        c.cx.run_until_parked();
    }
    std::sort(frames.begin(), frames.end());
    state.counters["p50_ms"] = frames[frames.size() / 2];
    state.counters["p90_ms"] = frames[frames.size() * 9 / 10];
    state.counters["p99_ms"] = frames[frames.size() * 99 / 100];
    state.counters["max_ms"] = frames.back();
}
BENCHMARK(BM_ScrollPage)
    ->Args({200, 1, 0})
    ->Args({200, 0, 0})
    ->Args({200, 1, 10})
    ->Args({200, 0, 10})
    ->Args({10'000, 1, 0})
    ->Args({10'000, 0, 0})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300);

void BM_StreamFrame(benchmark::State& state) {
    Conversation c(200, state.range(0) != 0);
    c.list.scroll_to_end();
    c.sources.back() = TextSource::markdown(c.texts[0]);
    c.window->draw();
    // The replies above the view, parsed ahead on other threads in the app, are parsed here
    // before the frames are timed.
    c.window->run_until_parked();
    size_t chunks = 0;
    double worst = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 16; ++i) {
            ++chunks;
            c.sources.back()->push_str(chunks % 60 == 0 ? "streamed words\n\n" : "streamed words ");
        }
        c.list.scroll_to_end();
        c.window->window().refresh();
        c.cx.advance_clock(16ms);
        c.window->run_until_parked();
        c.window->draw();
        worst = std::max(worst, ms_since(start));
    }
    state.counters["max_ms"] = worst;
}
BENCHMARK(BM_StreamFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
