#pragma once

// The framework's text service: fonts, shaped lines with a per-frame cache, metrics and line
// wrappers, over the platform's shaping. Safe to call from any thread (wrapping runs in the
// background); the frame boundary is marked by the window on the main thread.

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "gui/text/font.h"
#include "gui/text/line_cache.h"
#include "gui/text/line_layout.h"
#include "gui/text/line_wrapper.h"

namespace gui {

class PlatformTextSystem;
struct FontRun;

// The most of one line the platform shapes at once. A longer line (an agent may send megabytes
// without a line break) is shaped in pieces of at most this size, cut after a space where one is
// near, and laid end to end: the shaper's buffers stay small whatever the line. Kerning, ligatures
// and right-to-left ordering do not reach across a cut.
inline constexpr size_t kShapePieceBytes = 4096;

// Shapes `text` as PlatformTextSystem::layout_line does, in pieces of at most kShapePieceBytes.
LineLayout shape_in_pieces(PlatformTextSystem& platform, std::string_view text, float font_size,
                           std::span<const FontRun> runs,
                           std::optional<float> forced_advance = std::nullopt);

class TextSystem {
public:
    explicit TextSystem(std::shared_ptr<PlatformTextSystem> platform);
    ~TextSystem();

    // Registers font files in one call; see PlatformTextSystem::add_fonts for the bytes' lifetime.
    zephrin::Result<void> add_fonts(const std::vector<std::span<const uint8_t>>& fonts);
    std::vector<std::string> all_font_families() const;

    FontId font_id(const Font& font);
    FontMetrics metrics(const Font& font, float font_size);
    // Advance of "M", ascent and descent: what a terminal sizes its cells from.
    float em_advance(const Font& font, float font_size) {
        return metrics(font, font_size).m_advance;
    }

    // Shapes one line of text with its style runs (their `len` values should sum to the text's
    // length); the bidirectional controls of runs that show them are shaped as their
    // abbreviations (shown_controls.h). Lines shaped in this frame or the previous one come from
    // the cache.
    std::shared_ptr<const LineLayout> shape_line(
        std::string_view text, float font_size, std::span<const TextRun> runs,
        std::optional<float> forced_advance = std::nullopt);

    // Ends a frame: lines not shaped during it are dropped from the cache.
    void finish_frame();

    LineWrapper line_wrapper(const Font& font, float font_size);

    PlatformTextSystem& platform() { return *platform_; }
    size_t cached_line_count() const;

private:
    FontId font_id_locked(const Font& font);

    std::shared_ptr<PlatformTextSystem> platform_;
    mutable std::mutex mutex_;
    std::vector<std::pair<Font, FontId>> font_ids_;
    LineCache lines_;
    // A line's key: its size, forced advance and runs as fixed-size bytes, then its text. Built
    // in one reused buffer, so a cache hit allocates nothing.
    std::string key_;
    std::vector<FontRun> font_runs_;
};

}  // namespace gui
