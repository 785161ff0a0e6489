// Rendering figures: a full 1100 x 740 frame of a text-heavy window painted with the Qt renderer.
// Shaping has its own program (text_shaping_bench).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "gui/platform/qt/qt_application.h"
#include "gui/platform/qt/qt_renderer.h"
#include "gui/platform/qt/qt_text_system.h"
#include "gui/scene/scene.h"
#include "gui/text/paint_line.h"
#include "gui/text/text_system.h"
#include "sample_text.h"

namespace {

using namespace gui;

struct Fonts {
    std::shared_ptr<QtTextSystem> platform;
    std::unique_ptr<TextSystem> text;
    std::vector<std::vector<uint8_t>> files;
};

// The built-in fonts when the pinned packages are at hand; otherwise system families stand in.
Fonts& fonts() {
    static Fonts* f = [] {
        ensure_qt_application();
        auto* f = new Fonts();
        f->platform = std::make_shared<QtTextSystem>();
        f->text = std::make_unique<TextSystem>(f->platform);
        const char* npm = std::getenv("ZEPHRIN_NPM_DIR");
        std::string root = std::string(npm ? npm : "third_party/npm") + "/geist-1.10.0/dist/fonts/";
        for (const char* name :
             {"geist-mono/GeistMono-Regular.ttf", "geist-sans/Geist-Regular.ttf"}) {
            std::ifstream in(root + name, std::ios::binary);
            if (in)
                f->files.emplace_back(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
        }
        std::vector<std::span<const uint8_t>> spans;
        for (const auto& file : f->files)
            spans.emplace_back(file.data(), file.size());
        (void)f->text->add_fonts(spans);
        return f;
    }();
    return *f;
}

using zephrin::bench::sample_line;

Scene text_heavy_scene() {
    auto& f = fonts();
    Scene scene;
    scene.paint_quad(Quad{{{0, 0}, {1100, 740}}, {}, rgb(0x1e1e1e), {}, transparent_black()});
    scene.paint_quad(Quad{{{0, 0}, {1100, 36}}, {}, rgb(0x2a2a2a), {0, 0, 1, 0}, rgb(0x3a3a3a)});
    scene.paint_shadow(
        Shadow{{{760, 60}, {300, 200}}, Corners<>::all(8), {0, 4}, 16, 0, rgba(0x00000080)});
    scene.paint_quad(Quad{
        {{760, 60}, {300, 200}}, Corners<>::all(8), rgb(0x252526), Edges<>::all(1), rgb(0x444444)});
    Font mono = font("Geist Mono");
    for (int i = 0; i < 40; ++i) {
        std::string text = sample_line(i);
        TextRun runs[] = {{text.size() / 2, mono, rgb(0xd4d4d4), {}, {}, {}},
                          {text.size() - text.size() / 2, mono, rgb(0x569cd6), {}, {}, {}}};
        auto line = f.text->shape_line(text, 13, runs);
        paint_line(scene, {12, 44 + i * 17.f}, 17, *line, runs);
    }
    scene.finish();
    return scene;
}

void BM_PaintTextHeavyFrame(benchmark::State& state) {
    auto& f = fonts();
    Scene scene = text_heavy_scene();
    QtRenderer renderer(f.platform.get());
    for (auto _ : state) {
        renderer.render(scene, {1100, 740}, 1, black());
        benchmark::DoNotOptimize(&renderer);
    }
    state.counters["primitives"] = double(scene.size());
}
BENCHMARK(BM_PaintTextHeavyFrame)->Unit(benchmark::kMillisecond);

// The first frame of a window with a modal over it (the terms prompt of a first launch): the
// text-heavy window, its whole area blurred 3 px behind the modal's veil, and a card with two
// soft shadows, painted by a renderer that has drawn nothing yet, so no blur or shadow comes from
// a cache.
void BM_FirstFrameBehindAModal(benchmark::State& state) {
    auto& f = fonts();
    Scene scene = text_heavy_scene();
    Scene modal;
    for (const Primitive& prim : scene.primitives())
        modal.insert(prim.kind);
    modal.paint_backdrop_blur(BackdropBlur{{{0, 0}, {1100, 740}}, {}, 3});
    modal.paint_quad(Quad{{{0, 0}, {1100, 740}}, {}, rgba(0x00000066), {}, transparent_black()});
    const Bounds<> card{{290, 220}, {520, 300}};
    modal.paint_shadow(Shadow{card, Corners<>::all(12), {0, 20}, 25, -5, rgba(0x00000040)});
    modal.paint_shadow(Shadow{card, Corners<>::all(12), {0, 8}, 10, -6, rgba(0x00000040)});
    modal.paint_quad(Quad{card, Corners<>::all(12), rgb(0x202020), Edges<>::all(1), rgb(0x3a3a3a)});
    modal.finish();
    for (auto _ : state) {
        QtRenderer renderer(f.platform.get());
        renderer.render(modal, {1100, 740}, 1, black());
        benchmark::DoNotOptimize(&renderer);
    }
}
BENCHMARK(BM_FirstFrameBehindAModal)->Unit(benchmark::kMillisecond);

// A 1400 x 900 frame behind which a translucent 1920 x 1080 backdrop is painted from a picture
// with 1/N of its resolution (N = the argument), so the painter enlarges it N times.
void BM_PaintEnlargedBackdrop(benchmark::State& state) {
    auto& f = fonts();
    const int step = int(state.range(0));
    const int w = 1920 / step, h = 1080 / step;
    std::vector<uint8_t> bgra(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            auto a = uint8_t(((x * 7 + y * 13) / step) % 41);
            uint8_t* px = &bgra[(size_t(y) * w + x) * 4];
            px[0] = uint8_t(0xF5 * a / 255);
            px[1] = uint8_t(0xB7 * a / 255);
            px[2] = uint8_t(0x7D * a / 255);
            px[3] = a;
        }
    }
    Scene scene;
    scene.paint_quad(Quad{{{0, 0}, {1400, 900}}, {}, rgb(0x1e1e1e), {}, transparent_black()});
    ImagePrimitive image;
    image.bounds = {{0, 900 - 1080}, {1920, 1080}};
    image.image = ImageData::from_premultiplied_bgra(w, h, std::move(bgra));
    scene.paint_image(std::move(image));
    scene.finish();
    QtRenderer renderer(f.platform.get());
    for (auto _ : state) {
        renderer.render(scene, {1400, 900}, 1, black());
        benchmark::DoNotOptimize(&renderer);
    }
}
BENCHMARK(BM_PaintEnlargedBackdrop)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
