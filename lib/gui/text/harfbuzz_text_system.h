#pragma once

// Fonts and shaping with HarfBuzz: font files registered from memory, fontconfig's faces for
// system families and for characters no requested face has, the Unicode bidirectional algorithm
// for right-to-left text. Platforms draw the glyphs from the same font bytes (`face_bytes`).

#include <memory>
#include <span>

#include "gui/platform/platform_text_system.h"

namespace gui {

class HarfBuzzTextSystem : public PlatformTextSystem {
public:
    HarfBuzzTextSystem();
    ~HarfBuzzTextSystem() override;
    HarfBuzzTextSystem* as_harfbuzz() final { return this; }
    HarfBuzzTextSystem(const HarfBuzzTextSystem&) = delete;
    HarfBuzzTextSystem& operator=(const HarfBuzzTextSystem&) = delete;

    // PlatformTextSystem
    zephrin::Result<void> add_fonts(const std::vector<std::span<const uint8_t>>& fonts) override;
    zephrin::Result<void> add_font_files(const std::vector<FontFile>& files) override;
    std::vector<std::string> all_font_families() const override;
    FontId font_id(const Font& font) override;
    FontMetrics font_metrics(FontId font, float font_size) override;
    float advance(FontId font, float font_size, char32_t ch) override;
    LineLayout layout_line(std::string_view text, float font_size, std::span<const FontRun> runs,
                           std::optional<float> forced_advance) override;

    // The font file behind a font id (requested fonts and the faces of shaped runs alike) and the
    // face's index in it. The bytes live as long as the text system; empty for unknown ids.
    struct FaceBytes {
        std::span<const uint8_t> bytes;
        unsigned index{};
    };
    FaceBytes face_bytes(FontId font) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace gui
