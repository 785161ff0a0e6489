/*
 * Reads a text kept in two pieces, a shared prefix and its own tail, as if it were one, and grows
 * the prefix for the texts to come. Copying and comparing walk the pieces through `run_at`, so
 * only `str` joins them. The writer appends in place while its buffer has room, which leaves
 * earlier texts intact because each reads no further than its own prefix length.
 */
#include "components/text/plain_text.h"

#include <algorithm>
#include <cstring>

namespace zephrin::components::text {

std::string_view PlainText::run_at(size_t i) const {
    if (i < prefix_length_)
        return {chars_->data.get() + i, prefix_length_ - i};
    if (i - prefix_length_ >= tail_.size())
        return {};
    return std::string_view(tail_).substr(i - prefix_length_);
}

std::string PlainText::substr(size_t start, size_t end) const {
    end = std::min(end, size());
    std::string out;
    if (start >= end)
        return out;
    out.reserve(end - start);
    // Takes at most two passes, one per piece. `end` was cut to the size first; past it `run_at`
    // returns an empty run and the loop would never advance.
    while (start < end) {
        std::string_view run = run_at(start);
        size_t n = std::min(run.size(), end - start);
        out.append(run.substr(0, n));
        start += n;
    }
    return out;
}

// Without a prefix the tail is already the whole text. Otherwise the once flag lets several
// threads ask together: one joins, the others wait for it.
const std::string& PlainText::str() const {
    if (prefix_length_ == 0)
        return tail_;
    std::call_once(joined_once_, [&] {
        joined_.reserve(size());
        joined_.append(chars_->data.get(), prefix_length_);
        joined_.append(tail_);
    });
    return joined_;
}

size_t common_prefix(const PlainText& a, const PlainText& b) {
    const size_t limit = std::min(a.size(), b.size());
    size_t p = 0;
    // One buffer means equal bytes up to the shorter prefix: with prefixes of 100 and 140 the
    // comparison starts at 100, in the tail of one text and the prefix of the other.
    if (a.chars_ && a.chars_ == b.chars_)
        p = std::min({a.prefix_length_, b.prefix_length_, limit});
    // Streamed texts differ near their end: whole stretches are compared before single bytes.
    constexpr size_t kBlock = 4096;
    while (p < limit) {
        std::string_view x = a.run_at(p), y = b.run_at(p);
        size_t n = std::min({x.size(), y.size(), limit - p});
        size_t i = 0;
        while (i + kBlock <= n && std::memcmp(x.data() + i, y.data() + i, kBlock) == 0)
            i += kBlock;
        while (i < n && x[i] == y[i])
            ++i;
        p += i;
        if (i < n)
            break;
    }
    return p;
}

bool operator==(const PlainText& a, const PlainText& b) {
    return a.size() == b.size() && common_prefix(a, b) == a.size();
}

void PlainPrefix::append(std::string_view bytes) {
    if (bytes.empty())
        return;
    if (!chars_ || size_ + bytes.size() > chars_->capacity) {
        // Texts made before keep the old bytes; the new ones go to a larger copy.
        auto grown = std::make_shared<detail::SharedChars>();
        // Doubling keeps repeated small appends from copying the prefix each time, while a large
        // append gets the room it needs: 4096 bytes held plus 5000 new make 9096, more than twice
        // the old capacity.
        grown->capacity =
            std::max({size_t{4096}, size_ + bytes.size(), chars_ ? chars_->capacity * 2 : 0});
        grown->data = std::make_unique_for_overwrite<char[]>(grown->capacity);
        if (size_ > 0)
            std::memcpy(grown->data.get(), chars_->data.get(), size_);
        chars_ = std::move(grown);
    }
    std::memcpy(chars_->data.get() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
}

PlainTextRef PlainPrefix::with_tail(std::string tail) const {
    if (size_ == 0)
        return std::make_shared<const PlainText>(std::move(tail));
    return std::make_shared<const PlainText>(chars_, size_, std::move(tail));
}

}  // namespace zephrin::components::text
