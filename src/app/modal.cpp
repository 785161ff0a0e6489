/*
 * Decides what one key press does while a modal shows, without changing any state: modal_key picks
 * the branch for the modal's type and answers pass, consume, send an action or quit. Inside a
 * branch the first match wins, so the order of the tests is part of the behaviour, above all where
 * the test for held keys stands. The check for accepted terms and the UTC time stored with an
 * acceptance are here too.
 */
#include "app/modal.h"

#include <chrono>
#include <ctime>

#include "settings/config.h"

namespace zephrin::app {
namespace {

ModalKey pass() {
    return {};
}
ModalKey consume() {
    return {ModalKey::Outcome::Consume};
}
ModalKey send(ModalAction action, uint8_t argument = 0) {
    return {ModalKey::Outcome::Send, action, argument};
}

// Ctrl plus `key` and nothing else.
bool command(const gui::Keystroke& k, std::string_view key) {
    const auto& m = k.modifiers;
    return m.control && !m.alt && !m.shift && !m.platform && !m.function && k.key == key;
}

bool plain(const gui::Keystroke& k, std::string_view key) {
    return !k.modifiers.any() && k.key == key;
}

}  // namespace

ModalKey modal_key(const Modal& modal, const gui::KeyDownEvent& event, bool unsaved,
                   bool composing) {
    const gui::Keystroke& k = event.keystroke;
    if (std::holds_alternative<modal::None>(modal))
        return pass();
    if (std::holds_alternative<modal::Terms>(modal)) {
        // The application's quit still works; so do the keys that operate the prompt's buttons.
        if (command(k, "q"))
            return {ModalKey::Outcome::Quit};
        // Shift and Alt are not looked at, so Shift+Tab passes as Tab does.
        if (!k.modifiers.control && (k.key == "enter" || k.key == "space" || k.key == "tab"))
            return pass();
        return consume();
    }
    if (const auto* palette = std::get_if<modal::Palette>(&modal)) {
        // Has to come first: during composition Escape and Enter belong to the input method, and
        // the tests below would take them away from it.
        if (composing)
            return pass();
        if (plain(k, "escape"))
            return event.is_held ? consume() : send(ModalAction::EscapePalette);
        // A held Enter runs a command once: a row that stays open would flip again and again.
        if (plain(k, "enter") && event.is_held && palette->mode == modal::PaletteMode::Commands)
            return consume();
        return pass();
    }
    if (std::holds_alternative<modal::History>(modal)) {
        if (plain(k, "escape"))
            return event.is_held ? consume() : send(ModalAction::FinishOnboarding);
        return pass();
    }
    if (const auto* intro = std::get_if<modal::Onboarding>(&modal)) {
        if (command(k, "q"))
            return pass();
        if (event.is_held)
            return consume();
        uint8_t page = intro->page;
        if (plain(k, "escape"))
            return send(ModalAction::FinishOnboarding);
        if (plain(k, "left"))
            return page == 0
                       ? consume()
                       : send(ModalAction::ShowOnboardingPage, static_cast<uint8_t>(page - 1));
        // From page 3 this shows page 4; from page 4, the last one, it finishes the cards instead.
        if (plain(k, "right") || plain(k, "enter"))
            return page < kLastOnboardingPage
                       ? send(ModalAction::ShowOnboardingPage, static_cast<uint8_t>(page + 1))
                       : send(ModalAction::FinishOnboarding);
        return consume();
    }
    // The one alternative left. std::get throws if a new modal type gets this far without a branch
    // of its own.
    const auto& close = std::get<modal::Close>(modal);
    if (close.dialog) {
        // The dialog's name field takes editing keys, the clipboard and quit; these belong to
        // the dialog itself.
        if (command(k, "w") || plain(k, "escape"))
            return send(ModalAction::CancelSave);
        if (event.is_held)
            return consume();
        if (command(k, "s"))
            return send(ModalAction::ConfirmSave);
        for (const char* taken : {"b", "n", "p", "t"})
            if (command(k, taken))
                return consume();
        return pass();
    }
    bool workspace = close.target.kind == workbench::CloseKind::Workspace;
    if (command(k, "q"))
        return pass();
    if (event.is_held)
        return consume();
    if (command(k, "d"))
        return unsaved && !workspace ? send(ModalAction::DialogButton, kDiscard) : consume();
    // Ctrl+W and Enter never both confirm: with nothing unsaved and no workspace closing, Ctrl+W
    // confirms and Enter is consumed; otherwise it is the other way round.
    if (command(k, "w"))
        return !unsaved && !workspace ? send(ModalAction::DialogButton, kConfirm) : consume();
    if (plain(k, "enter"))
        return unsaved || workspace ? send(ModalAction::DialogButton, kConfirm) : consume();
    if (plain(k, "escape"))
        return send(ModalAction::DialogButton, kCancel);
    return consume();
}

bool terms_accepted(const settings::Config& config) {
    // A missing acceptance counts as not accepted, and so does one stored for another version.
    return config.terms_acceptance && config.terms_acceptance->version == kTermsVersion;
}

std::string utc_timestamp() {
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    // A four-digit year gives 20 characters plus the terminator, well within the buffer.
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

}  // namespace zephrin::app
