// Video playback in the app's paint: a 1080p VP8 file (made here with GStreamer's test source)
// played by the video view in a 1400 × 900 window, drawn the way the application draws a frame:
// render, layout and paint of the view into a scene, then the Qt renderer rasterising that scene
// into the window-sized backing image, which scales the 1920 × 1080 picture into the video area.
// The window draws on every tick of a 60 Hz display clock while the view asks for the next frame,
// the platform's events running in between, as the main loop does.
//
// Figures: the time of each drawn frame (render + rasterise, median, 95th percentile and worst),
// and how many of the file's pictures reached the screen (a picture replaced by a newer one
// before any frame drew it was dropped).
//
// Also: the conversion of one 1080p 4:2:0 picture to BGRA, which the player runs off the main
// thread for every decoded picture.
//
// Run: build/bench/video_playback_bench [seconds of video, default 5]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "assets/asset_source.h"
#include "assets/assets.h"
#include "components/theme/theme.h"
#include "gui/element/svg.h"
#include "gui/element/view.h"
#include "gui/platform/qt/qt_renderer.h"
#include "gui/platform/qt/qt_text_system.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "gui/text/text_system.h"
#include "video/frame_convert.h"
#include "video/platform_player.h"
#include "video_player/video_view.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1)))];
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path sample = fs::temp_directory_path() / "zephrin-video-bench-1080p.mov";
    const std::string make =
        "gst-launch-1.0 -q videotestsrc pattern=ball num-buffers=" + std::to_string(seconds * 30) +
        " ! video/x-raw,width=1920,height=1080,framerate=30/1 ! vp8enc "
        "deadline=1 ! qtmux ! filesink location=" +
        sample.string() + " >/dev/null 2>&1";
    std::printf("making a %d s 1080p VP8 sample…\n", seconds);
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "gst-launch-1.0 could not make the sample\n");
        return 1;
    }

    gui::TestAppContext cx;
    std::vector<std::span<const uint8_t>> fonts;
    for (const auto& f : zephrin::assets::builtin_fonts())
        fonts.emplace_back(reinterpret_cast<const uint8_t*>(f.bytes.data()), f.bytes.size());
    gui::install_test_platform(cx.app(), fonts);
    zephrin::components::theme::Theme::install(cx.app());
    cx.app().set_global(gui::AssetSourceGlobal{zephrin::assets::embedded_asset_source()});

    std::optional<gui::Entity<zephrin::video_player::VideoView>> view;
    auto window = gui::TestWindow::open(cx,
                                        [&](gui::Window& w, gui::App& app) {
                                            if (!view)
                                                view = zephrin::video_player::new_video_view(
                                                    app, w, sample.string());
                                            return gui::view(*view);
                                        },
                                        {1400, 900});
    window.run_until_parked();

    auto text = cx.app().global<gui::PlatformGlobal>().text_system;
    gui::QtRenderer renderer(text->platform().as_qt());
    auto draw = [&] {
        window.window().draw();
        window.run_until_parked();
        gui::Scene scene = window.scene();
        scene.finish();
        renderer.render(scene, {1400, 900}, 1, gui::black());
    };

    // Wait for the first picture, then play.
    const auto loading = Clock::now();
    while (!cx.read(*view).player().frame() && ms_since(loading) < 10000) {
        zephrin::video::process_platform_events(5);
        draw();
    }
    if (!cx.read(*view).player().frame()) {
        std::fprintf(stderr, "no picture: %s\n", cx.read(*view).error().value_or("").c_str());
        return 1;
    }
    // The still shown before playing is not one of the played pictures.
    const uint64_t still = cx.read(*view).player().frame()->id;
    cx.update(*view, [](zephrin::video_player::VideoView& v, auto& c) { v.toggle_playback(c); });
    draw();

    std::vector<double> render_ms, raster_ms, frame_ms;
    std::set<uint64_t> shown;
    const auto start = Clock::now();
    // A 60 Hz display: each frame starts on its tick, the platform's events run in between.
    constexpr double kTick = 1000.0 / 60.0;
    int tick = 0;
    while (ms_since(start) < (seconds + 2) * 1000.0) {
        ++tick;
        const double wait = tick * kTick - ms_since(start);
        zephrin::video::process_platform_events(std::max(0, static_cast<int>(wait)));
        if (!window.window().animation_frame_requested())
            break;  // ended: the view went idle
        const auto t0 = Clock::now();
        window.window().draw();
        window.run_until_parked();
        const double r = ms_since(t0);
        const auto t1 = Clock::now();
        gui::Scene scene = window.scene();
        scene.finish();
        renderer.render(scene, {1400, 900}, 1, gui::black());
        const double p = ms_since(t1);
        render_ms.push_back(r);
        raster_ms.push_back(p);
        frame_ms.push_back(r + p);
        if (const auto& frame = cx.read(*view).player().frame(); frame && frame->id != still)
            shown.insert(frame->id);
    }

    const int decoded = seconds * 30;
    std::printf("frames drawn: %zu in %.1f s\n", frame_ms.size(), ms_since(start) / 1000);
    // The paused still is picture 0; playing may show it again or decode it anew.
    std::printf(
        "pictures in the file: %d; distinct pictures drawn while playing: %zu, after the "
        "paused still of picture 0\n",
        decoded, shown.size());
    std::printf("render+layout+paint  median %.2f ms  p95 %.2f ms  worst %.2f ms\n",
                percentile(render_ms, 0.5), percentile(render_ms, 0.95), percentile(render_ms, 1));
    std::printf("rasterise            median %.2f ms  p95 %.2f ms  worst %.2f ms\n",
                percentile(raster_ms, 0.5), percentile(raster_ms, 0.95), percentile(raster_ms, 1));
    std::printf("whole frame          median %.2f ms  p95 %.2f ms  worst %.2f ms\n",
                percentile(frame_ms, 0.5), percentile(frame_ms, 0.95), percentile(frame_ms, 1));

    // One 1080p picture of the decoder's usual layout (Y, then U and V at half size).
    std::vector<uint8_t> y(1920 * 1080), u(960 * 540), v(960 * 540);
    for (size_t i = 0; i < y.size(); ++i)
        y[i] = static_cast<uint8_t>(i * 7);
    for (size_t i = 0; i < u.size(); ++i) {
        u[i] = static_cast<uint8_t>(i * 3);
        v[i] = static_cast<uint8_t>(i * 5);
    }
    zephrin::video::Picture picture;
    picture.width = 1920;
    picture.height = 1080;
    picture.planes = {y.data(), u.data(), v.data()};
    picture.strides = {1920, 960, 960};
    std::vector<double> convert_ms;
    for (int i = 0; i < 40; ++i) {
        const auto t = Clock::now();
        auto image = zephrin::video::convert_picture(picture);
        convert_ms.push_back(ms_since(t));
        if (!image)
            return 1;
    }
    std::printf("1080p picture to BGRA median %.2f ms  worst %.2f ms (off the main thread)\n",
                percentile(convert_ms, 0.5), percentile(convert_ms, 1));

    std::error_code ignored;
    fs::remove(sample, ignored);
    return 0;
}
