// Archiving the terminals of dormant tabs: five terminals, each holding about 2.5 MB of scrollback
// (5,000 lines of 500 columns), taken as text and stored in the terminal archive.
//
//   BM_TakeText               the text of one terminal, as the archiving takes it
//   BM_StoreFiveArchives      five texts written to terminals.sqlite3 (trimmed to the newest five)
//   BM_FramesWhileArchiving   the main window drawing frames back to back while the background
//                             work of archiving five terminals takes their texts and stores them;
//                             max_frame_ms is the longest frame, quiet_max_frame_ms the longest of
//                             as many frames with nothing else running

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/app_window.h"
#include "assets/assets.h"
#include "components/theme/theme.h"
#include "gui/element/view.h"
#include "gui/test/test_window.h"
#include "terminal/archive/terminal_archive.h"
#include "terminal/copy/terminal_copy.h"
#include "terminal/session/terminal_session.h"
#include "terminal/view/terminal_archiving.h"
#include "workbench/workbench.h"

namespace {

using namespace zephrin;
using namespace zephrin::app_state;
using Clock = std::chrono::steady_clock;

// Both the width of each terminal and the measure the filler text is padded against, so the two
// change together.
constexpr uint16_t kColumns = 500;
constexpr int kTerminals = 5;

// A terminal whose history is full: 5,000 lines of 500 columns above a screen of 40.
std::shared_ptr<terminal_session::LockedTerm> full_terminal(int seed) {
    auto term =
        std::make_shared<terminal_session::LockedTerm>(kColumns, 40, terminal_core::TermEvents{});
    std::string line;
    // 5,100 lines are more than the 5,000 of history plus the 40 of the screen, so the history is
    // full before the loop ends.
    for (int i = 0; i < 5'100; ++i) {
        line = "$ build step " + std::to_string(seed) + "." + std::to_string(i) + " ";
        // Pads to 499 characters, one short of the width, so a line never wraps onto a second row.
        // The letters step by 7 through the alphabet and shift by one from line to line: with seed
        // 0 and i 0 the prefix is 17 characters long, 17 * 7 % 26 is 15, and the first filler
        // letter is 'p', the next 'w'.
        while (line.size() < kColumns - 1)
            line += static_cast<char>('a' + (line.size() * 7 + i) % 26);
        line += "\r\n";
        term->term.feed(line);
    }
    return term;
}

// Filling the terminals is slow, so the first call builds them and later calls return the same
// ones. Callers call this before their timed loop to keep the filling out of the figures.
const std::vector<std::shared_ptr<terminal_session::LockedTerm>>& terminals() {
    static const auto all = [] {
        std::vector<std::shared_ptr<terminal_session::LockedTerm>> out;
        for (int i = 0; i < kTerminals; ++i)
            out.push_back(full_terminal(i));
        return out;
    }();
    return all;
}

std::string take_text(terminal_session::LockedTerm& term) {
    // The lock is held until the whole text has been built, so anything else that needs this
    // terminal's mutex waits that long.
    std::lock_guard lock(term.mutex);
    return terminal_copy::clean_copied_terminal_text(term.term, std::nullopt);
}

// The snapshots the window hands to the background work: the terminals themselves, or (`taken`)
// their texts already taken.
std::vector<terminal_view::TerminalSnapshot> snapshots(bool taken) {
    // Each snapshot carries either a text or a terminal, never both. With a null terminal the
    // storing has only the text to write; with an empty text the terminal is shared, not copied,
    // and its text is still to be taken.
    std::vector<terminal_view::TerminalSnapshot> out;
    uint32_t tab = 1;
    for (const auto& term : terminals()) {
        if (taken)
            out.push_back({tab++, 1, kColumns, 40, take_text(*term), nullptr});
        else
            out.push_back({tab++, 1, kColumns, 40, {}, term});
    }
    return out;
}

// Gives a benchmark an archive of its own in a fresh temporary directory, which is deleted with
// the object.
struct ArchiveFile {
    std::filesystem::path dir;
    std::shared_ptr<terminal_archive::ArchiveService> service;
    ArchiveFile() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "zephrin-archive-bench-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so it needs the mutable buffer of
        // tmpl.
        dir = ::mkdtemp(tmpl.data());
        auto store = terminal_archive::Store::open(dir / "terminals.sqlite3");
        if (!store)
            std::abort();
        service = std::make_shared<terminal_archive::ArchiveService>(std::move(*store));
    }
    ~ArchiveFile() { std::filesystem::remove_all(dir); }
};

void BM_TakeText(benchmark::State& state) {
    auto& term = *terminals().front();
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = take_text(term);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["text_mb"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_TakeText)->Unit(benchmark::kMillisecond);

void BM_StoreFiveArchives(benchmark::State& state) {
    ArchiveFile file;
    // The texts are taken before the loop, so the loop times the storing alone. Each pass stores
    // the same five tab numbers, 1 to 5.
    const auto texts = snapshots(true);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            terminal_view::store_snapshots(*file.service, texts).archived.size());
}
BENCHMARK(BM_StoreFiveArchives)->Unit(benchmark::kMillisecond);

std::vector<std::span<const uint8_t>> fonts() {
    std::vector<std::span<const uint8_t>> out;
    for (const auto& f : assets::builtin_fonts())
        out.emplace_back(reinterpret_cast<const uint8_t*>(f.bytes.data()), f.bytes.size());
    return out;
}

// Ten workspaces of twenty tabs, each a terminal beside a document.
SessionState saved_window() {
    SessionState s;
    for (uint32_t w = 1; w <= 10; ++w) {
        std::string dir = "/tmp/bench/w" + std::to_string(w);
        s.workspaces.push_back(workbench::Workbench::new_workspace(w, dir));
        for (int t = 0; t < 20; ++t) {
            TabState tab;
            tab.workspace = w;
            // Far beyond the 100 at which Window's clock stands, so no tab reaches its idle
            // deadline during the run.
            tab.idle_deadline = AwakeTime{1'000'000, 0};
            tab.pane_group.directory = dir;
            // The pane numbers 1 and 2 in the layout must match those the panes are added under
            // below. They repeat in every tab.
            tab.pane_group.layout = {
                LayoutNode{SplitNode{3, Axis::Vertical, 0.5f, LayoutNode{PaneNode{1}},
                                     LayoutNode{PaneNode{2}}}},
                1, 4};
            tab.pane_group.panes.emplace_back(1, TerminalState{dir, 13.0f, std::nullopt});
            tab.pane_group.panes.emplace_back(
                2, DocumentState{dir, Path(dir + "/notes-" + std::to_string(t) + ".md"), {}});
            s.tabs.push_back(std::move(tab));
        }
    }
    s.active_workspace = 1;
    s.active = 0;
    return s;
}

// Member order matters: the clock's function copies raw, and creating the window needs both cx and
// the clock. Destruction runs the other way, so the test window goes first and cx last.
struct Window {
    gui::TestAppContext cx;
    std::shared_ptr<AwakeTime> raw = std::make_shared<AwakeTime>(AwakeTime{100, 0});
    AwakeClock clock{[r = raw] { return *r; }, "bench"};
    gui::Entity<app::AppWindow> window;
    std::optional<gui::TestWindow> test_window;
    uint32_t tab = 0;

    Window()
        : window(app::AppWindow::create(cx.app(), clock, saved_window(), "/tmp/bench", nullptr)) {
        // The fonts and the theme are installed before the test window opens, so they are in place
        // for the first frame.
        gui::install_test_platform(cx.app(), fonts());
        components::theme::Theme::install(cx.app());
        test_window.emplace(gui::TestWindow::open(cx, gui::root_view(window), {1100, 740}));
        test_window->window().set_record_element_tree(false);
    }
    // This body runs before any member is destroyed, so cx and the window can still be used to
    // release the pane groups.
    ~Window() {
        cx.update(window, [](app::AppWindow& w, gui::Context<app::AppWindow>&) {
            w.release_pane_groups();
        });
    }
    // One frame of the user going through the tabs; its length in milliseconds.
    double frame() {
        auto start = Clock::now();
        cx.update(window, [&](app::AppWindow& w, gui::Context<app::AppWindow>& c) {
            const auto& tabs = w.workbench().tabs;
            // A stride of 7 shares no factor with the 200 tabs, so 200 frames visit each tab once:
            // 0, 7, 14 and so on to 196, then 3. The workspace changes about every third frame.
            w.activate_tab(tabs[(tab++ * 7) % tabs.size()].id);
            c.notify();
        });
        test_window->window().refresh();
        test_window->draw();
        benchmark::DoNotOptimize(test_window->scene().primitives().size());
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
};

void BM_FramesWhileArchiving(benchmark::State& state) {
    Window w;
    ArchiveFile file;
    (void)terminals();
    double max_frame = 0, quiet_max = 0, archive_ms = 0;
    size_t frames = 0;
    for (auto _ : state) {
        const auto five = snapshots(false);
        std::atomic<bool> done{false};
        size_t n = 0;
        auto start = Clock::now();
        // The thread uses five, done and file by reference, so it must be joined before the pass
        // ends.
        std::thread archiving([&] {
            benchmark::DoNotOptimize(
                terminal_view::store_snapshots(*file.service, five).archived.size());
            // Set only after the storing returns. The frame being drawn at that moment still
            // finishes and counts towards max_frame.
            done = true;
        });
        while (!done) {
            max_frame = std::max(max_frame, w.frame());
            ++n;
        }
        archiving.join();
        // Includes the rest of the frame that was being drawn when the storing ended. Each pass
        // overwrites the value, so the counter shows the last pass, while the two maxima run over
        // all passes.
        archive_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        frames += n;
        state.PauseTiming();
        // A maximum tends to grow with the number of samples, so the quiet run draws exactly n
        // frames too. It continues through the tabs where the busy run stopped, with the
        // benchmark's timer paused.
        for (size_t i = 0; i < n; ++i)
            quiet_max = std::max(quiet_max, w.frame());
        state.ResumeTiming();
    }
    // The mean number of frames drawn per pass while archiving; the quiet frames are not counted.
    state.counters["frames"] =
        static_cast<double>(frames) / static_cast<double>(state.iterations());
    state.counters["max_frame_ms"] = max_frame;
    state.counters["quiet_max_frame_ms"] = quiet_max;
    state.counters["archive_ms"] = archive_ms;
}
BENCHMARK(BM_FramesWhileArchiving)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
