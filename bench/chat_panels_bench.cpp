// Figures for the chat's lower half: a tool log of 2,000 calls (the row rebuild when output
// streams into the last call, and one frame of its open body while it scrolls), a keystroke in
// the composer while the slash-command list is open, and an "@" file search over 100,000 paths
// (the search the path picker runs off the main thread for each query).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "chat/completion/path_picker.h"
#include "chat/composer/composer.h"
#include "chat/tool_log/tool_log_view.h"
#include "components/highlighter/language_registry.h"
#include "components/input/actions.h"
#include "components/theme/theme.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/test/test_window.h"

namespace {

namespace zc = zephrin::chat;
namespace components = zephrin::components;
namespace agent = zephrin::agent;
using namespace std::chrono_literals;
using zc::ToolRow;
using zc::tool_log::ToolLogFrame;
using zc::tool_log::ToolLogs;
using zc::tool_log::ToolLogState;

// Builds n calls that cycle through three kinds by i % 3. For i = 4 the sequence is 5, the kind is
// Edit (4 % 3 = 1) and the target is src/module_4.rs. Each gets the same three output lines and a
// set elapsed time.
std::vector<ToolRow> make_calls(std::size_t n, gui::TimePoint now) {
    std::vector<ToolRow> calls;
    calls.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        ToolRow r;
        // Sequences start at 1 and are unique here; the benchmarks use them as keys for a call's
        // open flag and its log state.
        r.sequence = i + 1;
        r.kind = i % 3 == 0 ? agent::ToolKind::Run
                            : (i % 3 == 1 ? agent::ToolKind::Edit : agent::ToolKind::Search);
        r.name = "tool";
        r.target = i % 3 == 0 ? "cargo test --package app_" + std::to_string(i)
                              : "src/module_" + std::to_string(i) + ".rs";
        r.output = zc::LineText::from_text("line one\nline two\nline three\n");
        r.started = now;
        r.elapsed = 1500ms;
        calls.push_back(std::move(r));
    }
    return calls;
}

// Output streaming into the last of 2,000 calls: the summaries are compared, the changed tail
// spliced.
void BM_ToolLogRowsStreaming(benchmark::State& state) {
    const gui::TimePoint now{};
    auto calls = make_calls(std::size_t(state.range(0)), now);
    ToolLogState log;
    for (auto& c : calls)
        log.open_calls[c.sequence] = true;
    // Only the last call loses its elapsed time, so it is the one still running among finished
    // calls.
    calls.back().elapsed.reset();
    // The first build covers all the calls, so it is done before the loop; the timed updates start
    // from rows that exist already.
    zc::tool_log::update_tool_log_rows(log, calls, true, now);
    for (auto _ : state) {
        // The output gains one line per iteration and is never cut back, so the last call is
        // larger the longer the benchmark runs. The revision is raised with each append to mark
        // the change.
        calls.back().append_output("more output\n");
        ++calls.back().revision;
        benchmark::DoNotOptimize(zc::tool_log::update_tool_log_rows(log, calls, true, now));
    }
    state.counters["rows"] = double(log.rows.size());
}
BENCHMARK(BM_ToolLogRowsStreaming)->Arg(2'000)->Unit(benchmark::kMicrosecond);

// Holds what a drawn tool log needs. The window's render callback captures this and reads calls,
// frame and logs on each run, so the object must stay where it was built. Members are destroyed in
// reverse order, which ends the window before the data its callback reads, and cx last.
struct ToolLogBench {
    gui::TestAppContext cx;
    std::vector<ToolRow> calls;
    ToolLogFrame frame;
    gui::Entity<ToolLogs> logs;
    std::optional<gui::TestWindow> window;

    explicit ToolLogBench(std::size_t n) {
        gui::App& app = cx.app();
        gui::install_test_platform(app);
        components::theme::Theme::install(app);
        components::theme::Theme::apply_palette(app);
        components::register_highlight_languages();
        // The start times come from the app's own clock, so the calls and the app share one time
        // base.
        calls = make_calls(n, app.now());
        logs = cx.new_entity<ToolLogs>([](gui::Context<ToolLogs>&) { return ToolLogs(); });
        window.emplace(
            gui::TestWindow::open(cx,
                                  [this](gui::Window& w, gui::App& a) -> gui::AnyElement {
                                      return gui::div().size_full().flex_col().child(a.update(
                                          logs, [&](ToolLogs& t, gui::Context<ToolLogs>& tcx) {
                                              return t.render(calls, frame, w, tcx);
                                          }));
                                  },
                                  {800, 600}));
        // Keeps the recording of the element tree out of the measured frames.
        window->window().set_record_element_tree(false);
        // Toggles the first call and lets the window settle. BM_ToolLogScrollFrame looks up the
        // state of this same call and dereferences it without a check, so the set-up must come
        // first.
        cx.update(logs, [&](ToolLogs& t, gui::Context<ToolLogs>& tcx) {
            t.toggle(calls.front().sequence, frame, tcx);
        });
        window->run_until_parked();
    }
};

// One frame of an open log of 2,000 calls while its body scrolls (render, layout, paint).
void BM_ToolLogScrollFrame(benchmark::State& state) {
    ToolLogBench b(std::size_t(state.range(0)));
    const std::uint64_t key = b.calls.front().sequence;
    for (auto _ : state) {
        b.cx.update(b.logs, [&](ToolLogs& t, gui::Context<ToolLogs>& tcx) {
            ToolLogState* s = t.state_mut(key);
            // Moves the body by 37 per frame and jumps back to the top once the list follows its
            // end, so that a long run does not stay parked at the bottom.
            s->list.scroll_by(37);
            if (s->list.is_following_end())
                s->list.scroll_to({0, 0});
            // The list state was changed directly, so the entity is notified by hand before the
            // draw.
            tcx.notify();
        });
        b.window->draw();
        benchmark::DoNotOptimize(b.window->scene().primitives().size());
    }
}
BENCHMARK(BM_ToolLogScrollFrame)->Arg(2'000)->Unit(benchmark::kMicrosecond);

// A keystroke in the composer with the slash list open: the edit, the list's matching and the
// next frame.
void BM_ComposerKeystrokeSlashList(benchmark::State& state) {
    gui::TestAppContext cx;
    gui::App& app = cx.app();
    gui::install_test_platform(app);
    components::theme::Theme::install(app);
    components::theme::Theme::apply_palette(app);
    input::input_key_bindings(app);
    zc::composer::composer_key_bindings(app);
    // Stays empty until the first render, because the Composer's constructor needs the window.
    // Later renders reuse the same entity, so typed text and focus last from frame to frame.
    std::optional<gui::Entity<zc::composer::Composer>> composer;
    gui::TestWindow window = gui::TestWindow::open(
        cx,
        [&](gui::Window& w, gui::App& a) -> gui::AnyElement {
            if (!composer) {
                composer = a.new_entity<zc::composer::Composer>(
                    [&](gui::Context<zc::composer::Composer>& c) {
                        return zc::composer::Composer(w, c, false);
                    });
            }
            return gui::div().size_full().flex_col().justify_end().child(gui::view(*composer));
        },
        {800, 600});
    window.window().set_record_element_tree(false);
    window.run_until_parked();
    // Focus has to be set before the simulated input, so that the keys reach the composer.
    cx.update(*composer, [&](zc::composer::Composer& c, gui::Context<zc::composer::Composer>& ccx) {
        c.focus(window.window(), ccx);
    });
    window.simulate_input("/");
    window.run_until_parked();
    // Iterations alternate: the first types "m" and leaves "/m", the second erases it and leaves
    // "/". The text thus never grows, and the reported time is a mean over typing and erasing.
    bool erase = false;
    for (auto _ : state) {
        if (erase) {
            window.simulate_keystroke("backspace");
        } else {
            window.simulate_input("m");
        }
        erase = !erase;
        window.run_until_parked();
    }
    // Counts the matches for the text left by the last iteration, which is "/m" after an odd
    // number of iterations and "/" after an even one.
    state.counters["shown"] = double(cx.read(*composer).slash_matches(window.window(), app).size());
}
BENCHMARK(BM_ComposerKeystrokeSlashList)->Unit(benchmark::kMicrosecond);

// The search of one "@" query over an index of N paths.
void BM_PathSearch(benchmark::State& state) {
    zc::completion::PathIndex index;
    const std::size_t n = std::size_t(state.range(0));
    // Paths and folders are parallel vectors, so each path gets its flag in the same pass. Path
    // 1234 becomes crates/pkg_34/src/module_1234.rs, since 1234 % 400 = 34; with 100,000 paths
    // each of the 400 packages holds 250.
    for (std::size_t i = 0; i < n; ++i) {
        index.paths.push_back("crates/pkg_" + std::to_string(i % 400) + "/src/module_" +
                              std::to_string(i) + ".rs");
        index.folders.push_back(false);
    }
    bool flip = false;
    for (auto _ : state) {
        // Two queries take turns, "pkg3mod" first, so no search repeats the one just before it.
        // The reported time is a mean over both.
        benchmark::DoNotOptimize(zc::completion::search_paths(index, flip ? "modu12" : "pkg3mod"));
        flip = !flip;
    }
}
BENCHMARK(BM_PathSearch)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
