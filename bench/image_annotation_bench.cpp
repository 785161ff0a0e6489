// Loading pictures within the image limits, checking and drawing SVG, the drawing model under a
// long pen stroke, and the annotated export of a large picture.

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "gui/platform/image_decoder.h"
#include "image_preview/annotation.h"
#include "image_preview/drawing_model.h"
#include "image_preview/image_load.h"
#include "image_preview/svg_preview.h"

namespace {

using namespace zephrin::image_preview;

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
