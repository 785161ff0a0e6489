/*
 * Builds the dialog in which a folder is chosen, with an optional header for a workspace's name,
 * icon and colour. The presence of appearance_ decides between the two forms and is fixed in the
 * constructor. Enter in the name field and the main button both go through confirm to the folder
 * search, whose FolderChosen event comes back to on_folder_chosen; that emits DirectoryChosen for
 * the owner of the dialog. Observers on the search, its picker and the popup host request a
 * redraw, since render works out the button state and the tour callouts afresh each time.
 */
#include "directory_picker/directory_picker.h"

#include <cstdlib>

#include "base/panic.h"
#include "common/actions.h"
#include "components/input/actions.h"
#include "components/input/input.h"
#include "components/menu/popup_menu.h"
#include "components/popup/popup_host.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/element/text.h"
#include "gui/element/view.h"
#include "gui/window/window.h"
#include "onboarding/tour_callout.h"
#include "workbench/texts.h"

namespace zephrin::directory_picker {
namespace {

using gui::px;
using gui::rems;
using onboarding::kTourFolderStep;
using onboarding::kTourLookStep;
using path_search::view::PathSearch;

// An empty HOME counts as unset, so the resolver gets no home at all rather than an empty path.
std::optional<Path> home_folder() {
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        return std::nullopt;
    return Path(home);
}

// The swatch's glyph is the colour darkened to 22/51 of each channel.
uint32_t darkened(uint32_t rgb) {
    // Works on each channel separately with integer division: 0xFF8000 becomes 0x6E3700, since 255
    // * 22 / 51 is 110 and 128 * 22 / 51 is 55. The result never exceeds 110, so a channel cannot
    // spill into its neighbour.
    auto channel = [&](int shift) { return (((rgb >> shift) & 0xFFu) * 22u / 51u) << shift; };
    return channel(16) | channel(8) | channel(0);
}

}  // namespace

// Sets up the optional header first and the folder search second. If no start folder can be
// resolved, the constructor ends early with error_text_ set and folder_search_ empty; confirm and
// render both handle that state.
DirectoryPicker::DirectoryPicker(gui::Window& window, gui::Context<DirectoryPicker>& cx,
                                 workbench::WorkspaceDialogSeed seed)
    : popup_host_(cx.app().new_entity<popup::PopupHost>(popup::PopupHost())),
      tour_step_(seed.tour_step),
      focus_(window.focus_handle()) {
    // The tour's callout at the tile hides while the chooser is open and shows again after.
    subscriptions_.push_back(cx.observe(
        popup_host_,
        [](DirectoryPicker&, const auto&, gui::Context<DirectoryPicker>& dcx) { dcx.notify(); }));
    if (seed.appearance) {
        // Shared with the icon chooser opened from the tile, so the header and the menu work on
        // one selection object instead of two copies.
        appearance_ = std::make_shared<workbench::AppearanceSelection>(*seed.appearance);
        magnifier_ = workbench::chooser_magnifier(cx.app().now());
        // Created together with appearance_; render_header and on_folder_chosen rely on one
        // implying the other.
        name_input_ = cx.app().new_entity<components::InputState>(
            [&](gui::Context<components::InputState>& icx) {
                return components::InputState(window, icx)
                    .placeholder(workbench::texts::kWorkspaceName)
                    .default_value(seed.name);
            });
        // Provisional: the query field of the search takes the focus further down if there is one.
        // The name field keeps it when the search cannot be created or has no query field.
        focus_ = name_input_->read(cx.app()).focus_handle();
    }
    // An existing workspace's folder is chosen from where it is; a new one from home.
    Result<Path> start = seed.folder ? Result<Path>(*seed.folder)
                                     : workbench::resolve_directory_path("~", "/", home_folder());
    // This message takes the place of the search in the dialog. With no search there is nothing to
    // accept, so the main button stays disabled.
    if (!start) {
        error_text_ = start.error().to_string();
        return;
    }
    auto search = PathSearch::create_folder_search(*start, window, cx.app());
    search.update(cx.app(), [](PathSearch& s, gui::Context<PathSearch>& scx) {
        s.set_placement(path_search::view::Placement::Dialog);
        scx.notify();
    });
    // The choice arrives as an event rather than as a result of confirm, so a folder accepted
    // inside the search itself takes the same path as one accepted with the button.
    subscriptions_.push_back(cx.template subscribe<PathSearch::FolderChosen>(
        search, [](DirectoryPicker& d, const auto&, const PathSearch::FolderChosen& chosen,
                   gui::Context<DirectoryPicker>& dcx) { d.on_folder_chosen(chosen, dcx); }));
    subscriptions_.push_back(cx.observe(
        search,
        [](DirectoryPicker&, const auto&, gui::Context<DirectoryPicker>& dcx) { dcx.notify(); }));
    // The picker's own rows changing (a selection, a typed query) enable or disable "Open".
    subscriptions_.push_back(cx.observe(
        search.read(cx.app()).picker(),
        [](DirectoryPicker&, const auto&, gui::Context<DirectoryPicker>& dcx) { dcx.notify(); }));
    if (const auto& query = search.read(cx.app()).query_input())
        focus_ = query->read(cx.app()).focus_handle();
    // Set only after placement and subscriptions are in place; from here on an empty value means
    // that the start folder could not be resolved.
    folder_search_ = search;
}

void DirectoryPicker::on_folder_chosen(const PathSearch::FolderChosen& chosen,
                                       gui::Context<DirectoryPicker>& cx) {
    // An event without a folder changes nothing, and an error already on display stays.
    if (!chosen.folder)
        return;
    // A new choice makes the message about the previous one obsolete.
    error_.reset();
    if (!appearance_) {
        // The plain form has no look to report, and the empty first member tells the receiver so.
        cx.emit(DirectoryChosen{std::nullopt, *chosen.folder});
        cx.notify();
        return;
    }
    // Guards the dereference below: the constructor creates the name field whenever there is an
    // appearance.
    ZCHECK(name_input_.has_value(), "a workspace dialog has a name field");
    WorkspaceAppearance look;
    look.icon = appearance_->icon;
    look.color = appearance_->color;
    // The name is worked out at the moment of choosing, from the text then in the field and the
    // chosen folder.
    look.name =
        workbench::workspace_name(name_input_->read(cx.app()).text_string(), *chosen.folder);
    // Nothing here closes the dialog. It stays until its owner acts on the event, and set_error
    // can show a message in it meanwhile.
    cx.emit(DirectoryChosen{std::move(look), *chosen.folder});
    cx.notify();
}

// Only asks the search to accept its current row; the folder comes back through on_folder_chosen.
// Does nothing when there is no search.
void DirectoryPicker::confirm(gui::App& app) const {
    if (folder_search_)
        folder_search_->update(
            app, [](PathSearch& s, gui::Context<PathSearch>& scx) { s.accept(scx.app()); });
}

// Opens the icon and colour chooser as a popup menu with a single custom item. Does nothing in the
// plain form, which has no look to edit.
void DirectoryPicker::open_appearance_menu(gui::Point<> at, gui::Window& window,
                                           gui::Context<DirectoryPicker>& cx) {
    if (!appearance_)
        return;
    // A weak handle, so the menu does not keep the dialog alive; an update after the dialog has
    // gone is ignored.
    auto weak = cx.weak_entity();
    auto menu = cx.app().new_entity<components::menu::PopupMenu>(
        [&](gui::Context<components::menu::PopupMenu>& mcx) {
            components::menu::PopupMenu m(mcx);
            m.push(components::menu::Custom{
                [weak, selection = appearance_, magnifier = magnifier_](gui::Window& w, gui::App&) {
                    return workbench::workspace_icon_chooser(
                        selection, magnifier,
                        [weak](const workbench::AppearanceSelection&, gui::Window&, gui::App& app) {
                            (void)weak.update(
                                app, [](DirectoryPicker& d, gui::Context<DirectoryPicker>& c) {
                                    // A look picked: the tour goes on to the folder.
                                    if (d.tour_step_ == kTourLookStep)
                                        d.tour_step_ = kTourFolderStep;
                                    // The callback does not copy the selection it is given,
                                    // because the header reads the same shared object. The redraw
                                    // is what makes the new look visible.
                                    c.notify();
                                });
                        },
                        w);
                }});
            return m;
        });
    // Opening changes the popup host, whose observer redraws the dialog; the tile then gets its
    // selected fill and its tour callout is hidden.
    popup_host_.update(cx.app(), [&](popup::PopupHost& host, gui::Context<popup::PopupHost>& hcx) {
        host.open(menu, {popup::AnchorKind::Anchored, gui::AnchorCorner::TopLeft, at, true}, window,
                  hcx);
    });
}

// For errors found after a folder was chosen. They appear below the search and leave it usable,
// unlike error_text_, which replaces it. An empty value removes the message.
void DirectoryPicker::set_error(std::optional<std::string> error,
                                gui::Context<DirectoryPicker>& cx) {
    error_ = std::move(error);
    cx.notify();
}

// Draws the look tile and the name field. Must be called only when appearance_ is set, since it
// and name_input_ are dereferenced without a check; render sees to that.
gui::AnyElement DirectoryPicker::render_header(gui::Window& window,
                                               gui::Context<DirectoryPicker>& cx) {
    auto weak = cx.weak_entity();
    const bool chooser_open = popup_host_.read(cx.app()).is_open();
    // A temporary workspace carrying only icon and colour, because workspace_color takes a whole
    // workspace.
    app_state::Workspace look;
    look.icon = appearance_->icon;
    look.color = appearance_->color;
    const uint32_t colour = workbench::workspace_color(look);
    auto swatch = gui::div()
                      .size(rems(2.25f))
                      .flex_none()
                      .flex()
                      .items_center()
                      .justify_center()
                      .rounded(gui::abs_rems(0.63f))
                      .bg(gui::rgb(colour));
    // A missing icon and icon 0 both leave the swatch a plain coloured square, even if an asset
    // exists for them.
    if (auto asset = workbench::workspace_icon_asset(appearance_->icon);
        asset && appearance_->icon.value_or(0) != 0)
        swatch = std::move(swatch).child(
            gui::svg().path(std::string(*asset)).size(px(14)).color(gui::rgb(darkened(colour))));
    auto tile =
        gui::div()
            .id("workspace-appearance")
            .flex_none()
            .size(rems(2.5f))
            .flex()
            .items_center()
            .justify_center()
            .rounded(gui::abs_rems(0.7f))
            .cursor_pointer()
            .bg(gui::rgba(chooser_open ? role::selected_fill : role::quiet_fill))
            .hover([](gui::Style& s) { s.background = gui::rgba(role::selected_fill); })
            .on_click([weak](const gui::ClickEvent& e, gui::Window& w, gui::App& app) {
                (void)weak.update(app, [&](DirectoryPicker& d, gui::Context<DirectoryPicker>& c) {
                    // The menu opens at the point where the mouse button was released, not at a
                    // fixed place on the tile.
                    d.open_appearance_menu(e.up.position, w, c);
                    c.notify();
                });
            })
            .child(std::move(swatch));
    // The tile is made relative so that the callout is placed against it and not against an outer
    // element.
    if (tour_step_ == kTourLookStep && !chooser_open)
        tile = std::move(tile).relative().child(
            onboarding::render_tour_callout(kTourLookStep, onboarding::TourSide::Below, window));
    // The actions are handled on the box around the input, so the keyboard can drive the folder
    // search while the focus is in the name field: Enter accepts and Down moves into the search.
    auto name_box =
        gui::div()
            .flex_1()
            .min_w(px(0))
            .h(rems(2.5f))
            .p_x(rems(0.75f))
            .rounded(gui::abs_rems(0.5f))
            .flex_row()
            .items_center()
            .bg(gui::rgba(role::field_fill))
            .text_color(gui::rgb(role::bright_text))
            .on_action<input::Enter>([weak](const input::Enter&, gui::Window&, gui::App& app) {
                // The handle is upgraded for the length of the call; if the dialog is already
                // gone, the key does nothing.
                if (auto d = weak.upgrade())
                    d->read(app).confirm(app);
            })
            .on_action<input::MoveDown>([weak](const input::MoveDown&, gui::Window& w,
                                               gui::App& app) {
                auto d = weak.upgrade();
                // Without a search there is nowhere to move the focus, so it stays in the name
                // field.
                if (!d || !d->read(app).folder_search_)
                    return;
                d->read(app).folder_search_->update(
                    app,
                    [&](PathSearch& s, gui::Context<PathSearch>& scx) { s.focus(w, scx.app()); });
            })
            .child(gui::div().flex_1().min_w(px(0)).child(
                components::Input(*name_input_).appearance(false).bordered(false)));
    return gui::AnyElement(gui::div()
                               .flex_row()
                               .items_center()
                               .flex_none()
                               .pt(rems(1.125f))
                               .pr(rems(1.125f))
                               .pl(rems(1.125f))
                               .pb(rems(0.25f))
                               .gap(rems(0.625f))
                               .child(std::move(tile))
                               .child(std::move(name_box)));
}

// Builds the card from top to bottom: header if there is a look, folder area, popup host and
// footer. Everything that varies is read from the current state here, so a change shows only after
// a notify.
gui::AnyElement DirectoryPicker::render(gui::Window& window, gui::Context<DirectoryPicker>& cx) {
    auto weak = cx.weak_entity();
    // The palette holding the dialog closes; nothing is chosen.
    auto dismiss = [](gui::Window& w, gui::App&) { w.dispatch_action(DismissPalette{}); };
    auto card = ui::ui_panel_base();
    // The height is capped at that of the container, so a low window shrinks the card. Left
    // presses stop at the card and do not reach handlers of the elements around it.
    card.base =
        std::move(card.base)
            .id("workspace-dialog")
            .w(rems(36))
            .h(rems(32.5f))
            .max_h(gui::percent(100))
            .flex_col()
            .text_size(gui::abs_rems(0.8125f))
            .text_color(gui::rgb(role::text))
            .on_mouse_down(gui::MouseButton::Left, [](const gui::MouseDownEvent&, gui::Window& w,
                                                      gui::App&) { w.stop_propagation(); });
    if (appearance_)
        card.base = std::move(card.base).child(render_header(window, cx));
    // Takes the height left between header and footer. The zero minimum lets it shrink below its
    // content, which would otherwise push the footer out of the card.
    auto area = gui::div()
                    .id("workspace-folder-area")
                    .flex_1()
                    .min_h(px(0))
                    .relative()
                    .flex_col()
                    .pt(rems(0.375f))
                    .pr(rems(0.5f))
                    .pl(rems(0.5f));
    // Exactly one of the two is shown: the search, or the reason why no start folder was found.
    if (folder_search_)
        area = std::move(area).child(gui::view(*folder_search_));
    else
        area = std::move(area).child(gui::div()
                                         .id("workspace-folder-error")
                                         .p(rems(1))
                                         .text_color(gui::rgb(role::danger))
                                         .child(gui::text(error_text_)));
    if (error_)
        area = std::move(area).child(gui::div()
                                         .id("workspace-dialog-error")
                                         .p_x(rems(0.75f))
                                         .p_y(rems(0.25f))
                                         .text_size(gui::abs_rems(0.75f))
                                         .text_color(gui::rgb(role::danger))
                                         .child(gui::text(*error_)));
    // The folder step starts when a look is picked in the chooser, or at once if the seed already
    // carries that step.
    if (tour_step_ == kTourFolderStep)
        area = std::move(area).child(
            onboarding::render_tour_callout(kTourFolderStep, onboarding::TourSide::Right, window));
    // Asked on each draw, so the button follows the selection and query only because the
    // constructor observes the search and its picker.
    const bool can_open = folder_search_ && folder_search_->read(cx.app()).can_accept(cx.app());
    // Cancel dispatches an action and leaves the closing to whoever handles it, while the main
    // button goes through confirm. Its label is "choose" when a workspace look is being edited and
    // "open" in the plain form.
    auto footer =
        gui::div()
            .flex_row()
            .flex_none()
            .items_center()
            .justify_end()
            .pt(rems(0.625f))
            .pb(rems(1))
            .pl(rems(1.125f))
            .pr(rems(1.125f))
            .gap(rems(0.5f))
            .child(ui::dialog_button("folder-cancel", workbench::texts::kCancel,
                                     ui::DialogButton::Secondary)
                       .on_click([dismiss](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
                           dismiss(w, app);
                       })
                       .render(window, cx.app()))
            .child(
                ui::dialog_button("open-folder",
                                  appearance_ ? workbench::texts::kChoose : workbench::texts::kOpen,
                                  ui::DialogButton::Primary)
                    .disabled(!can_open)
                    .on_click([weak](const gui::ClickEvent&, gui::Window&, gui::App& app) {
                        // The handler holds a weak handle as well, so a click that outlives the
                        // dialog is ignored.
                        if (auto d = weak.upgrade())
                            d->read(app).confirm(app);
                    })
                    .render(window, cx.app()));
    card.base =
        std::move(card.base)
            .on_action<SkipTour>([weak](const SkipTour&, gui::ActionPropagation& p, gui::Window&,
                                        gui::App& app) {
                (void)weak.update(app, [](DirectoryPicker& d, gui::Context<DirectoryPicker>& c) {
                    // Ends the tour in this dialog: neither callout condition matches any more
                    // after the redraw.
                    d.tour_step_ = onboarding::kTourOver;
                    c.notify();
                });
                // Passed on so that handlers further out also learn that the tour was skipped.
                p.propagate();
            })
            .child(std::move(area))
            .child(gui::view(popup_host_))
            .child(std::move(footer));
    return std::move(card).render();
}

// Gives an open menu the first claim on Escape. Returns true when it closed one; false means the
// key was not used here and the caller may act on it, so with the menu open a first press leaves
// the dialog in place.
bool DirectoryPicker::escape(gui::Window& window, gui::Context<DirectoryPicker>& cx) {
    if (!popup_host_.read(cx.app()).is_open())
        return false;
    popup_host_.update(cx.app(), [&](popup::PopupHost& host, gui::Context<popup::PopupHost>& hcx) {
        host.close(window, hcx);
    });
    return true;
}

}  // namespace zephrin::directory_picker
