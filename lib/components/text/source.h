#pragma once

// What a text view shows (`TextSource`) and how it is styled (`TextViewStyle`). Their equality
// decides whether a text is parsed again, so it is part of their meaning: string texts compare by
// content, rope texts (made by appending) by identity.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "components/text/syntax.h"
#include "gui/element/style.h"

namespace zephrin::components::text {

enum class TextFormat : uint8_t { Markdown = 0, Plain = 1 };

// A text grown by appends. Every append makes a new record; records made by appending to the
// newest record share one buffer that only grows, so streaming costs the appended bytes only.
class RopeText {
public:
    RopeText(std::string text);
    // A new record holding this text followed by `more`.
    std::shared_ptr<const RopeText> append(std::string_view more) const;
    // The whole text, flattened on first use and kept.
    const std::string& flat() const;
    size_t size() const { return length_; }
    // Bytes [from, size()) without flattening the text.
    std::string copy_from(size_t from) const;
    // The first `count` bytes (all when there are fewer), without flattening the text.
    std::string copy_prefix(size_t count) const;
    // Whether `earlier` is a record this one was appended to, directly or not: then it is this
    // text's beginning, known without comparing bytes.
    bool extends(const RopeText& earlier) const;

private:
    struct Buffer {
        std::mutex mutex;
        std::string data;
    };
    RopeText(std::shared_ptr<Buffer> buffer, size_t length)
        : buffer_(std::move(buffer)), length_(length) {}

    std::shared_ptr<Buffer> buffer_;
    size_t length_{};
    mutable std::once_flag flattened_;
    mutable std::string flat_;
};

class TextSource {
public:
    TextSource() = default;
    TextSource(TextFormat format, std::string text);
    static TextSource markdown(std::string text) { return {TextFormat::Markdown, std::move(text)}; }
    static TextSource plain(std::string text) { return {TextFormat::Plain, std::move(text)}; }

    TextFormat format() const { return format_; }
    const std::string& text() const;
    size_t size() const;
    // Whether this text begins with all of `earlier`'s (of either format).
    bool extends(const TextSource& earlier) const;
    // Bytes from `from` on, copied into `scratch` only when the text is not in one piece already.
    std::string_view text_from(size_t from, std::string& scratch) const;
    // The first `count` bytes (all when there are fewer), without flattening a grown text.
    std::string prefix(size_t count) const;
    // Appends at the end; the source then holds a new rope record, unequal to every earlier value.
    void push_str(std::string_view more);

    friend bool operator==(const TextSource& a, const TextSource& b);

private:
    TextFormat format_{TextFormat::Markdown};
    std::variant<std::shared_ptr<const std::string>, std::shared_ptr<const RopeText>> text_ =
        std::make_shared<const std::string>();
};

using HeadingSize = std::function<float(uint8_t level, float base_size)>;

struct TextViewStyle {
    gui::TextStyleRefinement style;
    std::optional<std::string> font_family;
    std::optional<std::string> link_base;
    SyntaxThemeRef syntax = std::make_shared<const SyntaxTheme>();
    std::shared_ptr<const HeadingSize> heading_size;
    float block_spacing{14.f};
    float heading_base_size{14.f};

    friend bool operator==(const TextViewStyle& a, const TextViewStyle& b);
};

bool same_refinement(const gui::TextStyleRefinement& a, const gui::TextStyleRefinement& b);

}  // namespace zephrin::components::text
