/*
 * Lays out text by arithmetic instead of real fonts, so a test can work out widths and x positions
 * by hand. Layout runs name fonts by the ids that font_id hands out. The counters record how the
 * layer above used the platform, which is how a test tells a cached line from a newly shaped one.
 */
#pragma once

// A platform text system for tests of the layers above it: every character is one glyph whose
// id is its code point and whose advance is `advance` pixels ("W" is twice as wide).

#include <algorithm>
#include <string>

#include "gui/platform/platform_text_system.h"
#include "gui/text/line_wrapper.h"

namespace gui::testing {

class FakeTextPlatform : public PlatformTextSystem {
public:
    zephrin::Result<void> add_fonts(const std::vector<std::span<const uint8_t>>&) override {
        return {};
    }
    std::vector<std::string> all_font_families() const override { return {"Fake"}; }
    // The id is the font's index in `fonts`: the first font gets 0, the next different one 1, and
    // an equal font gets its old id back.
    FontId font_id(const Font& font) override {
        for (size_t i = 0; i < fonts.size(); ++i)
            if (fonts[i] == font)
                return FontId(i);
        fonts.push_back(font);
        return FontId(fonts.size() - 1);
    }
    FontMetrics font_metrics(FontId, float font_size) override {
        return {font_size * 0.8f, font_size * 0.2f, advance_px, 0, 1, 1};
    }
    float advance(FontId, float, char32_t ch) override {
        ++advance_calls;
        return ch == 'W' ? 2 * advance_px : advance_px;
    }
    LineLayout layout_line(std::string_view text, float font_size, std::span<const FontRun> runs,
                           std::optional<float> forced_advance) override {
        ++layout_calls;
        longest_layout = std::max(longest_layout, text.size());
        LineLayout line;
        line.font_size = font_size;
        line.len = text.size();
        line.ascent = font_size * 0.8f;
        line.descent = font_size * 0.2f;
        LineLayoutBuilder builder;
        size_t i = 0, run = 0, run_end = runs.empty() ? text.size() : runs[0].len;
        float x = 0;
        while (i < text.size()) {
            // Zero-length runs are stepped over here, and the last run is never left, so it also
            // takes any text beyond the runs' total.
            while (run + 1 < runs.size() && i >= run_end)
                run_end += runs[++run].len;
            FontId font = runs.empty() ? 0 : runs[run].font;
            size_t start = i;
            char32_t ch = decode_utf8(text, i);
            builder.add_glyph(font, {GlyphId(ch), x, uint32_t(start)});
            // A forced advance also replaces the double width of 'W': "aWb" forced to 8 is 24
            // wide, not 40.
            x += forced_advance ? *forced_advance : (ch == 'W' ? 2 * advance_px : advance_px);
        }
        line.width = x;
        builder.finish(line);
        return line;
    }

    std::vector<Font> fonts;
    float advance_px{10};
    int layout_calls{0};
    // The most bytes shaped in one call.
    size_t longest_layout{0};
    int advance_calls{0};
};

}  // namespace gui::testing
