#pragma once

// The line matcher of the project search: the query as literal text (never a pattern), smart
// case (no upper-case letter: any case matches; one upper-case letter: case-sensitive),
// Unicode-aware, compiled once with PCRE2's JIT. A match never spans a line end, so a query that
// holds a line feed is refused with the matcher's own text.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace zephrin::project_search {

class Matcher {
public:
    // The matcher for `query` as typed (untrimmed), or the text that says why there is none.
    static std::variant<Matcher, std::string> compile(std::string_view query);

    Matcher(Matcher&&) noexcept;
    Matcher& operator=(Matcher&&) noexcept;
    ~Matcher();

    // The first match in `text` at or after `from`: its byte range, or none. Works on any
    // bytes, valid UTF-8 or not. Any thread.
    std::optional<std::pair<std::size_t, std::size_t>> find(std::string_view text,
                                                            std::size_t from) const;

    bool case_sensitive() const { return case_sensitive_; }
    const std::string& literal() const { return literal_; }

private:
    Matcher() = default;
    struct Code;
    std::shared_ptr<const Code> code_;
    std::string literal_;
    bool case_sensitive_ = false;
};

}  // namespace zephrin::project_search
