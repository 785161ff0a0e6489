#include "gui/text/text_system.h"

#include <functional>

#include "gui/platform/platform_text_system.h"

namespace gui {

size_t TextSystem::LineKeyHash::operator()(const LineKey& k) const {
    size_t h = std::hash<std::string>{}(k.text);
    auto mix = [&](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<float>{}(k.font_size));
    for (const auto& [len, font] : k.runs) {
        mix(len);
        mix(font);
    }
    if (k.forced_advance)
        mix(std::hash<float>{}(*k.forced_advance));
    return h;
}

TextSystem::TextSystem(std::shared_ptr<PlatformTextSystem> platform)
    : platform_(std::move(platform)) {}
TextSystem::~TextSystem() = default;

zephrin::Result<void> TextSystem::add_fonts(const std::vector<std::span<const uint8_t>>& fonts) {
    std::lock_guard lock(mutex_);
    auto result = platform_->add_fonts(fonts);
    // Families may now resolve differently.
    font_ids_.clear();
    current_frame_.clear();
    previous_frame_.clear();
    return result;
}

std::vector<std::string> TextSystem::all_font_families() const {
    std::lock_guard lock(mutex_);
    return platform_->all_font_families();
}

FontId TextSystem::font_id(const Font& font) {
    std::lock_guard lock(mutex_);
    for (const auto& [f, id] : font_ids_)
        if (f == font)
            return id;
    FontId id = platform_->font_id(font);
    font_ids_.emplace_back(font, id);
    return id;
}

FontMetrics TextSystem::metrics(const Font& font, float font_size) {
    FontId id = font_id(font);
    std::lock_guard lock(mutex_);
    return platform_->font_metrics(id, font_size);
}

std::shared_ptr<const LineLayout> TextSystem::shape_line(std::string_view text, float font_size,
                                                         std::span<const TextRun> runs,
                                                         std::optional<float> forced_advance) {
    LineKey key{std::string(text), font_size, {}, forced_advance};
    key.runs.reserve(runs.size());
    for (const auto& run : runs)
        key.runs.emplace_back(run.len, font_id(run.font));

    std::lock_guard lock(mutex_);
    if (auto it = current_frame_.find(key); it != current_frame_.end())
        return it->second;
    if (auto it = previous_frame_.find(key); it != previous_frame_.end()) {
        auto layout = it->second;
        previous_frame_.erase(it);
        current_frame_.emplace(std::move(key), layout);
        return layout;
    }
    std::vector<FontRun> font_runs;
    font_runs.reserve(key.runs.size());
    for (const auto& [len, id] : key.runs)
        font_runs.push_back({len, id});
    auto layout = std::make_shared<const LineLayout>(
        platform_->layout_line(text, font_size, font_runs, forced_advance));
    current_frame_.emplace(std::move(key), layout);
    return layout;
}

void TextSystem::finish_frame() {
    std::lock_guard lock(mutex_);
    previous_frame_ = std::move(current_frame_);
    current_frame_ = {};
}

LineWrapper TextSystem::line_wrapper(const Font& font, float font_size) {
    return LineWrapper(platform_, font_id(font), font_size);
}

size_t TextSystem::cached_line_count() const {
    std::lock_guard lock(mutex_);
    return current_frame_.size() + previous_frame_.size();
}

}  // namespace gui
