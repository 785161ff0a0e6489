#pragma once

// The text system of the Qt platform: HarfBuzz shaping (text/), plus Qt raw fonts made from the
// same font bytes, through which the renderer draws shaped glyph runs.

#include <memory>

#include "gui/text/harfbuzz_text_system.h"

class QRawFont;

namespace gui {

class QtTextSystem final : public HarfBuzzTextSystem {
public:
    QtTextSystem();
    ~QtTextSystem() override;
    QtTextSystem* as_qt() override { return this; }

    // The face behind a font id (requested fonts and fallback faces alike), at a pixel size.
    QRawFont raw_font(FontId font, float pixel_size) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace gui
