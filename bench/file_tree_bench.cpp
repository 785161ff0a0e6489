// The file tree over a generated tree (bench/file-tree-compare/run.sh makes it and names it in
// ZEPHRIN_TREE_ROOT): the first rows of a sidebar tree, the filter's first results and its end
// beside `fd -F -i -j4 QUERY` on the same tree in the same run, a burst of 10,000 files created
// in an open folder until the tree shows them all, and the first rows of one folder of 100,000
// files beside a sorted `ls`.
//
// The tree runs in a test window, whose dispatcher runs background work on the calling thread
// when asked: a turn of the loop (counter main_turn_max_ms) includes the loader's and the
// filter's background steps, so it bounds the main thread's stall from above and is no
// measurement of it; and the filter's first results land in the same turn as its end.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "components/test_support/widget_test.h"
#include "file_tree/disk_hooks.h"
#include "file_tree/file_tree.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/test/test_window.h"
#include "watch/watcher.h"

namespace {

namespace fs = std::filesystem;
namespace ft = zephrin::file_tree;
using Clock = std::chrono::steady_clock;

fs::path tree_root() {
    const char* root = std::getenv("ZEPHRIN_TREE_ROOT");
    return root ? fs::path(root) : fs::path();
}
std::string query() {
    const char* q = std::getenv("ZEPHRIN_TREE_QUERY");
    return q ? q : "mod";
}
double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A window holding one sidebar tree of the generated root.
struct TreeWindow {
    gui::TestAppContext cx;
    std::optional<gui::Entity<ft::FileTree>> tree;
    std::optional<gui::TestWindow> window;
    double worst_turn = 0;

    explicit TreeWindow(const fs::path& root) {
        zephrin::components::testing::install_widget_environment(cx.app());
        if (auto started = zephrin::watch::Watcher::start())
            ft::use_watcher(std::move(started).value());
        window = gui::TestWindow::open(cx,
                                       [this](gui::Window&, gui::App&) -> gui::AnyElement {
                                           if (!tree)
                                               return gui::div();
                                           return gui::div().size_full().child(gui::view(*tree));
                                       },
                                       {320, 900});
        auto watch = ft::watch_folder(root, ft::Listing::Filtered);
        if (!watch)
            return;
        tree = cx.new_entity<ft::FileTree>([&](gui::Context<ft::FileTree>& c) {
            return ft::FileTree(std::move(watch).value(), ft::TreeMode::Sidebar, window->window(),
                                c);
        });
        // Drawn from the first turn on, so "shown" means drawn: each turn ends with a frame.
        window->window().refresh();
    }
    const ft::FileTree& t() { return cx.read(*tree); }
    // One turn of the loop, timed. The test clock is moved on by the real time gone since the
    // last turn, so the tree's timers (the filter's pause before a walk) keep real time.
    Clock::time_point last_turn = Clock::now();
    void turn() {
        const auto start = Clock::now();
        cx.advance_clock(std::chrono::duration_cast<gui::Duration>(start - last_turn));
        last_turn = start;
        cx.run_until_parked();
        window->run_until_parked();
        worst_turn = std::max(worst_turn, since(start));
    }
    // Turns until `done` or `limit` seconds; the seconds taken.
    template <typename F>
    double until(F done, double limit = 60) {
        const auto start = Clock::now();
        while (!done() && since(start) < limit) {
            turn();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return since(start);
    }
};

// A command's time to its first line of output and to its end, run in `root`.
std::pair<double, double> run_command(const fs::path& root, const std::string& program) {
    const std::string command = "cd '" + root.string() + "' && " + program + " 2>/dev/null";
    const auto start = Clock::now();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return {0, 0};
    double first = 0;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe))
        if (first == 0)
            first = since(start);
    ::pclose(pipe);
    return {first, since(start)};
}

// fd's time to its first line and to its end for `args` in `root`.
std::pair<double, double> run_fd(const fs::path& root, const std::string& args) {
    const char* fd = std::getenv("ZEPHRIN_FD");
    return run_command(root, std::string(fd ? fd : "fdfind") + " " + args);
}

}  // namespace

static void BM_SidebarFirstRows(benchmark::State& state) {
    if (tree_root().empty()) {
        state.SkipWithError("ZEPHRIN_TREE_ROOT is not set");
        return;
    }
    double worst = 0, fd_first = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        TreeWindow w(tree_root());
        w.until([&] { return !w.t().rows().empty(); });
        state.SetIterationTime(since(start));
        worst = std::max(worst, w.worst_turn);
        fd_first = run_fd(tree_root(), "-d 1 -j4").first;
    }
    state.counters["fd_top_level_first_s"] = fd_first;
    state.counters["main_turn_max_ms"] = worst * 1e3;
}
BENCHMARK(BM_SidebarFirstRows)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);

// A folder of 100,000 files (bench/file-tree-compare/run.sh makes it and names it in
// ZEPHRIN_FLAT_ROOT): the time to the tree's first rows beside a sorted `ls -1` of the same folder
// (which prints nothing before it has read and sorted everything) and `fd -d 1`'s first line.
static void BM_FlatFolderFirstRows(benchmark::State& state) {
    const char* flat = std::getenv("ZEPHRIN_FLAT_ROOT");
    if (!flat) {
        state.SkipWithError("ZEPHRIN_FLAT_ROOT is not set");
        return;
    }
    const fs::path root = flat;
    double ls = 0, fd = 0, worst = 0;
    size_t shown = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        TreeWindow w(root);
        w.until([&] { return !w.t().rows().empty(); });
        state.SetIterationTime(since(start));
        worst = std::max(worst, w.worst_turn);
        shown = w.t().rows().size();
        ls = run_command(root, "ls -1").second;
        fd = run_fd(root, "-d 1").first;
    }
    state.counters["ls_sorted_s"] = ls;
    state.counters["fd_top_level_first_s"] = fd;
    state.counters["rows_shown"] = double(shown);
    state.counters["main_turn_max_ms"] = worst * 1e3;
}
BENCHMARK(BM_FlatFolderFirstRows)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);

static void BM_FilterAgainstFd(benchmark::State& state) {
    if (tree_root().empty()) {
        state.SkipWithError("ZEPHRIN_TREE_ROOT is not set");
        return;
    }
    TreeWindow w(tree_root());
    w.until([&] { return !w.t().rows().empty(); });
    double first = 0, worst = 0, fd_first = 0, fd_end = 0;
    size_t shown = 0;
    for (auto _ : state) {
        w.cx.update(*w.tree,
                    [](ft::FileTree& t, gui::Context<ft::FileTree>& c) { t.set_query("", c); });
        w.until([&] { return !w.t().filter_scanning(); });
        w.worst_turn = 0;
        const auto start = Clock::now();
        w.cx.update(*w.tree, [](ft::FileTree& t, gui::Context<ft::FileTree>& c) {
            t.set_query(query(), c);
        });
        w.until([&] { return w.t().filter_scanning() || !w.t().rows().empty(); });
        w.until([&] { return !w.t().rows().empty(); });
        first = since(start);
        w.until([&] { return !w.t().filter_scanning(); });
        state.SetIterationTime(since(start));
        worst = std::max(worst, w.worst_turn);
        shown = w.t().rows().size();
        auto fd = run_fd(tree_root(), "-F -i -j4 " + query());
        fd_first = fd.first;
        fd_end = fd.second;
    }
    state.counters["first_results_s"] = first;
    state.counters["fd_first_s"] = fd_first;
    state.counters["fd_end_s"] = fd_end;
    state.counters["rows_shown"] = double(shown);
    state.counters["main_turn_max_ms"] = worst * 1e3;
}
BENCHMARK(BM_FilterAgainstFd)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);

static void BM_BurstOf10000Files(benchmark::State& state) {
    if (tree_root().empty()) {
        state.SkipWithError("ZEPHRIN_TREE_ROOT is not set");
        return;
    }
    const fs::path burst = tree_root() / "burst";
    double worst = 0;
    int repetition = 0;
    for (auto _ : state) {
        fs::remove_all(burst);
        fs::create_directories(burst);
        const fs::path folder = fs::canonical(burst);
        TreeWindow w(tree_root());
        w.until([&] { return !w.t().rows().empty(); });
        w.cx.update(*w.tree, [&](ft::FileTree& t, gui::Context<ft::FileTree>& c) {
            t.toggle_folder(folder, c);
        });
        w.until([&] { return w.t().state().is_expanded(folder); }, 5);
        for (int i = 0; i < 20; ++i)
            w.turn();
        const size_t before = w.t().rows().size();
        w.worst_turn = 0;
        const auto start = Clock::now();
        std::thread writer([&] {
            for (int i = 0; i < 10000; ++i)
                std::ofstream(burst / ("new_" + std::to_string(repetition) + "_" +
                                       std::to_string(i) + ".txt"));
        });
        w.until([&] { return w.t().rows().size() >= before + 10000; }, 30);
        state.SetIterationTime(since(start));
        writer.join();
        worst = std::max(worst, w.worst_turn);
        ++repetition;
    }
    fs::remove_all(burst);
    state.counters["main_turn_max_ms"] = worst * 1e3;
}
BENCHMARK(BM_BurstOf10000Files)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
