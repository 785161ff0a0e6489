#pragma once

// The platform's font and shaping service. The framework-facing `TextSystem` (text/) adds the
// per-frame line cache and wrapping on top of it.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "gui/text/font.h"
#include "gui/text/font_file.h"
#include "gui/text/line_layout.h"

namespace gui {

class HarfBuzzTextSystem;
class QtTextSystem;

// What shaping needs of a run: its byte length and resolved font.
struct FontRun {
    size_t len{};
    FontId font{};
};

class PlatformTextSystem {
public:
    virtual ~PlatformTextSystem() = default;

    // The same object as the shaping text system, or as the toolkit's that also draws glyphs,
    // when it is one.
    virtual HarfBuzzTextSystem* as_harfbuzz() { return nullptr; }
    virtual QtTextSystem* as_qt() { return nullptr; }

    // Registers font files (TTF/OTF bytes). The bytes are borrowed: they must stay valid for the
    // life of the text system (the application passes data embedded in the executable).
    virtual zephrin::Result<void> add_fonts(const std::vector<std::span<const uint8_t>>& fonts) = 0;
    // The same, for files whose face may be described ahead (see FontFile); platforms that
    // read every file at once ignore the descriptions.
    virtual zephrin::Result<void> add_font_files(const std::vector<FontFile>& files) {
        std::vector<std::span<const uint8_t>> fonts;
        for (const FontFile& file : files)
            fonts.push_back(file.bytes);
        return add_fonts(fonts);
    }
    virtual std::vector<std::string> all_font_families() const = 0;
    // Resolves a font request to an id. Unknown families fall back to the system's families.
    virtual FontId font_id(const Font& font) = 0;
    virtual FontMetrics font_metrics(FontId font, float font_size) = 0;
    // The advance of one character, with fallbacks for glyphs the font lacks.
    virtual float advance(FontId font, float font_size, char32_t ch) = 0;
    // Shapes one line of UTF-8 text (no line breaks). The runs cover the text; a shortfall is
    // shaped in the last run's font. With `forced_advance`, every character cell is advanced by
    // exactly that width (terminals).
    virtual LineLayout layout_line(std::string_view text, float font_size,
                                   std::span<const FontRun> runs,
                                   std::optional<float> forced_advance = std::nullopt) = 0;
};

// Reads the system's font configuration files (not its font list), which the platform's font
// engines consult the first time any text is drawn. Safe on any thread, at any time: a launch
// calls it off the main thread while the window is still being set up, so the first frame finds
// it read.
void load_system_font_configuration();

}  // namespace gui
