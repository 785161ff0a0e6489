#pragma once

// The main window's modal slot: at most one overlay above the whole window (the terms prompt or a
// close confirmation), the keyboard layer that sees every key before any view while it shows, and
// the terms rule. Buttons and keys of a modal do not act themselves: they send a `ModalAction`
// that the window applies.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "gui/core/input_events.h"
#include "workbench/closing.h"

namespace zephrin::settings {
struct Config;
}

namespace zephrin::app {

namespace modal {
struct None {
    friend bool operator==(const None&, const None&) = default;
};
struct Terms {
    friend bool operator==(const Terms&, const Terms&) = default;
};
struct Close {
    workbench::CloseTarget target;
    friend bool operator==(const Close&, const Close&) = default;
};
}  // namespace modal
using Modal = std::variant<modal::None, modal::Terms, modal::Close>;

enum class ModalAction : uint8_t { AcceptTerms = 0, FinishOnboarding = 1, DialogButton = 6 };

// The close confirmation's buttons.
inline constexpr uint8_t kConfirm = 0;
inline constexpr uint8_t kDiscard = 1;
inline constexpr uint8_t kCancel = 2;

// What the keyboard layer does with one key while a modal shows.
struct ModalKey {
    enum class Outcome : uint8_t { Pass, Consume, Send, Quit };
    Outcome outcome{Outcome::Pass};
    ModalAction action{ModalAction::FinishOnboarding};
    uint8_t argument{0};
    friend bool operator==(const ModalKey&, const ModalKey&) = default;
};

// `unsaved`: the close target's scope holds a document with unsaved changes. Keys of a modal
// count Ctrl as the command key.
ModalKey modal_key(const Modal& modal, const gui::KeyDownEvent& event, bool unsaved);

// The terms version this build asks to accept, compared byte for byte.
inline constexpr std::string_view kTermsVersion = "2026-10-16";
bool terms_accepted(const settings::Config& config);
// The current time in UTC as "YYYY-MM-DDTHH:MM:SSZ".
std::string utc_timestamp();

}  // namespace zephrin::app
