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

// Lines missing the cache are looked up in both frames' tables before they are shaped: sparse
// tables answer most such lookups from the bucket array alone, without touching a node.
constexpr float kLineCacheLoad = 0.25f;

TextSystem::TextSystem(std::shared_ptr<PlatformTextSystem> platform)
    : platform_(std::move(platform)) {
    current_frame_.max_load_factor(kLineCacheLoad);
    previous_frame_.max_load_factor(kLineCacheLoad);
}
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

    LineKeyView key{key_, std::hash<std::string_view>{}(key_)};
    if (auto it = current_frame_.find(key); it != current_frame_.end())
        return it->second;
    if (auto it = previous_frame_.find(key); it != previous_frame_.end()) {
        auto node = previous_frame_.extract(it);
        auto layout = node.mapped();
        current_frame_.insert(std::move(node));
        return layout;
    }
    auto layout = std::make_shared<const LineLayout>(
        platform_->layout_line(text, font_size, font_runs_, forced_advance));
    current_frame_.emplace(LineKey{key_, key.hash}, layout);
    return layout;
}

void TextSystem::finish_frame() {
    std::lock_guard lock(mutex_);
    // The lines of two frames ago go. Both tables keep their buckets, so a frame as busy as the
    // last ones neither rehashes nor allocates a bucket array; after a burst the room goes again.
    previous_frame_.swap(current_frame_);
    current_frame_.clear();
    // (Up to half a megabyte of buckets stays in any case.)
    size_t busy = std::max<size_t>(previous_frame_.size(), 64);
    if (current_frame_.bucket_count() > std::max<size_t>(16 * busy, 65536))
        current_frame_.rehash(0);
}

LineWrapper TextSystem::line_wrapper(const Font& font, float font_size) {
    return LineWrapper(platform_, font_id(font), font_size);
}

size_t TextSystem::cached_line_count() const {
    std::lock_guard lock(mutex_);
    return current_frame_.size() + previous_frame_.size();
}

}  // namespace gui
