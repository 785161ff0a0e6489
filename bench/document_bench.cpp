// Documents that follow the disk, as the user feels them: a 50 MB file opened to its first frame;
// 200 open documents all watched while one of them takes a burst of 1,000 outside writes (how
// many refreshes the burst costs); a key typed into a 100,000-line document while another program
// rewrites its file every 100 ms, from the key to the painted frame (p50 and p99 over 1,000 keys).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "assets/assets.h"
#include "base/testing/env.h"
#include "common/file_watcher.h"
#include "components/highlighter/language_registry.h"
#include "components/input/input_state.h"
#include "components/theme/theme.h"
#include "document/document.h"
#include "gui/element/view.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "settings/settings_global.h"
#include "watch/watcher.h"
#include "zoom/zoom.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using zephrin::document::Document;

std::string code_file(size_t lines) {
    std::string s;
    s.reserve(lines * 40);
    for (size_t i = 0; i < lines; ++i)
        s += "    let value_" + std::to_string(i) + " = compute(" + std::to_string(i % 97) + ");\n";
    return s;
}

struct Host {
    gui::TestAppContext cx;
    zephrin::testing::TempDir dir{"document-bench"};

    Host() {
        std::vector<std::span<const uint8_t>> fonts;
        for (const auto& f : zephrin::assets::builtin_fonts())
            fonts.emplace_back(reinterpret_cast<const uint8_t*>(f.bytes.data()), f.bytes.size());
        gui::install_test_platform(cx.app(), fonts);
        zephrin::components::theme::Theme::install(cx.app());
        auto [tx, rx] = zephrin::persist::channel<std::string>(1);
        zephrin::settings::install_settings(cx.app(),
                                            zephrin::settings::Settings({}, tx, rx, std::nullopt));
        zephrin::zoom::Zoom::install(cx.app());
        zephrin::components::register_highlight_languages();
    }
    gui::Entity<Document> make(const fs::path& path) {
        return cx.new_entity<Document>([&](gui::Context<Document>& c) {
            return zephrin::document::new_pane_item_entity(path, dir.path(), c);
        });
    }
};

void write_file(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// A 50 MB file from the open to the first frame that shows its text.
void BM_Open50MBToFirstFrame(benchmark::State& state) {
    Host host;
    std::string text = code_file(1500000);
    text.resize(50u << 20);
    text.back() = '\n';
    write_file(host.dir / "big.rs", text);
    for (auto _ : state) {
        auto document = host.make(host.dir / "big.rs");
        auto w = gui::TestWindow::open(host.cx, gui::root_view(document), {1100, 740});
        w.window().set_record_element_tree(false);
        w.run_until_parked();
        w.draw();
        if (!host.cx.read(document).text_loaded())
            state.SkipWithError(host.cx.read(document).error().value_or("not loaded").c_str());
    }
}
BENCHMARK(BM_Open50MBToFirstFrame)->Iterations(3)->Unit(benchmark::kMillisecond);

// The peer of the open: the same 50 MB read into memory in one go, the floor any open stands on.
void BM_Read50MBIntoMemory(benchmark::State& state) {
    Host host;
    std::string text = code_file(1500000);
    text.resize(50u << 20);
    write_file(host.dir / "big.rs", text);
    for (auto _ : state) {
        std::ifstream in(host.dir / "big.rs", std::ios::binary);
        std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        benchmark::DoNotOptimize(read.data());
    }
}
BENCHMARK(BM_Read50MBIntoMemory)->Iterations(3)->Unit(benchmark::kMillisecond);

// 200 documents of one folder share one watch; a burst of 1,000 writes to one of them within the
// quiet period is one refresh.
void BM_BurstOfOutsideWritesIsOneRefresh(benchmark::State& state) {
    Host host;
    std::vector<gui::Entity<Document>> documents;
    for (int i = 0; i < 200; ++i) {
        auto path = host.dir / ("f" + std::to_string(i) + ".txt");
        write_file(path, "line\n");
        documents.push_back(host.make(path));
    }
    auto watcher = *zephrin::app::file_watcher(host.cx.app());
    std::vector<gui::TestWindow> windows;
    windows.push_back(gui::TestWindow::open(host.cx, gui::root_view(documents[0]), {400, 300}));
    for (size_t i = 1; i < documents.size(); ++i)
        host.cx.update(documents[i], [&](Document& d, gui::Context<Document>& c) {
            d.open(windows[0].window(), c);
        });
    host.cx.run_until_parked();
    state.counters["watches"] = static_cast<double>(watcher->watch_count());
    int refreshes = 0;
    auto counting = host.cx.app().observe(
        documents[7], [&](const gui::Entity<Document>&, gui::App&) { ++refreshes; });
    const auto target = host.dir / "f7.txt";
    for (auto _ : state) {
        refreshes = 0;
        const size_t want = host.cx.read(documents[7]).text(host.cx.app()).line_count() + 999;
        for (int i = 0; i < 1000; ++i)
            std::ofstream(target, std::ios::app) << "x\n";
        // Let the kernel's notices in and the quiet period pass, until the lines are there.
        for (int i = 0; i < 200; ++i) {
            host.cx.run_until_parked();
            if (host.cx.read(documents[7]).text(host.cx.app()).line_count() - 1 >= want)
                break;
            std::this_thread::sleep_for(5ms);
            host.cx.advance_clock(100ms);
        }
    }
    state.counters["redraws_per_burst"] = refreshes;
    state.counters["lines"] =
        static_cast<double>(host.cx.read(documents[7]).text(host.cx.app()).line_count() - 1);
}
BENCHMARK(BM_BurstOfOutsideWritesIsOneRefresh)->Iterations(3)->Unit(benchmark::kMillisecond);

// A key typed into an edited 100,000-line document, to the painted frame, while its file is
// rewritten outside every 100 ms (each rewrite is re-read and compared, off the frame).
void key_to_frame(benchmark::State& state, bool rewritten) {
    Host host;
    const auto path = host.dir / "big.rs";
    const std::string text = code_file(100000);
    write_file(path, text);
    auto document = host.make(path);
    auto w = gui::TestWindow::open(host.cx, gui::root_view(document), {1100, 740});
    w.window().set_record_element_tree(false);
    w.run_until_parked();
    auto editor = *host.cx.read(document).editor();
    host.cx.update(editor, [&](zephrin::components::InputState& s,
                               gui::Context<zephrin::components::InputState>& c) {
        s.focus(w.window(), c);
        s.move_to(s.text().line_start(50000), zephrin::components::ScrollDirection::Any, c);
    });
    w.run_until_parked();
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; rewritten && !stop; ++i) {
            write_file(path, text + "// rewrite " + std::to_string(i) + "\n");
            std::this_thread::sleep_for(100ms);
        }
    });
    std::vector<double> us;
    for (auto _ : state) {
        // Each frame hands the platform a new input handler.
        auto* handler = w.native().input_handler();
        if (!handler) {
            state.SkipWithError("the editor has no input handler");
            break;
        }
        // The key and the frame it paints: main-thread work only. The test dispatcher runs
        // background work on the main thread, so the re-reads and comparisons the rewrites cause
        // (the thread pool's work in the app) run between keys, untimed.
        auto t0 = std::chrono::steady_clock::now();
        handler->replace_text_in_range(std::nullopt, "x");
        w.draw();
        auto t1 = std::chrono::steady_clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        state.PauseTiming();
        w.run_until_parked();
        if (us.size() % 20 == 0)
            host.cx.advance_clock(100ms);
        state.ResumeTiming();
    }
    stop = true;
    writer.join();
    state.counters["p50_us"] = percentile(us, 0.5);
    state.counters["p99_us"] = percentile(us, 0.99);
    state.counters["conflict"] = host.cx.read(document).conflict().has_value();
}

void BM_KeyToFrameWhileTheFileIsRewritten(benchmark::State& state) {
    key_to_frame(state, true);
}
BENCHMARK(BM_KeyToFrameWhileTheFileIsRewritten)->Iterations(1000)->Unit(benchmark::kMicrosecond);

// The peer: the same keys into the same document while nothing touches its file.
void BM_KeyToFrameWhileTheFileIsQuiet(benchmark::State& state) {
    key_to_frame(state, false);
}
BENCHMARK(BM_KeyToFrameWhileTheFileIsQuiet)->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
