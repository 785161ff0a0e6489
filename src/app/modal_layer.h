#pragma once

// ModalLayer: the one overlay the main window shows above everything (app/modal.h) and what opens
// it: the terms prompt, the intro cards (whose end starts the tour), the command palette in its
// modes (the commands, the file search, the workspace switcher, the simulator picker, and the
// workspace dialog another part hands it), the close confirmation with its save dialog, and the
// chat history. It holds the slot with its rules, sees every key first while an overlay shows,
// carries out its overlays' own answers, and hands what an answer opens to its delegate (the
// window). It takes the window's services, the tour and the delegate.

#include <cstdint>
#include <optional>
#include <string>

#include "app/modal.h"
#include "app/modal_slot.h"
#include "app_state/pane_item_state.h"
#include "gui/element/element.h"

namespace gui {
class Window;
}

namespace zephrin::app {

class Tour;
class WindowServices;

class ModalLayer {
public:
    // Where the answers of the layer's overlays go.
    class Delegate {
    public:
        // What goes before an overlay opens: the pane menu alone (the chat history), or every
        // popup of the active tab and a rename in progress (the palette's modes).
        enum class Clear : uint8_t { PaneMenu, PopupsAndRename };
        virtual void clear_for_overlay(Clear what) = 0;
        // The file search's pick: a folder in a file browser, a file in its document's tab.
        virtual void open_path(const app_state::Path& path) = 0;
        // The simulator picker's device, in a new tab.
        virtual void open_simulator(const app_state::SimulatorDevice& device) = 0;
        // The chat history's pick.
        virtual void open_chat(app_state::ChatState chat) = 0;
        // The switcher's pick; the filter empties first.
        virtual void switch_workspace(uint32_t id) = 0;
        // A button or key of the close confirmation or of its save dialog.
        virtual void answer_close(ModalAction action, uint8_t argument) = 0;

    protected:
        ~Delegate() = default;
    };

    void install(WindowServices& window, Tour& tour, Delegate& delegate);

    // The slot (its rules in modal_slot.h).
    const ModalSlot& slot() const { return slot_; }
    ModalSlot& slot() { return slot_; }
    const Modal& current() const { return slot_.current(); }
    // The only way to show another overlay (or none): while the terms prompt shows and the terms
    // are not accepted, every other request is dropped; leaving the intro cards completes them and
    // starts the tour.
    void show(Modal next);
    // The quit began: nothing shows any more, whatever the terms.
    void clear() { slot_.clear(); }
    // The start-up gate: the terms prompt when the current terms are not accepted.
    void require_terms();
    // An overlay's button or key.
    void act(ModalAction action, uint8_t argument);

    // The palette in `mode` over the window (switching modes while it shows).
    void open_palette(modal::PaletteMode mode, gui::Window& window);
    // The palette showing the workspace switcher, its search field focused.
    void open_workspace_switcher(gui::Window& window);
    // The palette's simulator picker: a chosen device opens in a new tab of the current
    // workspace; a dismissed picker closes the palette.
    void open_simulator_picker(gui::Window& window);
    // Shows the chat history, or closes it when it shows.
    void toggle_chat_history(gui::Window& window);
    // Shows why a folder cannot be used in the palette's error line (the workspace dialog shows
    // it under its folder field), until the query changes or the palette is reset; the palette
    // runs no command meanwhile. Nothing happens while the palette does not show.
    void show_palette_error(std::string error);
    // Whether an input method composes text in the palette's query (the keys are its then).
    bool composing() const;

    // What the window's key layer does with a key while an overlay shows; none without one.
    std::optional<ModalKey> key(const gui::KeyDownEvent& event) const;
    // The overlay showing; nothing without one.
    std::optional<gui::AnyElement> render(gui::Window& window);

private:
    void open_file_search(gui::Window& window);
    gui::AnyElement render_palette_mode(const modal::Palette& palette, gui::Window& window,
                                        std::function<void(gui::Window&, gui::App&)> dismiss);

    WindowServices* window_{nullptr};
    Tour* tour_{nullptr};
    Delegate* delegate_{nullptr};
    ModalSlot slot_;
};

}  // namespace zephrin::app
