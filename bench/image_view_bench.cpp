// A 4000 × 3000 PNG opened in a document pane, from the open (the click on its row) to the first
// frame that shows it, rasterised as the window draws it; its peer is libpng's own decode of the
// same file (read into memory by one read() and decoded to BGRA into a buffer that is not cleared
// first), the floor any viewer stands on.
// Rounds alternate between the two, which goes first swapping every round; reports the median of
// each (what a user meets, where the best of a few would flatter either) and their ratio.

#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "assets/asset_source.h"
#include "assets/assets.h"
#include "base/testing/env.h"
#include "components/theme/theme.h"
#include "document/document.h"
#include "gui/element/svg.h"
#include "gui/element/view.h"
#include "gui/platform/image_decoder.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "image_viewer/document_media.h"
#include "left_out.h"
#include "peer_read.h"
#include "settings/settings_global.h"
#include "zoom/zoom.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using zephrin::document::Content;
using zephrin::document::Document;

constexpr int kWidth = 4000, kHeight = 3000;
constexpr struct { int width, height; } kWindow{1100, 740};

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// A photograph's worth of detail: smooth light with grain, so the file compresses as a photo does
// (neither flat colour nor pure noise).
std::string photo_png() {
    std::vector<uint8_t> bgra(size_t(kWidth) * kHeight * 4);
    std::mt19937 grain(7);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = &bgra[(size_t(y) * kWidth + x) * 4];
            const int noise = int(grain() % 24);
            p[0] = uint8_t((x * 255 / kWidth + noise) & 0xFF);
            p[1] = uint8_t((y * 255 / kHeight + noise) & 0xFF);
            p[2] = uint8_t(((x + y) * 127 / kHeight + noise) & 0xFF);
            p[3] = 255;
        }
    return *gui::encode_png(*gui::ImageData::from_bgra(kWidth, kHeight, std::move(bgra)));
}

struct Host {
    gui::TestAppContext cx;
    zephrin::testing::TempDir dir{"image-view-bench"};
    fs::path picture = dir.path() / "photo.png";

    Host() {
        std::vector<std::span<const uint8_t>> fonts;
        for (const auto& f : zephrin::assets::builtin_fonts())
            fonts.emplace_back(reinterpret_cast<const uint8_t*>(f.bytes.data()), f.bytes.size());
        gui::install_test_platform(cx.app(), fonts);
        // The zoom controls' icons, drawn in the same frame as the picture.
        cx.app().set_global(gui::AssetSourceGlobal{zephrin::assets::embedded_asset_source()});
        zephrin::components::theme::Theme::install(cx.app());
        auto [tx, rx] = zephrin::persist::channel<std::string>(1);
        zephrin::settings::install_settings(cx.app(),
                                            zephrin::settings::Settings({}, tx, rx, std::nullopt));
        zephrin::zoom::Zoom::install(cx.app());
        zephrin::image_viewer::install(cx.app());
        std::ofstream(picture, std::ios::binary) << photo_png();
    }
};

// libpng alone: the file read into memory and decoded to BGRA.
double libpng_decode(const fs::path& path) {
    const auto t0 = Clock::now();
    const auto bytes = zephrin::bench::read_into_memory(path);
    if (!bytes.data)
        return -1;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data.get(), bytes.size))
        return -1;
    png.format = PNG_FORMAT_BGRA;
    // A buffer as a plain program allocates it, not cleared first.
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[PNG_IMAGE_SIZE(png)]);
    const bool read = png_image_finish_read(&png, nullptr, pixels.get(), 0, nullptr);
    png_image_free(&png);
    benchmark::DoNotOptimize(pixels.get());
    return read ? seconds(Clock::now() - t0) : -1;
}

// Ours: a document made for the file (as a click on its row makes it), laid out, its picture read
// and decoded in the background, and the first frame that shows it drawn into pixels.
double open_to_first_frame(Host& host) {
    const auto t0 = Clock::now();
    auto document = host.cx.new_entity<Document>([&](gui::Context<Document>& c) {
        return zephrin::document::new_pane_item_entity(host.picture, host.dir.path(), c);
    });
    auto window = gui::TestWindow::open(host.cx, gui::root_view(document),
                                        {float(kWindow.width), float(kWindow.height)});
    window.window().set_record_element_tree(false);
    for (int i = 0; i < 10000 && host.cx.read(document).content() == Content::Loading; ++i)
        window.run_until_parked();
    window.run_until_parked();
    window.draw();
    const auto pixels = window.render_rgba();
    benchmark::DoNotOptimize(pixels.data());
    const double took = seconds(Clock::now() - t0);
    // The frame shows the picture: the middle of the window, well inside the fitted photo, has
    // the middle of its light (about R 160, G 138, B 138), not the window's background.
    if (host.cx.read(document).content() != Content::Image)
        return -1;
    const uint8_t* p =
        &pixels[(size_t(kWindow.height / 2) * kWindow.width + kWindow.width / 2) * 4];
    const bool shown =
        std::abs(p[0] - 160) < 40 && std::abs(p[1] - 138) < 40 && std::abs(p[2] - 138) < 40;
    return shown ? took : -1;
}

void BM_Open4000x3000PngToFirstFrame(benchmark::State& state) {
    Host host;
    std::vector<double> peer, ours;
    for (auto _ : state) {
        const bool peer_first = ours.size() % 2 == 0;
        const double p1 = peer_first ? libpng_decode(host.picture) : 0;
        const double o = open_to_first_frame(host);
        const double p = peer_first ? p1 : libpng_decode(host.picture);
        if (p < 0 || o < 0) {
            state.SkipWithError("the picture did not open");
            return;
        }
        peer.push_back(p);
        ours.push_back(o);
    }
    const double a = zephrin::bench::median(ours), b = zephrin::bench::median(peer);
    state.counters["ours_ms"] = a * 1e3;
    state.counters["libpng_ms"] = b * 1e3;
    state.counters["ratio"] = a / b;
}
BENCHMARK(BM_Open4000x3000PngToFirstFrame)
    ->Iterations(11)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

ZEPHRIN_BENCHMARK_MAIN_LEFT_OUT(
    "the click's way in through the event loop and the frame's way from its pixels to the screen "
    "(the window's backing store handed to the display server and shown), and a cold disk (the "
    "picture's file stays in memory after the first round, for libpng too)");
