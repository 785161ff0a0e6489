#pragma once

// Fonts and shaping through Qt: fonts registered from memory, fontconfig's families for
// everything else, QTextLayout for shaping (which also picks fallback faces per glyph).

#include <memory>

#include "gui/platform/platform_text_system.h"

class QRawFont;

namespace gui {

class QtTextSystem final : public PlatformTextSystem {
public:
    QtTextSystem();
    ~QtTextSystem() override;

    // PlatformTextSystem
    zephrin::Result<void> add_fonts(const std::vector<std::span<const uint8_t>>& fonts) override;
    std::vector<std::string> all_font_families() const override;
    FontId font_id(const Font& font) override;
    FontMetrics font_metrics(FontId font, float font_size) override;
    float advance(FontId font, float font_size, char32_t ch) override;
    LineLayout layout_line(std::string_view text, float font_size, std::span<const FontRun> runs,
                           std::optional<float> forced_advance) override;

    // The face behind a font id (requested fonts and fallback faces alike), at a pixel size.
    QRawFont raw_font(FontId font, float pixel_size) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace gui
