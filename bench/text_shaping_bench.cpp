// Shaping figures side by side: the framework's line shaping against HarfBuzz alone on the same
// 10,000 distinct lines (Geist Mono, 13 px), and a line-cache hit for an unchanged line.

#include <benchmark/benchmark.h>
#include <hb.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "gui/text/harfbuzz_text_system.h"
#include "gui/text/text_system.h"
#include "sample_text.h"

namespace {

using namespace gui;

struct Fonts {
    std::shared_ptr<HarfBuzzTextSystem> platform;
    std::unique_ptr<TextSystem> text;
    std::vector<uint8_t> mono;
};

Fonts& fonts() {
    static Fonts* f = [] {
        auto* f = new Fonts();
        f->platform = std::make_shared<HarfBuzzTextSystem>();
        f->text = std::make_unique<TextSystem>(f->platform);
        const char* npm = std::getenv("ZEPHRIN_NPM_DIR");
        std::string path = std::string(npm ? npm : "third_party/npm") +
                           "/geist-1.10.0/dist/fonts/geist-mono/GeistMono-Regular.ttf";
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            fprintf(stderr, "missing %s (set ZEPHRIN_NPM_DIR)\n", path.c_str());
            std::exit(1);
        }
        f->mono.assign(std::istreambuf_iterator<char>(in), {});
        (void)f->text->add_fonts({std::span<const uint8_t>(f->mono)});
        return f;
    }();
    return *f;
}

using zephrin::bench::sample_line;

const std::vector<std::string>& lines() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> out;
        for (int i = 0; i < 10000; ++i)
            out.push_back(sample_line(i));
        return out;
    }();
    return all;
}

// HarfBuzz alone: a buffer per line, the font at 13 px, glyphs and positions read back.
void BM_RawHarfBuzz10000Lines(benchmark::State& state) {
    auto& f = fonts();
    hb_blob_t* blob =
        hb_blob_create(reinterpret_cast<const char*>(f.mono.data()), unsigned(f.mono.size()),
                       HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    hb_font_set_scale(font, 13 * 64, 13 * 64);
    hb_buffer_t* buffer = hb_buffer_create();
    for (auto _ : state) {
        for (const auto& text : lines()) {
            hb_buffer_clear_contents(buffer);
            hb_buffer_add_utf8(buffer, text.data(), int(text.size()), 0, int(text.size()));
            hb_buffer_guess_segment_properties(buffer);
            hb_shape(font, buffer, nullptr, 0);
            unsigned count = 0;
            hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
            hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
            int x = 0;
            for (unsigned g = 0; g < count; ++g)
                x += positions[g].x_advance + int(infos[g].cluster);
            benchmark::DoNotOptimize(x);
        }
    }
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_RawHarfBuzz10000Lines)->Unit(benchmark::kMillisecond);

// The framework: `TextSystem::shape_line` with every line missing the cache, so the figure holds
// the key, the shaped line's glyphs and clusters and the cache insertion.
void BM_Shape10000Lines(benchmark::State& state) {
    auto& f = fonts();
    Font mono = font("Geist Mono");
    for (auto _ : state) {
        for (const auto& text : lines()) {
            TextRun run{text.size(), mono, white(), {}, {}, {}};
            benchmark::DoNotOptimize(f.text->shape_line(text, 13, std::span(&run, 1)));
        }
        // Two frame ends empty the line cache, so every iteration shapes afresh.
        f.text->finish_frame();
        f.text->finish_frame();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Shape10000Lines)->Unit(benchmark::kMillisecond);

// The shaper alone, without the line cache around it.
void BM_ShapeUncached10000Lines(benchmark::State& state) {
    auto& f = fonts();
    FontRun run{0, f.text->font_id(font("Geist Mono"))};
    for (auto _ : state) {
        for (const auto& text : lines()) {
            run.len = text.size();
            benchmark::DoNotOptimize(f.platform->layout_line(text, 13, std::span(&run, 1), {}));
        }
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ShapeUncached10000Lines)->Unit(benchmark::kMillisecond);

// An unchanged line asked for again in the same frame.
void BM_LineCacheHit(benchmark::State& state) {
    auto& f = fonts();
    const std::string& text = lines()[42];
    TextRun run{text.size(), font("Geist Mono"), white(), {}, {}, {}};
    (void)f.text->shape_line(text, 13, std::span(&run, 1));
    for (auto _ : state)
        benchmark::DoNotOptimize(f.text->shape_line(text, 13, std::span(&run, 1)));
}
BENCHMARK(BM_LineCacheHit);

}  // namespace
