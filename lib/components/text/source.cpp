/*
 * Holds the text shown by a view and the comparisons that tell whether a source or style has
 * changed. A source starts as one shared string and turns into a rope record at its first append.
 * Rope records are a length over a shared buffer, so an older record keeps reading its own
 * beginning while newer ones grow the buffer under its mutex.
 */
#include "components/text/source.h"

#include <algorithm>

#include "base/panic.h"

namespace zephrin::components::text {

RopeText::RopeText(std::string text) : buffer_(std::make_shared<Buffer>()), length_(text.size()) {
    buffer_->data = std::move(text);
}

// Only the record whose length equals the buffer's size may grow it in place. With "ab" grown to
// "abc", appending "d" to the "ab" record finds size 3 against length 2 and copies its two bytes
// into a new buffer, giving "abd" and leaving "abc" intact.
std::shared_ptr<const RopeText> RopeText::append(std::string_view more) const {
    std::lock_guard lock(buffer_->mutex);
    if (buffer_->data.size() == length_) {
        buffer_->data.append(more);
        return std::shared_ptr<const RopeText>(new RopeText(buffer_, length_ + more.size()));
    }
    // An older record grows a second branch: it gets a buffer of its own.
    auto fresh = std::make_shared<Buffer>();
    fresh->data.reserve(length_ + more.size());
    fresh->data.append(buffer_->data, 0, length_);
    fresh->data.append(more);
    return std::shared_ptr<const RopeText>(new RopeText(std::move(fresh), length_ + more.size()));
}

// The copy stops at `length_` and belongs to this record, so the returned reference stays valid
// while later appends move the buffer's bytes.
const std::string& RopeText::flat() const {
    std::call_once(flattened_, [&] {
        std::lock_guard lock(buffer_->mutex);
        flat_.assign(buffer_->data, 0, length_);
    });
    return flat_;
}

std::string RopeText::copy_from(size_t from) const {
    std::lock_guard lock(buffer_->mutex);
    // Bytes from `length_` on belong to later records. Without this test a larger `from` would
    // also make `length_ - from` wrap around.
    if (from >= length_)
        return {};
    return buffer_->data.substr(from, length_ - from);
}

std::string RopeText::copy_prefix(size_t count) const {
    std::lock_guard lock(buffer_->mutex);
    return buffer_->data.substr(0, std::min(count, length_));
}

bool RopeText::extends(const RopeText& earlier) const {
    // Records sharing a buffer were all made by appending to its newest one, so each is the
    // beginning of every longer one.
    return buffer_ == earlier.buffer_ && length_ >= earlier.length_;
}

TextSource::TextSource(TextFormat format, std::string text)
    : format_(format), text_(std::make_shared<const std::string>(std::move(text))) {}

const std::string& TextSource::text() const {
    if (auto* s = std::get_if<0>(&text_))
        return **s;
    return std::get<1>(text_)->flat();
}

size_t TextSource::size() const {
    if (auto* s = std::get_if<0>(&text_))
        return (*s)->size();
    return std::get<1>(text_)->size();
}

// Tries the shared buffer first, then the sizes, and compares bytes only when neither settles it,
// such as a rope against a string.
bool TextSource::extends(const TextSource& earlier) const {
    auto* rope = std::get_if<1>(&text_);
    auto* earlier_rope = std::get_if<1>(&earlier.text_);
    if (rope && earlier_rope && (*rope)->extends(**earlier_rope))
        return true;
    if (size() < earlier.size())
        return false;
    if (!rope)
        return std::string_view(text()).substr(0, earlier.size()) == earlier.text();
    // The temporary copy lives until the end of the whole expression, so the view into it holds
    // for the comparison.
    return std::string_view((*rope)->copy_from(0)).substr(0, earlier.size()) == earlier.text();
}

std::string TextSource::prefix(size_t count) const {
    if (auto* s = std::get_if<0>(&text_))
        return (*s)->substr(0, count);
    return std::get<1>(text_)->copy_prefix(count);
}

// The view points into the shared string or into `scratch`, so it must not outlive either. `from`
// is clamped because `substr` throws past the end.
std::string_view TextSource::text_from(size_t from, std::string& scratch) const {
    if (auto* s = std::get_if<0>(&text_))
        return std::string_view(**s).substr(std::min(from, (*s)->size()));
    scratch = std::get<1>(text_)->copy_from(from);
    return scratch;
}

void TextSource::push_str(std::string_view more) {
    if (auto* s = std::get_if<0>(&text_)) {
        // The temporary record may die here, as the appended one shares its buffer.
        text_ = std::make_shared<const RopeText>(**s)->append(more);
    } else {
        text_ = std::get<1>(text_)->append(more);
    }
    ZCHECK(std::holds_alternative<std::shared_ptr<const RopeText>>(text_),
           "an appended source holds a rope");
}

// A string and a rope with the same bytes are unequal, and even an empty append makes a source
// differ from its earlier copies.
bool operator==(const TextSource& a, const TextSource& b) {
    if (a.format_ != b.format_ || a.text_.index() != b.text_.index())
        return false;
    if (auto* s = std::get_if<0>(&a.text_))
        return **s == *std::get<0>(b.text_);
    return std::get<1>(a.text_) == std::get<1>(b.text_);
}

bool same_refinement(const gui::TextStyleRefinement& a, const gui::TextStyleRefinement& b) {
    return a.font_family == b.font_family && a.font_size == b.font_size &&
           a.font_weight == b.font_weight && a.font_style == b.font_style &&
           a.font_features == b.font_features && a.font_fallbacks == b.font_fallbacks &&
           a.color == b.color && a.background_color == b.background_color &&
           a.underline == b.underline && a.strikethrough == b.strikethrough &&
           a.line_height == b.line_height && a.white_space == b.white_space &&
           a.truncate == b.truncate && a.align == b.align;
}

// `heading_size` compares by pointer, since `std::function` has no equality between two functions:
// separately made but identical ones count as different.
bool operator==(const TextViewStyle& a, const TextViewStyle& b) {
    auto same_syntax = [](const SyntaxThemeRef& x, const SyntaxThemeRef& y) {
        if (x == y)
            return true;
        if (!x || !y)
            return false;
        return *x == *y;
    };
    return same_refinement(a.style, b.style) && a.font_family == b.font_family &&
           a.link_base == b.link_base && same_syntax(a.syntax, b.syntax) &&
           a.heading_size == b.heading_size && a.block_spacing == b.block_spacing &&
           a.heading_base_size == b.heading_base_size;
}

}  // namespace zephrin::components::text
