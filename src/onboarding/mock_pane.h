#pragma once

// The canned content of the onboarding's mock panes: a sample source file, a terminal that has
// just run the tests, a browser page and a chat with an agent. Nothing here reacts to input.

#include <cstdint>

#include "gui/element/element.h"

namespace gui {
class App;
class Window;
}  // namespace gui

namespace zephrin::onboarding {

enum class MockPaneKind : uint8_t { Source = 0, Terminal = 1, Browser = 2, Chat = 3 };

// A kind byte as a pane kind: anything past the chat is drawn as the chat.
MockPaneKind mock_pane_kind(uint8_t kind);

// How the browser's toolbar fits a pane `width` px wide.
struct BrowserLayout {
    int navigation_buttons{3};
    bool lock_icon{true};
    float address_padding{10};
    friend bool operator==(const BrowserLayout&, const BrowserLayout&) = default;
};
BrowserLayout browser_layout(float width);
// The toolbar's right padding with `header_slots` slots kept free for pane buttons.
inline float browser_toolbar_right_padding(uint64_t header_slots) {
    return static_cast<float>(header_slots) * 30 + 4;
}

// The content, filling its parent. `header_slots` and `width` matter only to the browser.
gui::AnyElement render_mock_pane_content(MockPaneKind kind, uint64_t header_slots, float width,
                                         gui::Window& window, gui::App& app);

}  // namespace zephrin::onboarding
