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

// Fontconfig's current configuration is what the process's other font engines (the platform's
// glyph rasteriser) ask for each face's rendering settings. This makes it one read from the
// configuration files alone, without the system font list, so a launch that draws only the
// registered fonts reads no font caches; the first text system to need the list (a system face
// for a fallback, the family list) builds it once for the process and makes that configuration
// current instead. Once is enough; safe on any thread.
void use_font_settings_without_font_list();

// Builds the system font list now, unless it is built already, and makes its configuration
// current: for a font engine about to look fonts up by family through the current configuration.
void use_system_font_list();

}  // namespace gui
