#pragma once

// What a web pane answers beyond every pane's calls: its pane menu's "Reload" and "Duplicate
// Page". The pane code reaches it through `PaneContent::as_web`; a content that is no web page
// gives none, and the menu's items then do nothing.

#include <optional>
#include <string>

namespace zephrin::pane_group {

class WebContent {
public:
    virtual void reload() = 0;
    // The address of the shown page, for "Duplicate Page".
    virtual std::optional<std::string> current_address() const = 0;
    // Whether one of its pages loads or is about to, not counting the load of a restored
    // address: the pane's busy mark.
    virtual bool loading() const { return false; }
    // The pane's size (logical pixels, less its border) and whether its tab holds other panes,
    // told by the pane frame before each render: the page's toolbar makes room for the frame's
    // controls from it.
    virtual void set_pane_layout(float width, float height, bool shares_tab) {
        (void)width;
        (void)height;
        (void)shares_tab;
    }

protected:
    // Not deleted through this interface: the content owns its lifetime.
    virtual ~WebContent() = default;
};

}  // namespace zephrin::pane_group
