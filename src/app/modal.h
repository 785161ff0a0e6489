#pragma once

// The main window's modal slot: at most one overlay above the whole window (the terms prompt, the
// command palette, a close confirmation or its save dialog, the intro cards, the chat history),
// the keyboard layer that sees every key before any view while it shows, and
// the terms rule. Buttons and keys of a modal do not act themselves: they send a `ModalAction`
// that the window applies.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "gui/core/input_events.h"
#include "workbench/closing.h"

namespace zephrin::settings {
struct Config;
}
namespace zephrin::chat::resume {
class ThreadPicker;
}
namespace zephrin::path_search::view {
class PathSearch;
}
namespace zephrin::simulator_view {
class SimulatorPicker;
}
namespace zephrin::directory_picker {
class DirectoryPicker;
}

namespace zephrin::app {

// What a save dialog saves when it is not a document: bytes under a suggested name.
struct BytesRequest {
    std::string name;
    std::shared_ptr<const std::string> bytes;
};

// What a close confirmation's save dialog holds (its view and what it saves); defined with the
// save flow.
struct SaveDialogSlot;
// A list view of the modal slot and the window's subscriptions to it (app/view_slot.h).
template <typename View>
struct ViewSlot;
class CommandList;
class WorkspaceSwitcher;
using CommandSlot = ViewSlot<CommandList>;
using SwitcherSlot = ViewSlot<WorkspaceSwitcher>;
using HistorySlot = ViewSlot<chat::resume::ThreadPicker>;
using FilesSlot = ViewSlot<path_search::view::PathSearch>;
using SimulatorSlot = ViewSlot<simulator_view::SimulatorPicker>;
using DialogSlot = ViewSlot<directory_picker::DirectoryPicker>;

namespace modal {
struct None {
    friend bool operator==(const None&, const None&) = default;
};
struct Terms {
    friend bool operator==(const Terms&, const Terms&) = default;
};
// What the palette shows: the command list, the file search of the workspace folders, the
// workspace switcher, the simulator picker, or the workspace dialog. Its own view holds its
// query; the slot keeps the mode.
enum class PaletteMode : uint8_t { Commands, Files, Workspaces, Simulator, WorkspaceDialog };
struct Palette {
    PaletteMode mode{PaletteMode::Commands};
    // The switcher's view while the mode is Workspaces.
    std::shared_ptr<SwitcherSlot> switcher{};
    // The command list while the mode is Commands.
    std::shared_ptr<CommandSlot> commands{};
    // The file search while the mode is Files.
    std::shared_ptr<FilesSlot> files{};
    // The simulator picker while the mode is Simulator.
    std::shared_ptr<SimulatorSlot> simulator{};
    // The new-workspace, edit-workspace or change-folder dialog while the mode is
    // WorkspaceDialog.
    std::shared_ptr<DialogSlot> dialog{};
    // Why the folder the dialog chose cannot be used, under the list or the dialog until the
    // query changes or the palette is reset; the commands do not run while it shows.
    std::optional<std::string> error{};
    friend bool operator==(const Palette&, const Palette&) = default;
};
// The document pane whose save a close confirmation waits for.
struct PaneRef {
    uint32_t tab{0};
    uint32_t pane{0};
    friend bool operator==(const PaneRef&, const PaneRef&) = default;
};
struct Close {
    workbench::CloseTarget target;
    std::optional<PaneRef> saving{};
    // The save dialog asking for a name for an untitled document of the scope.
    std::shared_ptr<SaveDialogSlot> dialog{};
    // Only the save dialog, asked for outside a close (a document saved for the first time,
    // bytes a pane made): nothing closes after the save, and the target's tab is shown.
    bool save_only{false};
    friend bool operator==(const Close&, const Close&) = default;
};
struct Onboarding {
    uint8_t page{0};  // 0 to 4
    friend bool operator==(const Onboarding&, const Onboarding&) = default;
};
struct History {
    std::shared_ptr<HistorySlot> picker;
    friend bool operator==(const History&, const History&) = default;
};
}  // namespace modal
using Modal = std::variant<modal::None, modal::Terms, modal::Palette, modal::Close,
                           modal::Onboarding, modal::History>;

inline constexpr uint8_t kLastOnboardingPage = 4;

enum class ModalAction : uint8_t {
    AcceptTerms = 0,
    FinishOnboarding = 1,  // also the plain dismiss
    ShowOnboardingPage = 2,
    EscapePalette = 3,
    CancelSave = 4,
    ConfirmSave = 5,
    DialogButton = 6,
};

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

// `unsaved`: the close target's scope holds a document with unsaved changes. `composing`: an
// input method composes text in the palette's query, which then takes every key. Keys of a modal
// count Ctrl as the command key. Plain Enter passes the terms prompt's layer: the prompt itself
// takes it as "Agree and continue"; a held Enter confirms a command of the palette once.
ModalKey modal_key(const Modal& modal, const gui::KeyDownEvent& event, bool unsaved,
                   bool composing = false);

// The terms version this build asks to accept, compared byte for byte.
inline constexpr std::string_view kTermsVersion = "2026-10-16";
bool terms_accepted(const settings::Config& config);
// The current time in UTC as "YYYY-MM-DDTHH:MM:SSZ".
std::string utc_timestamp();

}  // namespace zephrin::app
