#pragma once

// Notices: messages for the user that the main window shows as cards in its bottom-right corner
// until they are clicked away ("Cannot restore session: …", "Settings unavailable: …"). A stand-in
// with the least the window needs until the shared alerts take this place.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gui/element/element.h"

namespace zephrin::app {

struct Notice {
    uint64_t id{0};
    std::string text;
};

class Notices {
public:
    // Newest last; the same text twice in a row is shown once.
    void push(std::string text);
    void dismiss(uint64_t id);
    const std::vector<Notice>& list() const { return list_; }

private:
    std::vector<Notice> list_;
    uint64_t next_id_{1};
};

// The cards, newest at the bottom, each with the id "notice" and its index; a click on a card
// calls `dismiss` with its id. Nothing when there are none.
gui::AnyElement render_notices(const Notices& notices, std::function<void(uint64_t)> dismiss);

}  // namespace zephrin::app
