/*
 * Shows one folder as a tree under a header of navigation controls, and wraps that view as the
 * content of a pane. Requests go down and state comes back: a header button or the constructor
 * asks the tree to move, and the browser takes over the new path when the tree reports its new
 * root. The browser notifies after changes in the tree or the settings, and the pane object
 * observes the browser and passes signals on to the pane code. The factory registered at the end
 * builds the browser first and then the pane that holds it.
 */
#include "file_browser/file_browser.h"

#include <cstdlib>
#include <memory>

#include "common/visible_name.h"
#include "components/input/actions.h"
#include "components/input/input.h"
#include "components/input/input_state.h"
#include "components/theme/roles.h"
#include "diagnostics/report.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/element/view.h"
#include "gui/window/window.h"
#include "pane_group/pane_content.h"
#include "pane_group/texts.h"
#include "path_search/view.h"
#include "settings/settings_global.h"

namespace zephrin::file_browser {
namespace {

using gui::px;
using gui::rems;

// Read from the environment on each call. When HOME is unset the header leaves out its Home button
// and display_path shortens nothing to "~".
std::optional<Path> home_folder() {
    if (const char* home = std::getenv("HOME"))
        return Path(home);
    return std::nullopt;
}

// Equality is taken from path_within in both directions, so the Home button's highlight follows
// the tree's own rule of containment and not a plain comparison of the two spellings.
bool same_path(const Path& a, const Path& b) {
    return file_tree::path_within(a, b) && file_tree::path_within(b, a);
}

// The target is copied into the click handler at render time, so a button leads where the last
// drawn frame said it would. The handler holds the browser weakly: an element that outlives its
// browser neither keeps it alive nor needs it to exist, which is why the result of update is
// dropped.
gui::AnyElement nav_button(const char* id, const char* icon, std::optional<Path> target,
                           bool active, gui::WeakEntity<FileBrowser> self) {
    auto el = gui::div()
                  .id(id)
                  .size(rems(1.5f))
                  .rounded(gui::abs_px(4))
                  .flex()
                  .items_center()
                  .justify_center()
                  .flex_none()
                  .child(gui::svg()
                             .path(icon)
                             .size(rems(0.875f))
                             .color(gui::rgb(active ? role::accent : role::text)));
    // Without a target the button keeps its size and place, so the header does not shift, but it
    // is faded and gets no hover or click handler.
    if (!target)
        return gui::AnyElement(std::move(el).opacity(0.3f));
    return gui::AnyElement(
        std::move(el)
            .cursor_pointer()
            .hover([](gui::Style& s) { s.background = gui::rgba(role::strong_hover_fill); })
            .on_click([self, t = *target](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                (void)self.update(
                    a, [&](FileBrowser& b, gui::Context<FileBrowser>& c) { b.navigate(t, c); });
            }));
}

// Adapts a FileBrowser to the interface of the pane code. The subscription callbacks capture
// `this`, so the object must stay at one address while they are live; the factory creates it in
// place behind a shared_ptr.
class FileBrowserPane final : public pane_group::PaneContent, public pane_group::FilesContent {
public:
    // Subscribes to the tree directly for opened and moved files, since the browser does not relay
    // those. The browser keeps the same tree entity for life, so these subscriptions never have to
    // be renewed after a navigation.
    FileBrowserPane(gui::App& app, gui::Entity<FileBrowser> browser)
        : app_(app), browser_(std::move(browser)) {
        const auto& tree = app_.read(browser_).tree();
        subscriptions_.push_back(app_.subscribe<file_tree::OpenFile>(
            tree, [this](const auto&, const file_tree::OpenFile& e, gui::App& a) {
                pane_group::send_pane_signal(
                    a, *this, pane_group::pane_signal::OpenFile{e.path.string(), e.preview});
            }));
        subscriptions_.push_back(app_.subscribe<file_tree::OpenArchivedMember>(
            tree, [this](const auto&, const file_tree::OpenArchivedMember& e, gui::App& a) {
                pane_group::send_pane_signal(a, *this,
                                             pane_group::pane_signal::OpenArchiveMember{
                                                 e.location.archive, e.location.member, e.preview});
            }));
        subscriptions_.push_back(app_.subscribe<file_tree::PathMoved>(
            tree, [this](const auto&, const file_tree::PathMoved& e, gui::App& a) {
                // The signal carries a list of moves; one tree event makes a list with a single
                // pair of old and new path.
                pane_group::send_pane_signal(a, *this,
                                             pane_group::pane_signal::PathsMoved{{{e.from, e.to}}});
            }));
        // Observing the browser alone is enough here: it notifies for its own changes, for those
        // of its tree and for the settings.
        subscriptions_.push_back(app_.observe(browser_, [this](const auto&, gui::App& a) {
            pane_group::send_pane_signal(a, *this, pane_group::pane_signal::Changed{});
        }));
    }

    // The folder is all that is saved. The factory in register_file_browser_pane reads it back
    // from the same FilesState alternative.
    app_state::PaneItemState saved_state() override {
        return app_state::FilesState{app_.read(browser_).path()};
    }
    // Computed from the current path on each call, so it follows navigation without a stored copy
    // to keep in step.
    std::string title() const override {
        return std::string(pane_group::texts::kFilesPrefix) +
               file_tree::display_name(app_.read(browser_).path());
    }
    pane_group::PaneIcon icon() const override {
        return pane_group::pane_icon::Asset{pane_group::icons::kFiles};
    }
    // The browser has no focus handle of its own, so focus goes to the one of its tree.
    void focus(gui::Window& window) override {
        window.focus(app_.read(app_.read(browser_).tree()).focus_handle());
    }
    gui::AnyElement render(gui::Window&) override { return gui::view(browser_); }
    // Stops the signals at once, while the browser entity stays held until the pane object itself
    // is destroyed.
    void close() override { subscriptions_.clear(); }
    pane_group::FilesContent* as_files() override { return this; }

    // FilesContent:
    void set_header_inset(float inset) override {
        // Spares an entity update when the value is unchanged. set_header_inset makes the same
        // test again for callers that reach the browser directly.
        if (app_.read(browser_).header_inset() == inset)
            return;
        browser_.update(app_, [inset](FileBrowser& b, gui::Context<FileBrowser>& c) {
            b.set_header_inset(inset, c);
        });
    }

private:
    // Held by reference, so the app must outlive the pane.
    gui::App& app_;
    gui::Entity<FileBrowser> browser_;
    // Declared after browser_, so it is destroyed before it.
    std::vector<gui::Subscription> subscriptions_;
};

}  // namespace

// The result is for display only: bytes that are not valid UTF-8 are replaced, so it cannot be
// turned back into a path. The home folder is tried first, and at most one replacement is made.
std::string display_path(const Path& path) {
    std::string text = diagnostics::utf8_lossy(path.native());
    // Matches whole path components. The added "/" keeps "/home/u2" from counting as below
    // "/home/u", and cutting at the base's length keeps the slash, so "/home/u/src" becomes "~"
    // plus "/src".
    auto below = [&](const std::string& base,
                     const std::string& shown) -> std::optional<std::string> {
        if (text == base)
            return shown;
        if (text.rfind(base + "/", 0) == 0)
            return shown + text.substr(base.size());
        return std::nullopt;
    };
    if (auto home = home_folder()) {
        std::string h = home->lexically_normal().string();
        // Normalizing keeps a trailing slash, and a base of "/home/u/" would then look for
        // "/home/u//" and match nothing below it. The size test keeps a lone "/" from becoming
        // empty.
        while (h.size() > 1 && h.back() == '/')
            h.pop_back();
        if (auto shown = below(h, "~"))
            return *shown;
    }
    if (auto shown = below("/private/tmp", "/tmp"))
        return *shown;
    return text;
}

// The tree is created without a root, and path_ already holds the requested folder before the tree
// has shown it. The subscriptions come first and the navigation last.
FileBrowser::FileBrowser(Path start, gui::Window& window, gui::Context<FileBrowser>& cx)
    : path_(std::move(start)),
      tree_(cx.app().new_entity<file_tree::FileTree>([&](gui::Context<file_tree::FileTree>& tcx) {
          return file_tree::FileTree(std::nullopt, file_tree::TreeMode::FileBrowser, window, tcx);
      })) {
    // Rendering reads the dotfiles and background settings, so a change of settings has to draw
    // the browser again.
    subscriptions_.push_back(cx.template observe_global<settings::Settings>(
        [](FileBrowser&, gui::Context<FileBrowser>& c) { c.notify(); }));
    // The one place that changes path_ after construction.
    subscriptions_.push_back(cx.template subscribe<file_tree::RootChanged>(
        tree_, [](FileBrowser& b, const auto&, const file_tree::RootChanged& e,
                  gui::Context<FileBrowser>& c) {
            b.path_ = e.root;
            c.notify();
        }));
    // The header and the error row depend on the tree's path prompt, so changes in the tree must
    // redraw the browser as well.
    subscriptions_.push_back(cx.observe(
        tree_, [](FileBrowser&, const auto&, gui::Context<FileBrowser>& c) { c.notify(); }));
    // Must follow the subscriptions, or a root change reported during this call would be missed.
    navigate(path_, cx);
}

void FileBrowser::set_header_inset(float inset, gui::Context<FileBrowser>& cx) {
    // An equal value must not notify: the pane turns each notification into a Changed signal, so a
    // caller that sets the inset on every frame would keep asking for another one.
    if (inset == header_inset_)
        return;
    header_inset_ = inset;
    cx.notify();
}

// Only passes the request on; path_ is left alone, so path() may still name the old folder when
// this returns.
void FileBrowser::navigate(const Path& folder, gui::Context<FileBrowser>& cx) {
    tree_.update(cx.app(), [&](file_tree::FileTree& t, gui::Context<file_tree::FileTree>& tc) {
        // The string is made before the tree starts, so it stays valid even where `folder` refers
        // to path_ and a root change overwrites that.
        t.navigate_to(folder.string(), tc);
    });
    cx.notify();
}

gui::AnyElement FileBrowser::render(gui::Window& window, gui::Context<FileBrowser>& cx) {
    auto self = cx.weak_entity();
    const file_tree::FileTree& tree = cx.app().read(tree_);
    std::optional<Path> parent;
    // For "/" the parent path is "/" itself, so the second test is what disables the button there.
    // A bare relative name such as "docs" has no parent path and fails the first.
    if (path_.has_parent_path() && path_.parent_path() != path_)
        parent = path_.parent_path();
    // The right padding adds pixels to rems, so the rem part is converted first: at a 16 px rem
    // and an inset of 88 it is 0.25 * 16 + 88 = 92 px.
    auto header = gui::div()
                      .flex_row()
                      .flex_none()
                      .items_center()
                      .h(rems(2))
                      .gap(rems(0.125f))
                      .pl(rems(0.25f))
                      .pr(px(0.25f * window.rem_size() + header_inset_))
                      .border_b(1)
                      .border_color(gui::rgb(role::divider))
                      .child(nav_button("Parent folder", "icons/up-fill.svg", parent, false, self));
    if (auto home = home_folder())
        header = std::move(header).child(nav_button("Home folder", "icons/home-4-fill.svg", home,
                                                    same_path(path_, *home), self));
    if (const auto& prompt = tree.path_prompt()) {
        // The tree's folder search stands in the path bar's place while it is open.
        header = std::move(header).child(gui::div()
                                             .flex_1()
                                             .min_w(px(0))
                                             .text_color(gui::rgb(role::bright_text))
                                             .child(gui::view(*prompt)));
    } else {
        const std::string shown = common::visible_name(display_path(path_));
        std::string first, last = shown;
        // Splits after the last slash: "~/src/app" gives "~/src/" and "app". In a narrow header
        // the first part is truncated while the folder's own name keeps its full width. The size
        // test leaves a lone "/" whole, as the name.
        if (auto slash = shown.rfind('/'); slash != std::string::npos && shown.size() > 1) {
            first = shown.substr(0, slash + 1);
            last = shown.substr(slash + 1);
        }
        header = std::move(header).child(
            gui::div()
                .id("browser-path")
                .flex_1()
                .min_w(px(0))
                .h(rems(1.5f))
                .p_x(rems(0.5f))
                .rounded(gui::abs_px(4))
                .flex_row()
                .items_center()
                .text_color(gui::rgb(role::muted_text))
                .cursor(gui::CursorStyle::IBeam)
                .hover([](gui::Style& s) { s.background = gui::rgba(role::strong_hover_fill); })
                .on_click([tree = tree_](const gui::ClickEvent&, gui::Window& w, gui::App& a) {
                    // The prompt belongs to the tree, so the browser holds no editing state; once
                    // the prompt is set, the next render takes the branch above.
                    tree.update(a,
                                [&](file_tree::FileTree& t, gui::Context<file_tree::FileTree>& c) {
                                    t.open_path_prompt(w, c);
                                });
                })
                .child(gui::div().min_w(px(0)).truncate().whitespace_nowrap().child(first))
                .child(gui::div()
                           .flex_none()
                           .whitespace_nowrap()
                           .text_color(gui::rgb(role::bright_text))
                           .child(last)));
    }
    const bool dotfiles = settings::config_or_defaults(cx.app()).show_dotfiles;
    // The switch keeps no state: a click toggles the setting, and the settings observer brings the
    // redraw. When on, the knob moves by its own width: at a 16 px rem the 24 px track less 2 px
    // of padding at each side leaves 20 px, which is 10 px of margin and 10 px of knob.
    header = std::move(header).child(
        gui::div()
            .id("browser-dotfiles")
            .flex_row()
            .flex_none()
            .items_center()
            .gap(rems(0.5f))
            .p_x(rems(0.4375f))
            .h(rems(1.5f))
            .rounded(gui::abs_px(4))
            .cursor_pointer()
            .hover([](gui::Style& s) { s.background = gui::rgba(role::strong_hover_fill); })
            .text_color(gui::rgb(dotfiles ? role::bright_text : role::text))
            .on_click([](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                (void)settings::toggle_setting(
                    a, [](settings::Config& c) -> bool& { return c.show_dotfiles; });
            })
            .child("Dotfiles")
            .child(gui::div()
                       .w(rems(1.5f))
                       .h(rems(0.875f))
                       .rounded(gui::abs_px(999))
                       .bg(gui::rgb(dotfiles ? role::accent : role::switch_off_track))
                       .flex_row()
                       .items_center()
                       .p_x(px(2))
                       .justify_start()
                       .child(gui::div()
                                  .size(rems(0.625f))
                                  .rounded(gui::abs_px(999))
                                  .bg(gui::rgb(role::light_surface))
                                  .ml(dotfiles ? rems(0.625f) : rems(0)))));
    auto root = gui::div()
                    .id("file-browser")
                    .size_full()
                    .flex_col()
                    .font_family("Geist")
                    .text_size(gui::abs_rems(0.8125f))
                    .text_color(gui::rgb(role::text))
                    .child(std::move(header));
    if (!settings::config_or_defaults(cx.app()).transparent_background)
        root = std::move(root).bg(gui::rgb(role::window_background));
    // Added between header and tree, so the message pushes the tree down and does not cover it. It
    // depends on the error alone, whether or not the prompt is open.
    if (tree.path_prompt_error())
        root = std::move(root).child(gui::div()
                                         .p(rems(0.5f))
                                         .text_color(gui::rgb(role::danger))
                                         .child(*tree.path_prompt_error()));
    // The zero minimum height lets the tree's box shrink below the height of its content;
    // otherwise a long listing could stretch the column past the pane.
    return gui::AnyElement(
        std::move(root).child(gui::div().flex_1().min_h(px(0)).child(gui::view(tree_))));
}

namespace {
// What a file browser pane waiting for its view names its kind by.
constexpr const char* kFilesKind = "Files";

// Works from the saved state alone, before any browser exists. std::get throws if the state holds
// another alternative, so this must be called for Files panes only.
std::string saved_files_title(const app_state::PaneItemState& state) {
    return std::string(pane_group::texts::kFilesPrefix) +
           pane_group::last_component(std::get<app_state::FilesState>(state).folder);
}

// The same icon as the live pane's, so it does not change when the view arrives.
pane_group::PaneIcon saved_files_icon(const app_state::PaneItemState&) {
    return pane_group::pane_icon::Asset{pane_group::icons::kFiles};
}
}  // namespace

pane_group::PaneKindRecord file_browser_pane_record() {
    return {.name = kFilesKind,
            .facts = {.own_context_menu = true},
            .saved = {.title = saved_files_title, .icon = saved_files_icon}};
}

void register_file_browser_pane(gui::App& app) {
    // Captures nothing, so it can be kept and called for any number of panes; each call makes a
    // separate browser with its own tree.
    auto make = [](const app_state::PaneItemState& state, gui::Window& window,
                   gui::App& a) -> std::shared_ptr<pane_group::PaneContent> {
        const auto& files = std::get<app_state::FilesState>(state);
        auto browser = a.new_entity<FileBrowser>(
            [&](gui::Context<FileBrowser>& cx) { return FileBrowser(files.folder, window, cx); });
        // The pane takes over the entity handle and subscribes in its constructor, so the browser
        // must be complete by now.
        return std::make_shared<FileBrowserPane>(a, std::move(browser));
    };
    pane_group::register_pane_kind(app, app_state::PaneKind::Files, file_browser_pane_record(),
                                   {nullptr, make});
}

}  // namespace zephrin::file_browser
