/*
 * Each menu is built as a fresh PopupMenu entity, filled, and opened at a given point by the
 * editor's one popup host, which is then handed a list of entries. The handlers inside hold weak
 * handles to the editor, so a menu does not keep it alive, and they call back into it for the real
 * work. The two menus that deal with drawing first end the gesture in progress, while the context
 * menu leaves it alone. An ink pick takes a longer way: it is deferred, then sets the ink, closes
 * the menu and puts the keyboard focus back.
 */
#include <algorithm>
#include <unordered_map>

#include "components/input/input_state.h"
#include "components/menu/popup_menu.h"
#include "components/popup/menu_entry.h"
#include "components/popup/popup_host.h"
#include "components/ui/builders.h"
#include "components/ui/mark.h"
#include "gui/element/anchored.h"
#include "gui/element/div.h"
#include "gui/window/window.h"
#include "image_annotation/annotation_editor.h"
#include "image_annotation/editor_windows.h"

// The editor's menus: the ink swatches, the drawing menu and the picture's context menu.

namespace zephrin::image_annotation {

// Also false while there is no popup host at all.
bool ImagePreview::menu_open(const gui::App& app) const {
    return popup_host_ && popup_host_->read(app).is_open();
}

namespace {

// The entries serve twice: the loop turns each into a menu row, and afterwards the same list is
// moved into the host. The move has to come last, since it empties the list.
void show_menu(const std::shared_ptr<gui::Entity<popup::PopupHost>>& host,
               std::vector<popup::MenuEntry> entries, gui::Point<> at, gui::Window& window,
               gui::App& app) {
    auto menu = app.new_entity<components::menu::PopupMenu>(
        [](gui::Context<components::menu::PopupMenu>& c) {
            return components::menu::PopupMenu(c);
        });
    (void)menu.update(app, [&](components::menu::PopupMenu& m, auto&) {
        for (const auto& e : entries)
            m.push(popup::popup_menu_entry(e));
    });
    (void)host->update(app, [&](popup::PopupHost& h, gui::Context<popup::PopupHost>& hcx) {
        h.open(menu, {popup::AnchorKind::Anchored, gui::AnchorCorner::TopLeft, at, true}, window,
               hcx);
        h.set_entries(std::move(entries));
    });
}

}  // namespace

namespace {

// The colour is part of the element id, so the colours in the palette must differ for the swatches
// to have distinct ids.
gui::AnyElement render_ink_swatch(uint32_t color, bool selected,
                                  std::function<void(gui::Window&, gui::App&)> pick) {
    return zephrin::ui::color_swatch(gui::ElementId("image-ink", int64_t(color)), color, selected,
                                     28, std::move(pick));
}

// The swatch whose colour equals ink is drawn as selected; an ink outside the palette leaves the
// row with none selected.
gui::AnyElement render_ink_chooser(const gui::WeakEntity<ImagePreview>& editor, uint32_t ink) {
    auto row = gui::div()
                   .id("image-ink-chooser")
                   .flex()
                   .items_center()
                   .p(gui::rems(0.25f))
                   .gap(gui::rems(0.5f));
    for (const uint32_t color : kInkPalette)
        row = std::move(row).child(
            render_ink_swatch(color, color == ink, [editor, color](gui::Window& w, gui::App& app) {
                // One step later, so the menu row that was clicked is not torn down under its
                // own click handler.
                app.defer([editor, color, window_id = w.id()](gui::App& a) {
                    // The deferred step carries the window's id, not a reference, because the
                    // window can be closed before it runs. In that case the pick is dropped.
                    gui::Window* window = window_by_id(a, window_id);
                    if (!window)
                        return;
                    (void)editor.update(a, [&](ImagePreview& p, gui::Context<ImagePreview>& c) {
                        p.apply_ink_pick(color, *window, c);
                    });
                });
            }));
    return row;
}

}  // namespace

// The order matters: focus is placed after the host has closed the menu, so this function has the
// last word on where the keys go. With a label open that is its input, otherwise the editor's own
// handle.
void ImagePreview::apply_ink_pick(uint32_t color, gui::Window& window,
                                  gui::Context<ImagePreview>& cx) {
    set_ink(color, cx);
    if (popup_host_)
        (void)popup_host_->update(cx.app(),
                                  [&](popup::PopupHost& h, gui::Context<popup::PopupHost>& hcx) {
                                      h.close(window, hcx);
                                  });
    // The tool keys and the text being typed go on working after the pick.
    if (text_box_)
        (void)text_box_->input->update(
            cx.app(), [&](components::InputState& s, gui::Context<components::InputState>& ic) {
                s.focus(window, ic);
            });
    else
        window.focus(focus_);
}

// Needs popup_host_ to be set already. An open text box is left as it is, so a pick made here can
// still colour the label being typed.
void ImagePreview::open_ink_menu(gui::Point<> at, gui::Window& window,
                                 gui::Context<ImagePreview>& cx) {
    // A stroke still being drawn ends here as one undo step, and clearing pointer_active_ stops
    // the press from counting as a running gesture under the menu.
    state_->drawing().commit_change();
    pointer_active_ = false;
    auto menu = cx.app().new_entity<components::menu::PopupMenu>(
        [](gui::Context<components::menu::PopupMenu>& c) {
            return components::menu::PopupMenu(c);
        });
    // The row reads the ink at each render, so a pick shows at once if the menu stays up.
    (void)menu.update(cx.app(), [&](components::menu::PopupMenu& m, auto&) {
        // The row holds a weak handle and looks the editor up at each render. If the editor is
        // gone, the first palette colour stands in as the selected one.
        m.push(components::menu::Custom{[weak = cx.weak_entity()](gui::Window&, gui::App& app) {
            auto editor = weak.upgrade();
            return render_ink_chooser(weak, editor ? app.read(*editor).ink() : kInkPalette[0]);
        }});
    });
    (void)popup_host_->update(
        cx.app(), [&](popup::PopupHost& h, gui::Context<popup::PopupHost>& hcx) {
            h.open(menu, {popup::AnchorKind::Anchored, gui::AnchorCorner::TopLeft, at, true},
                   window, hcx);
            // The swatch row is a custom item with no MenuEntry behind it, so the host gets an
            // empty list.
            h.set_entries({});
        });
}

// Needs popup_host_ to be set already. The entries are addressed by position further down: 0 is
// the erase setting, 1 clears, 2 discards. A new entry or another order here means changing those
// indexes too.
void ImagePreview::open_drawing_menu(gui::Point<> at, gui::Window& window,
                                     gui::Context<ImagePreview>& cx) {
    state_->drawing().commit_change();
    pointer_active_ = false;
    auto weak = cx.weak_entity();
    // Wraps a function on the editor as a menu handler. The handler keeps its own copy of the
    // function and reaches the editor through the weak handle when the entry is chosen.
    auto run = [weak](auto f) {
        return [weak, f](gui::Window&, gui::App& app) {
            (void)weak.update(app,
                              [&](ImagePreview& p, gui::Context<ImagePreview>& c) { f(p, c); });
        };
    };
    std::vector<popup::MenuEntry> entries;
    entries.push_back(popup::MenuEntry{"Erase whole strokes", "",
                                       run([](ImagePreview& p, gui::Context<ImagePreview>& c) {
                                           p.toggle_whole_stroke_erase(c);
                                       })});
    // Disabled only when there are no marks and no text box. A label being typed on an otherwise
    // empty picture keeps it enabled. This is decided once, as the menu opens.
    entries.push_back(popup::MenuEntry{
        "Clear all", "icons/broom-fill.svg",
        run([](ImagePreview& p, gui::Context<ImagePreview>& c) {
            p.clear_all(c);
        })}.disabled_entry(state_->marks().empty() && !text_box_));
    entries.push_back(popup::MenuEntry{
        "Discard changes", "icons/close-line.svg",
        run([](ImagePreview& p, gui::Context<ImagePreview>& c) { p.discard_changes(c); })});
    auto menu = cx.app().new_entity<components::menu::PopupMenu>(
        [](gui::Context<components::menu::PopupMenu>& c) {
            return components::menu::PopupMenu(c);
        });
    // Checked while the eraser removes whole strokes (the setting of a new drawing), and set
    // apart from the two entries that change the marks.
    const bool whole = state_->drawing().erase_whole_strokes();
    (void)menu.update(cx.app(), [&](components::menu::PopupMenu& m, auto&) {
        auto check = popup::popup_menu_entry(entries[0]);
        // The check can only be set on an ElementItem; an entry converted to another kind of item
        // is pushed as it is, without a mark.
        if (auto* item = std::get_if<components::menu::ElementItem>(&check)) {
            // No icon of its own: the check mark stands in the icon column.
            item->icon.reset();
            item->checked = whole;
        }
        m.push(std::move(check));
        // The separator exists in the menu alone: the list given to the host still has three
        // entries.
        m.push(components::menu::Separator{});
        m.push(popup::popup_menu_entry(entries[1]));
        m.push(popup::popup_menu_entry(entries[2]));
    });
    (void)popup_host_->update(
        cx.app(), [&](popup::PopupHost& h, gui::Context<popup::PopupHost>& hcx) {
            h.open(menu, {popup::AnchorKind::Anchored, gui::AnchorCorner::TopLeft, at, true},
                   window, hcx);
            // Moved only now, after the menu's rows have been made from entries 0 to 2.
            h.set_entries(std::move(entries));
        });
}

// Its one entry goes through copy, so what reaches the clipboard depends on the state when it is
// chosen, not when the menu opened: the source picture if nothing is drawn or being typed,
// otherwise the picture with its marks.
void ImagePreview::open_image_context_menu(gui::Point<> at, gui::Window& window,
                                           gui::Context<ImagePreview>& cx) {
    auto weak = cx.weak_entity();
    std::vector<popup::MenuEntry> entries;
    entries.push_back(popup::MenuEntry{
        "Copy", "icons/copy-2-fill.svg", [weak](gui::Window&, gui::App& app) {
            (void)weak.update(app,
                              [](ImagePreview& p, gui::Context<ImagePreview>& c) { p.copy(c); });
        }});
    show_menu(popup_host_, std::move(entries), at, window, cx.app());
    cx.notify();
}

}  // namespace zephrin::image_annotation
