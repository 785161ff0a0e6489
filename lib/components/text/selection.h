#pragma once

// One selection over the texts of many views (the messages of a conversation). Each member is
// known by a key; the ends of the selection are ranges in a member's plain text, so a double
// click's word is one end.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "components/text/source.h"

namespace zephrin::components::text {

struct SelectionPoint {
    size_t start{};
    size_t end{};
    uint64_t key{};
    friend bool operator==(const SelectionPoint&, const SelectionPoint&) = default;
};

struct SelectionMember {
    TextSource source;
    std::optional<std::shared_ptr<const std::string>> plain_text;

    // The member's plain text: the one its view painted, else parsed once here.
    const std::string& text(const SyntaxTheme& syntax);
};

// The selection's start (key, offset) and end (key, offset).
struct SelectionBounds {
    uint64_t start_key{};
    size_t start{};
    uint64_t end_key{};
    size_t end{};
};

class TextSelection {
public:
    std::optional<SelectionPoint> anchor;
    std::optional<SelectionPoint> head;
    std::map<uint64_t, SelectionMember> members;
    uint32_t click_count{1};
    bool dragging{};
    bool moved{};

    std::optional<SelectionBounds> bounds() const;
    bool is_empty() const;
    void clear();
    // The selected parts of the members in key order, each without trailing line feeds, joined
    // by a blank line; nothing when the selection is empty.
    std::optional<std::string> selected_text(const SyntaxTheme& syntax = {});
};

}  // namespace zephrin::components::text
