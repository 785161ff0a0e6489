#include "gui/text/text_system.h"

#include <algorithm>
#include <functional>

#include "gui/platform/platform_text_system.h"

namespace gui {

namespace {

template <typename T>
void append_bytes(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

TextSystem::TextSystem(std::shared_ptr<PlatformTextSystem> platform)
    : platform_(std::move(platform)) {}
TextSystem::~TextSystem() = default;

zephrin::Result<void> TextSystem::add_fonts(const std::vector<std::span<const uint8_t>>& fonts) {
    std::lock_guard lock(mutex_);
    auto result = platform_->add_fonts(fonts);
    // Families may now resolve differently.
    font_ids_.clear();
    lines_.clear();
    return result;
}

std::vector<std::string> TextSystem::all_font_families() const {
    std::lock_guard lock(mutex_);
    return platform_->all_font_families();
}

FontId TextSystem::font_id(const Font& font) {
    std::lock_guard lock(mutex_);
    return font_id_locked(font);
}

FontId TextSystem::font_id_locked(const Font& font) {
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
    std::lock_guard lock(mutex_);
    font_runs_.clear();
    for (const auto& run : runs)
        font_runs_.push_back({run.len, font_id_locked(run.font)});
    key_.clear();
    append_bytes(key_, font_size);
    append_bytes(key_, forced_advance.value_or(-1.f));
    append_bytes(key_, runs.size());
    for (const auto& run : font_runs_) {
        append_bytes(key_, run.len);
        append_bytes(key_, run.font);
    }
    key_.append(text);

    size_t hash = std::hash<std::string_view>{}(key_);
    if (auto layout = lines_.find(key_, hash))
        return layout;
    auto layout = std::make_shared<const LineLayout>(
        platform_->layout_line(text, font_size, font_runs_, forced_advance));
    lines_.insert(key_, hash, layout);
    return layout;
}

void TextSystem::finish_frame() {
    std::lock_guard lock(mutex_);
    lines_.finish_frame();
}

LineWrapper TextSystem::line_wrapper(const Font& font, float font_size) {
    return LineWrapper(platform_, font_id(font), font_size);
}

size_t TextSystem::cached_line_count() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
}

}  // namespace gui
