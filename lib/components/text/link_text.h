#pragma once

// Inline text whose links answer the pointer: a left click on a link reports its target, a right
// press opens its menu, and the pointer becomes a hand over a link. The text itself is drawn by
// the framework's text element.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/element/text.h"

namespace zephrin::components::text {

struct LinkRange {
    size_t start{};
    size_t end{};
    std::string target;
};

// Where a press on a link began, kept across frames until the release.
struct PressedLink {
    std::shared_ptr<std::optional<std::string>> target =
        std::make_shared<std::optional<std::string>>();
};

using LinkClick = std::function<void(const std::string& target, gui::Window&, gui::App&)>;
using LinkMenu =
    std::function<void(const std::string& target, gui::Point<> position, gui::Window&, gui::App&)>;

class LinkText final : public gui::Element {
public:
    LinkText(gui::Text text, std::vector<LinkRange> links, LinkClick on_click, LinkMenu on_menu)
        : text_(std::move(text)),
          links_(std::move(links)),
          on_click_(std::move(on_click)),
          on_menu_(std::move(on_menu)) {}

    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override;
    std::string debug_name() const override { return "link " + text_.debug_name(); }

private:
    gui::Text text_;
    std::vector<LinkRange> links_;
    LinkClick on_click_;
    LinkMenu on_menu_;
    uint64_t hitbox_{};  // the window's hitbox id of this frame
};

// The link whose bytes hold `index`, if any.
const LinkRange* link_at(const std::vector<LinkRange>& links, size_t index);

}  // namespace zephrin::components::text
