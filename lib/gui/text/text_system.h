#pragma once

// The framework's text service: fonts, shaped lines with a per-frame cache, metrics and line
// wrappers, over the platform's shaping. Safe to call from any thread (wrapping runs in the
// background); the frame boundary is marked by the window on the main thread.

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "gui/text/font.h"
#include "gui/text/line_layout.h"
#include "gui/text/line_wrapper.h"

namespace gui {

class PlatformTextSystem;
struct FontRun;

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
    // length). Lines shaped in this frame or the previous one come from the cache.
    std::shared_ptr<const LineLayout> shape_line(
        std::string_view text, float font_size, std::span<const TextRun> runs,
        std::optional<float> forced_advance = std::nullopt);

    // Ends a frame: lines not shaped during it are dropped from the cache.
    void finish_frame();

    LineWrapper line_wrapper(const Font& font, float font_size);

    PlatformTextSystem& platform() { return *platform_; }
    size_t cached_line_count() const;

private:
    // A line's key: its size, forced advance and runs as fixed-size bytes, then its text, with
    // its hash computed once. Looked up as a view of one reused buffer, so a hit allocates nothing.
    struct LineKeyView {
        std::string_view bytes;
        size_t hash;
    };
    struct LineKey {
        std::string bytes;
        size_t hash;
    };
    struct LineKeyHash {
        using is_transparent = void;
        size_t operator()(const LineKey& k) const { return k.hash; }
        size_t operator()(const LineKeyView& k) const { return k.hash; }
    };
    struct LineKeyEqual {
        using is_transparent = void;
        template <typename A, typename B>
        bool operator()(const A& a, const B& b) const {
            return a.hash == b.hash && std::string_view(a.bytes) == std::string_view(b.bytes);
        }
    };
    using LineMap =
        std::unordered_map<LineKey, std::shared_ptr<const LineLayout>, LineKeyHash, LineKeyEqual>;
    FontId font_id_locked(const Font& font);

    std::shared_ptr<PlatformTextSystem> platform_;
    mutable std::mutex mutex_;
    std::vector<std::pair<Font, FontId>> font_ids_;
    LineMap current_frame_;
    LineMap previous_frame_;
    std::string key_;
    std::vector<FontRun> font_runs_;
};

}  // namespace gui
