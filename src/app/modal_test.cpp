/*
 * Feeds parsed keystrokes to modal_key and compares its decision for each kind of modal, then
 * checks which stored acceptance counts and the shape of the timestamp. The key tests are tables
 * whose rows hold the input and the expected result; the text streamed after an expectation tells
 * which row failed.
 */
#include "app/modal.h"

#include <gtest/gtest.h>

#include "gui/input/keystroke.h"
#include "settings/config.h"

namespace zephrin::app {
namespace {

using Outcome = ModalKey::Outcome;

// Takes text such as "ctrl-w"; a case is a first press unless it passes `held`.
gui::KeyDownEvent key(const char* text, bool held = false) {
    return {gui::parse_keystroke(text), held};
}

TEST(ModalKeys, TermsPromptLetsOnlyQuitAndItsButtonsThrough) {
    Modal terms = modal::Terms{};
    struct Case {
        const char* key;
        Outcome outcome;
    } cases[] = {{"ctrl-q", Outcome::Quit},        {"enter", Outcome::Pass},
                 {"space", Outcome::Pass},         {"tab", Outcome::Pass},
                 {"ctrl-w", Outcome::Consume},     {"a", Outcome::Consume},
                 {"ctrl-enter", Outcome::Consume}, {"escape", Outcome::Consume}};
    for (const auto& c : cases)
        EXPECT_EQ(modal_key(terms, key(c.key), false).outcome, c.outcome) << c.key;
    // The same letter is consumed under the terms prompt, so this shows that an empty slot leaves
    // typing alone.
    EXPECT_EQ(modal_key(modal::None{}, key("a"), false).outcome, Outcome::Pass);
}

TEST(ModalKeys, CloseConfirmationKeysFollowWhatIsAtStake) {
    using workbench::CloseKind;
    // The two modals differ only in their kind, so a different result for the same key comes from
    // the kind: ctrl-w confirms for the tab but is consumed for the workspace.
    Modal tab = modal::Close{{CloseKind::Tab, workbench::kClosePane, 1, 0}};
    Modal space = modal::Close{{CloseKind::Workspace, workbench::kClosePane, 1, 0}};
    struct Case {
        const Modal* modal;
        bool unsaved;
        const char* key;
        ModalKey expected;
    } cases[] = {
        {&tab, false, "ctrl-w", {Outcome::Send, ModalAction::DialogButton, kConfirm}},
        {&tab, false, "enter", {Outcome::Consume}},
        {&tab, true, "enter", {Outcome::Send, ModalAction::DialogButton, kConfirm}},
        {&tab, true, "ctrl-d", {Outcome::Send, ModalAction::DialogButton, kDiscard}},
        {&tab, false, "ctrl-d", {Outcome::Consume}},
        {&tab, true, "ctrl-w", {Outcome::Consume}},
        {&tab, false, "escape", {Outcome::Send, ModalAction::DialogButton, kCancel}},
        {&tab, false, "ctrl-q", {Outcome::Pass}},
        {&tab, false, "x", {Outcome::Consume}},
        {&space, false, "enter", {Outcome::Send, ModalAction::DialogButton, kConfirm}},
        {&space, false, "ctrl-w", {Outcome::Consume}},
        {&space, true, "ctrl-d", {Outcome::Consume}},
    };
    // The flag prints as 0 or 1, so a failure of Enter with unsaved changes reads "enter1".
    for (const auto& c : cases)
        EXPECT_EQ(modal_key(*c.modal, key(c.key), c.unsaved), c.expected) << c.key << c.unsaved;
    // The first row's key again, now held: a repeat is consumed where a first press confirms.
    EXPECT_EQ(modal_key(tab, key("ctrl-w", true), false).outcome, Outcome::Consume);
}

// The palette's layer takes Escape (once, however long it is held) and a held Enter of the
// command list (a command runs once); an input method composing in the query takes every key.
TEST(ModalKeys, ThePaletteTakesEscapeAndAHeldEnterOfItsCommands) {
    Modal commands = modal::Palette{};
    Modal files = modal::Palette{modal::PaletteMode::Files};
    struct Case {
        const Modal* modal;
        const char* key;
        bool held;
        bool composing;
        ModalKey expected;
    } cases[] = {
        {&commands, "escape", false, false, {Outcome::Send, ModalAction::EscapePalette}},
        {&commands, "escape", true, false, {Outcome::Consume}},
        {&commands, "escape", false, true, {Outcome::Pass}},
        {&commands, "enter", false, false, {Outcome::Pass}},
        {&commands, "enter", true, false, {Outcome::Consume}},
        {&commands, "enter", true, true, {Outcome::Pass}},
        {&commands, "backspace", false, true, {Outcome::Pass}},
        {&files, "enter", true, false, {Outcome::Pass}},
        {&files, "escape", false, false, {Outcome::Send, ModalAction::EscapePalette}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(modal_key(*c.modal, key(c.key, c.held), false, c.composing), c.expected)
            << c.key << c.held << c.composing;
}

// Goes from no acceptance to one of another version to the matching one. The match has an empty
// second field, so that field does not decide.
TEST(ModalKeys, TermsAcceptedOnlyForThisVersion) {
    settings::Config c;
    EXPECT_FALSE(terms_accepted(c));
    c.terms_acceptance = settings::Acceptance{"2026-01-01", "2026-01-01T00:00:00Z"};
    EXPECT_FALSE(terms_accepted(c));
    c.terms_acceptance = settings::Acceptance{"2026-10-16", ""};
    EXPECT_TRUE(terms_accepted(c));
    std::string stamp = utc_timestamp();
    // Asserted, not expected, because the index and back() below need a long enough string. The 20
    // characters are 10 of date, the T, 8 of time and the Z.
    ASSERT_EQ(stamp.size(), 20u);
    EXPECT_EQ(stamp[10], 'T');
    EXPECT_EQ(stamp.back(), 'Z');
}

}  // namespace
}  // namespace zephrin::app
