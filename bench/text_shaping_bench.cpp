// Shaping figures side by side: the framework's line shaping against HarfBuzz alone on the same
// 10,000 distinct lines (Geist Mono, 13 px), and a line-cache hit for an unchanged line.

#include <benchmark/benchmark.h>
#include <hb.h>

#include <algorithm>
#include <chrono>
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

// HarfBuzz alone: a buffer per line, the font at 13 px, glyphs, clusters and positions read back.
class RawHarfBuzz {
public:
    RawHarfBuzz() {
        auto& f = fonts();
        blob_ = hb_blob_create(reinterpret_cast<const char*>(f.mono.data()),
                               unsigned(f.mono.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        face_ = hb_face_create(blob_, 0);
        font_ = hb_font_create(face_);
        hb_font_set_scale(font_, 13 * 64, 13 * 64);
        buffer_ = hb_buffer_create();
    }
    ~RawHarfBuzz() {
        hb_buffer_destroy(buffer_);
        hb_font_destroy(font_);
        hb_face_destroy(face_);
        hb_blob_destroy(blob_);
    }
    RawHarfBuzz(const RawHarfBuzz&) = delete;
    RawHarfBuzz& operator=(const RawHarfBuzz&) = delete;

    void shape_all() {
        for (const auto& text : lines()) {
            hb_buffer_clear_contents(buffer_);
            hb_buffer_add_utf8(buffer_, text.data(), int(text.size()), 0, int(text.size()));
            hb_buffer_guess_segment_properties(buffer_);
            hb_shape(font_, buffer_, nullptr, 0);
            unsigned count = 0;
            hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer_, &count);
            hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer_, nullptr);
            // Every field the framework reads back: glyph, cluster, advance and offsets.
            unsigned sum = 0;
            for (unsigned g = 0; g < count; ++g)
                sum += infos[g].codepoint + infos[g].cluster + unsigned(positions[g].x_advance) +
                       unsigned(positions[g].x_offset) + unsigned(positions[g].y_offset);
            benchmark::DoNotOptimize(sum);
        }
    }

private:
    hb_blob_t* blob_;
    hb_face_t* face_;
    hb_font_t* font_;
    hb_buffer_t* buffer_;
};

// The framework: `TextSystem::shape_line` with every line missing the cache, so the figure holds
// the key, the shaped line's glyphs and clusters, the cache insertion and the frame ends that
// drop the lines again.
void shape_all_through_the_cache() {
    auto& f = fonts();
    // One style run kept from line to line, as the raw side keeps its buffer.
    static TextRun run{0, font("Geist Mono"), white(), {}, {}, {}};
    for (const auto& text : lines()) {
        run.len = text.size();
        benchmark::DoNotOptimize(f.text->shape_line(text, 13, std::span(&run, 1)));
    }
    // Two frame ends empty the line cache, so every round shapes afresh.
    f.text->finish_frame();
    f.text->finish_frame();
}

void BM_RawHarfBuzz10000Lines(benchmark::State& state) {
    RawHarfBuzz raw;
    for (auto _ : state)
        raw.shape_all();
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_RawHarfBuzz10000Lines)->Unit(benchmark::kMillisecond);

void BM_Shape10000Lines(benchmark::State& state) {
    for (auto _ : state)
        shape_all_through_the_cache();
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Shape10000Lines)->Unit(benchmark::kMillisecond);

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The two above side by side: each round shapes the lines both ways, one right after the other
// (which goes first alternates), so a drift of the shared machine falls on both halves of a
// round alike. Reports the medians of the rounds: each side's milliseconds and their ratio.
// ZEPHRIN_SHAPING_ROUNDS sets the number of rounds.
void BM_ShapeBesideRawHarfBuzz(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    RawHarfBuzz raw;
    raw.shape_all();
    shape_all_through_the_cache();
    std::vector<double> ours_ms, raw_ms, ratios;
    bool raw_first = true;
    for (auto _ : state) {
        auto t0 = Clock::now();
        raw_first ? raw.shape_all() : shape_all_through_the_cache();
        auto t1 = Clock::now();
        raw_first ? shape_all_through_the_cache() : raw.shape_all();
        auto t2 = Clock::now();
        double first = std::chrono::duration<double, std::milli>(t1 - t0).count();
        double second = std::chrono::duration<double, std::milli>(t2 - t1).count();
        raw_ms.push_back(raw_first ? first : second);
        ours_ms.push_back(raw_first ? second : first);
        ratios.push_back(ours_ms.back() / raw_ms.back());
        raw_first = !raw_first;
    }
    state.counters["ours_ms"] = median(ours_ms);
    state.counters["raw_ms"] = median(raw_ms);
    state.counters["ratio"] = median(ratios);
}

int shaping_rounds() {
    const char* rounds = std::getenv("ZEPHRIN_SHAPING_ROUNDS");
    return rounds && std::atoi(rounds) > 0 ? std::atoi(rounds) : 31;
}
BENCHMARK(BM_ShapeBesideRawHarfBuzz)->Iterations(shaping_rounds())->Unit(benchmark::kMillisecond);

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
