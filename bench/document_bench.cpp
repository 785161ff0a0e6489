// Documents that follow the disk, as the user feels them: a 50 MB file opened to its first frame
// (beside reading it into memory) and saved (beside cp and sync);
// 200 open documents all watched while one of them takes a burst of 1,000 outside writes (how
// many refreshes the burst costs); a key typed into a 100,000-line document while another program
// rewrites its file every 100 ms, from the key to the painted frame (p50 and p99 over 1,000 keys).

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
#include "document/file_read.h"
#include "document/file_save.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "left_out.h"
#include "peer_read.h"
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

std::string fifty_megabytes() {
    std::string text = code_file(1500000);
    text.resize(50u << 20);
    text.back() = '\n';
    return text;
}

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The pane a document is opened in: nothing until the click, then the document.
struct Pane {
    std::optional<gui::Entity<Document>> document;
    gui::AnyElement render(gui::Window&, gui::Context<Pane>&) {
        if (!document)
            return gui::div();
        return gui::div().size_full().child(gui::view(*document));
    }
};

// Bytes this process has read so far (rchar of /proc/self/io: every read call, any thread).
uint64_t bytes_read_so_far() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

// A 50 MB file from the click that opens it to the first frame that shows its text, with the
// refresh the load starts (which the app runs on its pool beside that frame) finished, beside
// reading it into memory with one read() (the floor any open stands on). The window is open
// before the click, as in the app. Rounds alternate between the two, which goes first swapping
// every round; the medians and their ratio are reported, since the median is what a user meets,
// with the bytes the open read (read_mib: once is 50).
void BM_Open50MBToFirstFrame(benchmark::State& state) {
    Host host;
    const fs::path path = host.dir / "big.rs";
    write_file(path, fifty_megabytes());
    auto pane = host.cx.new_entity<Pane>(Pane{});
    auto w = gui::TestWindow::open(host.cx, gui::root_view(pane), {1100, 740});
    w.window().set_record_element_tree(false);
    std::vector<double> ours, peer, first_frame, read_mib;
    auto read_once = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        auto bytes = zephrin::bench::read_into_memory(path);
        benchmark::DoNotOptimize(bytes.data.get());
        peer.push_back(ms_since(t0));
        return bytes.size == (50u << 20);
    };
    for (auto _ : state) {
        state.PauseTiming();
        const bool peer_first = ours.size() % 2 == 0;
        if (peer_first && !read_once()) {
            state.SkipWithError("the file could not be read");
            break;
        }
        state.ResumeTiming();
        const uint64_t read_before = bytes_read_so_far();
        const auto t0 = std::chrono::steady_clock::now();
        auto document = host.make(path);
        host.cx.update(pane, [&](Pane& p, gui::Context<Pane>& c) {
            p.document = document;
            c.notify();
        });
        // The frame that shows the pane starts the read; the test dispatcher runs background work
        // on this thread, the refresh that follows the load included, which stays inside the
        // clock: in the app it reads on the pool while the text's first frame is drawn.
        w.draw();
        while (!host.cx.read(document).text_loaded() && host.cx.dispatcher().tick()) {
        }
        w.draw();
        first_frame.push_back(ms_since(t0));
        if (!host.cx.read(document).text_loaded()) {
            state.SkipWithError(host.cx.read(document).error().value_or("not loaded").c_str());
            break;
        }
        w.run_until_parked();
        ours.push_back(ms_since(t0));
        read_mib.push_back(static_cast<double>(bytes_read_so_far() - read_before) / (1 << 20));
        state.PauseTiming();
        host.cx.update(pane, [&](Pane& p, gui::Context<Pane>& c) {
            p.document.reset();
            c.notify();
        });
        host.cx.update(document, [](Document& d, gui::Context<Document>& c) { d.close(c.app()); });
        w.run_until_parked();
        if (!peer_first && !read_once()) {
            state.SkipWithError("the file could not be read");
            break;
        }
        state.ResumeTiming();
    }
    const double a = zephrin::bench::median(ours), b = zephrin::bench::median(peer);
    state.counters["ours_ms"] = a;
    state.counters["read_ms"] = b;
    state.counters["ratio"] = b > 0 ? a / b : 0;
    // The frame with the text alone, before the refresh's work is done.
    state.counters["text_frame_ms"] = zephrin::bench::median(first_frame);
    state.counters["read_mib"] = zephrin::bench::median(read_mib);
}
BENCHMARK(BM_Open50MBToFirstFrame)->Iterations(9)->Unit(benchmark::kMillisecond);

// The background half of the open alone: the 50 MB file read and decoded into a rope, beside one
// read() of it, alternated, medians.
void BM_Read50MBIntoRope(benchmark::State& state) {
    zephrin::testing::TempDir dir{"document-bench"};
    const fs::path path = dir / "big.rs";
    write_file(path, fifty_megabytes());
    std::vector<double> ours, peer;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        auto rope = zephrin::document::read_text_file(path);
        ours.push_back(ms_since(t0));
        if (!rope || rope->len() != (50u << 20)) {
            state.SkipWithError("the file did not decode");
            break;
        }
        t0 = std::chrono::steady_clock::now();
        auto bytes = zephrin::bench::read_into_memory(path);
        benchmark::DoNotOptimize(bytes.data.get());
        peer.push_back(ms_since(t0));
    }
    const double a = zephrin::bench::median(ours), b = zephrin::bench::median(peer);
    state.counters["ours_ms"] = a;
    state.counters["read_ms"] = b;
    state.counters["ratio"] = b > 0 ? a / b : 0;
}
BENCHMARK(BM_Read50MBIntoRope)->Iterations(9)->Unit(benchmark::kMillisecond);

// The peer of the save: cp of the same 50 MB followed by sync.
double copy_and_sync_ms(const fs::path& from, const fs::path& to) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::string command = "cp '" + from.string() + "' '" + to.string() + "' && sync";
    if (std::system(command.c_str()) != 0)
        return 0;
    return ms_since(t0);
}

// Saving an edited 50 MB document (the file still holds the text last read): compare, write
// through the temporary file, sync, compare again, rename. Beside cp and sync of the same bytes.
void BM_Save50MB(benchmark::State& state) {
    Host host;
    const fs::path path = host.dir / "big.txt";
    const std::string text = fifty_megabytes();
    double ours = 1e9, peer = 1e9;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        write_file(path, text);
        zephrin::components::Rope saved(text);
        zephrin::components::Rope edited = saved;
        edited.insert(edited.len() / 2, "edit " + std::to_string(round++));
        zephrin::document::SaveJob job{zephrin::document::TextSnapshot{edited},
                                       zephrin::document::TextSnapshot{saved}, path,
                                       zephrin::document::SaveMode::Replace, host.dir / "saving"};
        ::sync();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        auto written = zephrin::document::save_text_atomically(job);
        ours = std::min(ours, ms_since(t0));
        if (!written)
            state.SkipWithError(written.error().to_string().c_str());
        state.PauseTiming();
        peer = std::min(peer, copy_and_sync_ms(path, host.dir / "copy.txt"));
        state.ResumeTiming();
    }
    state.counters["ours_ms"] = ours;
    state.counters["cp_sync_ms"] = peer;
    state.counters["ratio"] = ours / peer;
}
BENCHMARK(BM_Save50MB)->Iterations(3)->Unit(benchmark::kMillisecond);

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
    auto watcher = *zephrin::common::file_watcher(host.cx.app());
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
        if (us.size() % 20 == 0) {
            host.cx.advance_clock(100ms);
            w.run_until_parked();
            // The reparse and the release of the old syntax tree, the pool's work in the app,
            // ran on this thread: the small blocks they freed sit in this thread's heap, whose
            // next large allocation would first merge them all (some 40 ms for a 100,000-line
            // tree), a cost that in the app falls on the pool thread's own heap. They are merged
            // here, untimed.
            ::malloc_trim(0);
        }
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

ZEPHRIN_BENCHMARK_MAIN_LEFT_OUT(
    "the frames are never drawn into pixels nor put on screen (a test window keeps the scene it "
    "is handed), and between keys the re-reads that the rewrites cause run untimed, where in the "
    "app they share the machine with the keys; bench/key-to-screen times keys to a real "
    "window's screen");
