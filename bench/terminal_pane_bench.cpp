// The terminal pane as a user waits on it, in a real window on the display of $DISPLAY: output
// through the pseudo-terminal, the reader thread's parser and the screen with the pane painting
// at display rate, and keystrokes until the frame that shows their echo. bench/terminal-throughput
// runs it beside other terminal emulators under one X server.
//
//   terminal_pane_bench sample PATH MB   writes MB megabytes of mixed output to PATH
//   terminal_pane_bench cat PATH         a pane running `cat PATH`: prints the seconds from the
//                                        start of the program to the end of its output, and the
//                                        frames painted meanwhile
//   terminal_pane_bench keys N           N keystrokes into a pane running `cat`: percentiles of
//                                        the app's own time per keystroke (handling the key, then
//                                        painting the frame that first shows its echo), of the
//                                        wall time from the key to that frame, and of the
//                                        processor time the main thread used meanwhile

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets/asset_source.h"
#include "assets/assets.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/executor/task.h"
#include "gui/window/application.h"
#include "gui/window/window.h"
#include "terminal/session/terminal_session.h"
#include "terminal/view/terminal_view.h"
#include "terminal_sample.h"

namespace {

using namespace zephrin;
using terminal_view::TerminalView;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

int write_sample(const char* path, long megabytes) {
    const std::string block = terminal_sample_block();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const long long target = megabytes * 1'000'000LL;
    for (long long written = 0; written < target; written += static_cast<long long>(block.size()))
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    return out ? 0 : 1;
}

// The processor time the calling thread has used, in milliseconds: unlike the wall clock, it
// does not grow while other programs hold the processors.
double thread_cpu_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    return v[i];
}

// One window holding one terminal pane.
struct Pane {
    gui::Window* window{nullptr};
    std::optional<gui::Entity<TerminalView>> view;
    std::vector<gui::Subscription> subscriptions;
};

std::shared_ptr<Pane> open_pane(gui::App& app, const std::string& program,
                                std::vector<std::string> args) {
    auto pane = std::make_shared<Pane>();
    gui::WindowOptions options;
    options.bounds = {{0, 0}, {1200, 800}};
    options.centered = false;
    options.title = "terminal bench";
    auto window = gui::open_window(app, options, [pane](gui::Window&, gui::App&) {
        return pane->view ? gui::AnyElement(gui::view(*pane->view)) : gui::AnyElement(gui::div());
    });
    if (!window.ok()) {
        std::fprintf(stderr, "no window: %s\n", window.error().to_string().c_str());
        std::exit(1);
    }
    pane->window = *window;
    auto session = terminal_session::terminal_spawn(std::filesystem::current_path(), program,
                                                    std::move(args), {}, {});
    if (!session.ok()) {
        std::fprintf(stderr, "no shell: %s\n", session.error().to_string().c_str());
        std::exit(1);
    }
    pane->view = TerminalView::with_session(*pane->window, app, std::filesystem::current_path(),
                                            std::move(*session));
    pane->window->focus(app.read(*pane->view).focus_handle());
    pane->window->refresh();
    return pane;
}

void run_cat(gui::App& app, std::string path) {
    auto start = Clock::now();
    auto pane = open_pane(app, "/bin/cat", {std::move(path)});
    (void)pane->window->take_frame_stats();
    pane->subscriptions.push_back(app.subscribe<terminal_view::TerminalExited>(
        *pane->view, [pane, start](const gui::Entity<TerminalView>&,
                                   const terminal_view::TerminalExited&, gui::App& app) {
            if (app.is_quitting())
                return;
            double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            auto stats = pane->window->take_frame_stats();
            std::printf("seconds %.3f frames %llu\n", seconds,
                        static_cast<unsigned long long>(stats.presented_frames));
            std::fflush(stdout);
            app.quit();
        }));
}

// The cursor as the last painted frame put it: it moves once a frame shows the echo.
gui::Bounds<> painted_cursor(gui::App& app, const Pane& pane) {
    return app.read(*pane.view).paint_state().cursor_rect;
}

// One keystroke as measured: the app's own time split into handling the key and painting the
// frames up to the one that shows its echo.
struct KeyTiming {
    bool enter{false};
    double handling{0};
    double painting{0};
    uint64_t frames{0};
    double wall{0};
    double cpu{0};
    double own() const { return handling + painting; }
};

void print_split(const char* name, const std::vector<KeyTiming>& keys, bool enter) {
    std::vector<double> own;
    for (const KeyTiming& k : keys)
        if (k.enter == enter)
            own.push_back(k.own());
    std::printf("  %s: %zu keystrokes app_ms p50 %.3f p99 %.3f max %.3f\n", name, own.size(),
                percentile(own, 0.5), percentile(own, 0.99), percentile(own, 1.0));
}

gui::Task<void> run_keys(gui::App& app, std::shared_ptr<Pane> pane, int count) {
    // Let the pane settle on its size and its first prompt-less screen.
    co_await gui::timer(std::chrono::milliseconds(500));
    std::vector<KeyTiming> keys;
    for (int i = 0; i < count; ++i) {
        // A line of letters, then Enter: the echo moves the cursor right, then back to column 0.
        KeyTiming t;
        t.enter = i % 40 == 39;
        gui::Keystroke key{{}, t.enter ? "enter" : "a", t.enter ? "" : "a"};
        gui::Bounds<> before = painted_cursor(app, *pane);
        (void)pane->window->take_frame_stats();
        auto start = Clock::now();
        const double cpu_start = thread_cpu_ms();
        bool handled = pane->window->handle_platform_input(gui::KeyDownEvent{key, false});
        // A key no binding took types its text: the input method's commit reaches the view.
        if (!handled)
            app.update(*pane->view, [&](TerminalView& v, gui::Context<TerminalView>& cx) {
                v.send_input(key.key_char, cx);
            });
        t.handling = Millis(Clock::now() - start).count();
        auto deadline = start + std::chrono::seconds(2);
        while (Clock::now() < deadline) {
            co_await gui::timer(std::chrono::milliseconds(1));
            auto stats = pane->window->take_frame_stats();
            t.painting += Millis(stats.total_cpu).count();
            t.frames += stats.presented_frames;
            if (!(painted_cursor(app, *pane) == before))
                break;
        }
        t.wall = Millis(Clock::now() - start).count();
        t.cpu = thread_cpu_ms() - cpu_start;
        keys.push_back(t);
        // Keystrokes a person types, not a burst.
        co_await gui::timer(std::chrono::milliseconds(30));
    }
    std::vector<double> own, wall, cpu;
    for (const KeyTiming& k : keys) {
        own.push_back(k.own());
        wall.push_back(k.wall);
        cpu.push_back(k.cpu);
    }
    std::printf(
        "keystrokes %d app_ms p50 %.3f p99 %.3f max %.3f wall_ms p50 %.2f p99 %.2f "
        "main_thread_cpu_ms p50 %.3f p99 %.3f\n",
        count, percentile(own, 0.5), percentile(own, 0.99), percentile(own, 1.0),
        percentile(wall, 0.5), percentile(wall, 0.99), percentile(cpu, 0.5), percentile(cpu, 0.99));
    // Where the slow ones lose their time.
    print_split("letters", keys, false);
    print_split("enter", keys, true);
    std::vector<size_t> order(keys.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return keys[a].own() > keys[b].own(); });
    for (size_t i = 0; i < std::min<size_t>(5, order.size()); ++i) {
        const KeyTiming& k = keys[order[i]];
        std::printf(
            "  slowest #%zu: key %zu (%s) handling %.3f painting %.3f in %llu frames, "
            "main thread cpu %.3f, wall %.2f\n",
            i + 1, order[i], k.enter ? "enter" : "letter", k.handling, k.painting,
            static_cast<unsigned long long>(k.frames), k.cpu, k.wall);
    }
    std::fflush(stdout);
    app.quit();
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "sample" && argc == 4)
        return write_sample(argv[2], std::atol(argv[3]));
    if ((mode != "cat" && mode != "keys") || argc != 3) {
        std::fprintf(stderr, "usage: %s sample PATH MB | cat PATH | keys N\n", argv[0]);
        return 2;
    }
    std::string arg = argv[2];
    gui::ApplicationOptions options;
    options.fonts = assets::builtin_font_files();
    options.assets = assets::embedded_asset_source();
    gui::run_application(std::move(options), [mode, arg](gui::App& app) {
        if (mode == "cat") {
            run_cat(app, arg);
            return;
        }
        auto pane = open_pane(app, "/bin/cat", {});
        app.spawn([pane, count = std::atoi(arg.c_str())](gui::App& a) {
               return run_keys(a, pane, count);
           })
            .detach();
    });
    return 0;
}
