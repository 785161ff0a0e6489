// Loading pictures within the image limits, checking and drawing SVG, the drawing model under a
// long pen stroke, the editor's frames while that stroke is drawn live, and the annotated export
// of a large picture.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "assets/asset_source.h"
#include "assets/assets.h"
#include "components/theme/theme.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/platform/image_decoder.h"
#include "gui/platform/qt/qt_renderer.h"
#include "gui/platform/qt/qt_text_system.h"
#include "gui/scene/scene.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "gui/text/text_system.h"
#include "image_annotation/annotation_editor.h"
#include "image_annotation/mark_paths.h"
#include "image_preview/annotation.h"
#include "image_preview/drawing_model.h"
#include "image_preview/image_load.h"
#include "image_preview/svg_preview.h"

namespace {

using namespace zephrin::image_preview;
using namespace zephrin::image_annotation;

// A 4096 × 4096 picture (16 megapixels) with some structure, as PNG.
const std::string& big_png() {
    static const std::string png = [] {
        const int side = 4096;
        std::vector<uint8_t> px(size_t(side) * side * 4);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                uint8_t* p = &px[(size_t(y) * side + x) * 4];
                p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t((x ^ y) & 0xFF), p[3] = 255;
            }
        return *encode_png(side, side, px);
    }();
    return png;
}

// Close to 2 MB of SVG within the node limit: long paths.
const std::string& big_svg() {
    static const std::string svg = [] {
        std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1024\" height=\"1024\">";
        int i = 0;
        while (s.size() < (size_t(2) << 20) - 4096) {
            s += "<path fill=\"none\" stroke=\"#3B9EFF\" d=\"M0 " + std::to_string(i % 1024);
            for (int k = 0; k < 60; ++k)
                s += " L" + std::to_string((k * 17 + i) % 1024) + " " +
                     std::to_string((k * 31 + i * 7) % 1024);
            s += "\"/>";
            ++i;
        }
        return s + "</svg>";
    }();
    return svg;
}

void BM_LoadPng16Megapixels(benchmark::State& state) {
    const std::string& png = big_png();
    for (auto _ : state)
        benchmark::DoNotOptimize(load_image_with_limits(png));
    state.counters["MiB"] = double(png.size()) / (1 << 20);
}
BENCHMARK(BM_LoadPng16Megapixels)->Unit(benchmark::kMillisecond);

void BM_ParseSvg2MB(benchmark::State& state) {
    const std::string& svg = big_svg();
    for (auto _ : state)
        benchmark::DoNotOptimize(svg_preview_parse(svg));
}
BENCHMARK(BM_ParseSvg2MB)->Unit(benchmark::kMillisecond);

void BM_ParseAndDrawSvg2MB(benchmark::State& state) {
    const std::string& svg = big_svg();
    for (auto _ : state) {
        auto tree = svg_preview_parse(svg);
        benchmark::DoNotOptimize(svg_preview_rasterize(**tree, 1));
    }
    state.counters["MiB"] = double(svg.size()) / (1 << 20);
}
BENCHMARK(BM_ParseAndDrawSvg2MB)->Unit(benchmark::kMillisecond);

// A pen stroke of 5,000 points drawn point by point, as the pointer moves.
void BM_PenStroke5000Points(benchmark::State& state) {
    for (auto _ : state) {
        Drawing drawing;
        drawing.start_stroke(GestureTool::Pen, {0, 0}, 3, 0xF05252, 1);
        for (int i = 1; i < 5000; ++i)
            drawing.extend_pen({float(i), 100 + 50 * std::sin(i / 40.0f)});
        drawing.commit_change();
        benchmark::DoNotOptimize(drawing.point_total());
    }
}
BENCHMARK(BM_PenStroke5000Points)->Unit(benchmark::kMicrosecond);

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1)))];
}

// The same 5,000-point stroke drawn live in the editor, in a 1400 × 900 window over a 1200 × 700
// picture shown at its own size: each pointer move is one frame, timed from the event to the
// scene (handling, render, layout and paint) and then the Qt renderer rasterising that scene
// into the window-sized image. Counters: frame times in milliseconds (median, 95th percentile,
// worst) of the whole frame and of its two halves.
void BM_LivePenFrame5000Points(benchmark::State& state) {
    std::vector<double> scene_ms, raster_ms, frame_ms;
    size_t stroke_points = 0;
    for (auto _ : state) {
        gui::TestAppContext cx;
        std::vector<std::span<const uint8_t>> fonts;
        for (const auto& f : zephrin::assets::builtin_fonts())
            fonts.emplace_back(reinterpret_cast<const uint8_t*>(f.bytes.data()), f.bytes.size());
        gui::install_test_platform(cx.app(), fonts);
        zephrin::components::theme::Theme::install(cx.app());
        cx.app().set_global(gui::AssetSourceGlobal{zephrin::assets::embedded_asset_source()});
        std::vector<uint8_t> px(size_t(1200) * 700 * 4, 0xFF);
        auto annotation = AnnotationState::create(
            zephrin::agent::ImageAttachment::from_bytes("image/png", *encode_png(1200, 700, px)));
        auto window = gui::TestWindow::open(
            cx,
            [](gui::Window& w, gui::App& app) -> gui::AnyElement {
                return gui::div().size_full().child(render_annotation_editor_overlay(w, app));
            },
            {1400, 900});
        open_annotation_editor(window.window(), cx.app(), annotation,
                               [](const std::shared_ptr<AnnotationState>&, gui::App&) {});
        window.run_until_parked();
        window.draw();
        window.run_until_parked();
        auto editor = *annotation_editor(window.window(), cx.app());
        const gui::Bounds<> picture = cx.read(editor).image_bounds();

        auto text = cx.app().global<gui::PlatformGlobal>().text_system;
        gui::QtRenderer renderer(text->platform().as_qt());
        // Back and forth across the picture, a wave up and down: every point is a new one.
        auto point = [&](int i) {
            const float run = float(i % 2200) * 0.5f;
            const float x = (i / 2200) % 2 == 0 ? run : 1100 - run;
            return gui::Point<>{picture.origin.x + 50 + x,
                                picture.origin.y + 350 + 250 * std::sin(float(i) / 40)};
        };
        window.simulate_mouse_down(point(0));
        window.run_until_parked();
        for (int i = 1; i < 5000; ++i) {
            const auto t0 = Clock::now();
            window.simulate_mouse_move(point(i), gui::MouseButton::Left);
            window.run_until_parked();
            const double r = ms_since(t0);
            const auto t1 = Clock::now();
            gui::Scene scene = window.scene();
            scene.finish();
            renderer.render(scene, {1400, 900}, 1, gui::black());
            const double p = ms_since(t1);
            scene_ms.push_back(r);
            raster_ms.push_back(p);
            frame_ms.push_back(r + p);
        }
        window.simulate_mouse_up(point(4999));
        window.run_until_parked();
        if (!annotation->marks().empty())
            if (const auto* stroke = std::get_if<drawing::StrokeInk>(&*annotation->marks()[0]))
                stroke_points = stroke->points.size();
    }
    state.counters["points"] = double(stroke_points);
    state.counters["frame_median_ms"] = percentile(frame_ms, 0.5);
    state.counters["frame_p95_ms"] = percentile(frame_ms, 0.95);
    state.counters["frame_worst_ms"] = percentile(frame_ms, 1);
    state.counters["scene_median_ms"] = percentile(scene_ms, 0.5);
    state.counters["scene_p95_ms"] = percentile(scene_ms, 0.95);
    state.counters["raster_median_ms"] = percentile(raster_ms, 0.5);
    state.counters["raster_p95_ms"] = percentile(raster_ms, 0.95);
    // How the rasterising grows with the stroke: its first and last 500 points.
    const auto part = [](const std::vector<double>& v, size_t from, size_t to) {
        return std::vector<double>(v.begin() + std::ptrdiff_t(std::min(from, v.size())),
                                   v.begin() + std::ptrdiff_t(std::min(to, v.size())));
    };
    state.counters["raster_first500_median_ms"] = percentile(part(raster_ms, 0, 500), 0.5);
    state.counters["raster_last500_median_ms"] =
        percentile(part(raster_ms, raster_ms.size() - std::min<size_t>(500, raster_ms.size()),
                        raster_ms.size()),
                   0.5);
}
BENCHMARK(BM_LivePenFrame5000Points)->Unit(benchmark::kMillisecond)->Iterations(1);

// The painting half of the live pen frame, the two ways side by side in one run: the stroke's
// pieces as the surface paints them (arg 0: every piece stroked as a path by the renderer at every
// frame; arg 1: whole pieces drawn once into pixels, only the growing piece stroked), then the Qt
// renderer rasterising that scene into a 1400 × 900 image. The same 5,000-point wave as above,
// one point per frame. Counters: frame times in milliseconds (median, 95th percentile, last 500).
void BM_PenPiecesFrame(benchmark::State& state) {
    const bool pieces_from_pixels = state.range(0) == 1;
    gui::TestAppContext cx;
    std::vector<std::span<const uint8_t>> fonts;
    for (const auto& f : zephrin::assets::builtin_fonts())
        fonts.emplace_back(reinterpret_cast<const uint8_t*>(f.bytes.data()), f.bytes.size());
    gui::install_test_platform(cx.app(), fonts);
    auto text = cx.app().global<gui::PlatformGlobal>().text_system;
    gui::QtRenderer renderer(text->platform().as_qt());
    std::vector<double> frame_ms;
    size_t rastered = 0;
    for (auto _ : state) {
        MarkPaths paths;
        MarkPaths::Frame frame{
            std::nullopt, false, {{100, 100}, {1200, 700}}, 1200, pieces_from_pixels ? 1.f : 0.f};
        auto mark = std::make_shared<drawing::Ink>(drawing::StrokeInk{{}, 3, 0xF05252});
        auto& points = std::get<drawing::StrokeInk>(*mark).points;
        for (int i = 0; i < 5000; ++i) {
            const float run = float(i % 2200) * 0.5f;
            const float x = (i / 2200) % 2 == 0 ? run : 1100 - run;
            points.push_back({50 + x, 350 + 250 * std::sin(float(i) / 40)});
            const auto t0 = Clock::now();
            gui::Scene scene;
            benchmark::DoNotOptimize(paths.paint({mark}, frame, scene));
            scene.finish();
            renderer.render(scene, {1400, 900}, 1, gui::black());
            frame_ms.push_back(ms_since(t0));
        }
        rastered = paths.pieces_rastered();
    }
    const size_t tail = std::min<size_t>(500, frame_ms.size());
    state.counters["pieces_rastered"] = double(rastered);
    state.counters["frame_median_ms"] = percentile(frame_ms, 0.5);
    state.counters["frame_p95_ms"] = percentile(frame_ms, 0.95);
    state.counters["frame_last500_median_ms"] =
        percentile(std::vector<double>(frame_ms.end() - std::ptrdiff_t(tail), frame_ms.end()), 0.5);
}
BENCHMARK(BM_PenPiecesFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ExportAnnotated4096(benchmark::State& state) {
    AnnotationSnapshot snapshot;
    snapshot.source = zephrin::agent::ImageAttachment::from_bytes("image/png", big_png());
    std::vector<drawing::Point> points;
    for (int i = 0; i < 5000; ++i)
        points.push_back({float(i % 4000) + 40, 2000 + 1500 * std::sin(i / 300.0f)});
    snapshot.marks.push_back(
        std::make_shared<const drawing::Ink>(drawing::StrokeInk{points, 12, 0xF05252}));
    snapshot.marks.push_back(std::make_shared<const drawing::Ink>(drawing::StrokeInk{
        {{100, 100}, {3900, 100}, {3900, 3900}, {100, 3900}, {100, 100}}, 9, 0x3B9EFF}));
    snapshot.draft = drawing::Draft{std::nullopt, "Hi", {600, 600}, 160, 0xFFD43B};
    for (auto _ : state)
        benchmark::DoNotOptimize(render_annotated_png(snapshot));
}
BENCHMARK(BM_ExportAnnotated4096)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
