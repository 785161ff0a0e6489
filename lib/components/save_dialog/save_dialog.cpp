/*
 * Turns a typed file name into a full path and draws the modal dialog that collects it. The Save
 * button, Enter in the name field and a folder confirmed in the tree all end in `request_save`,
 * which resolves the name against `directory` and the home directory, then either stores an error
 * or sets `saving` and emits SaveRequested. `saving` stays set until `finish_saving` is called;
 * meanwhile further requests are ignored and the name field is disabled. Rendering rebuilds
 * everything from this state, so changes to it are followed by a notify. Cancel and Escape just
 * emit DismissEvent.
 */
#include "components/save_dialog/save_dialog.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdlib>

#include "components/icon.h"
#include "components/input/input.h"
#include "components/popup/popup_host.h"
#include "components/text/utf8.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "gui/app/dismiss_event.h"
#include "gui/element/div.h"
#include "gui/window/window.h"

namespace zephrin::save_dialog {
namespace {

// Matches 0 to 31 and 127 to 159, the Unicode control ranges, so a tab (9) and U+0085 (133) match
// while a space (32) does not.
bool is_control(char32_t c) {
    return c < 32 || (c >= 127 && c <= 159);
}

// True for empty text too, as the loop then never runs. The test is Unicode's White_Space
// property, not just ASCII blanks, so a name made of U+3000 counts as blank. `decode_utf8` moves
// `i` past the character it reads, which is what ends the loop.
bool only_white_space(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        char32_t c = components::text::decode_utf8(text, i);
        if (!u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE))
            return false;
    }
    return true;
}

// The value is copied because a later change to the environment may invalidate the pointer from
// `getenv`. HOME set but empty gives an empty string, not nullopt.
std::optional<std::string> home_dir() {
    const char* home = std::getenv("HOME");
    if (!home)
        return std::nullopt;
    return std::string(home);
}

// Adds a slash only when `base` lacks one: "/tmp/a" and "/tmp/a/" both lead to "/tmp/a/x". An
// empty base adds none, since that would turn a relative name into an absolute one.
std::string join(std::string_view base, std::string_view name) {
    if (base.empty())
        return std::string(name);
    if (base.ends_with('/'))
        return std::string(base) + std::string(name);
    return std::string(base) + "/" + std::string(name);
}

// Empty parts are dropped, so "/src//app/" yields "src" and "app". The results are views into
// `path` and must not outlive its text.
std::vector<std::string_view> components_of(std::string_view path) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < path.size()) {
        size_t slash = path.find('/', i);
        // The last part may have no slash after it, so the end of the text stands in; `i` then
        // moves past the end and the loop stops.
        if (slash == std::string_view::npos)
            slash = path.size();
        if (slash > i)
            out.push_back(path.substr(i, slash - i));
        i = slash + 1;
    }
    return out;
}

// Stops at one character so that "/" stays "/" instead of becoming empty; "/home/ada//" becomes
// "/home/ada".
std::string trimmed_dir(std::string_view dir) {
    while (dir.size() > 1 && dir.ends_with('/'))
        dir.remove_suffix(1);
    return std::string(dir);
}

// Shared by Cancel and Escape. Their handlers hold the dialog weakly so that they don't keep it
// alive, and the result is dropped because there is nothing left to do if the dialog has gone.
void emit_dismiss(const gui::WeakEntity<SaveDialog>& weak, gui::App& app) {
    (void)weak.update(
        app, [](SaveDialog&, gui::Context<SaveDialog>& cx) { cx.emit(gui::DismissEvent{}); });
}

}  // namespace

// The first failing check decides the message: "a:b/" reports bad characters although it also
// lacks a filename. The disk is not consulted, and "." or ".." in earlier parts of the path is
// kept as typed.
std::variant<SavePath, SaveError> resolve_save_path(std::string_view name,
                                                    std::string_view directory,
                                                    const std::optional<std::string>& home) {
    size_t i = 0;
    while (i < name.size()) {
        char32_t c = components::text::decode_utf8(name, i);
        // Folder parts are checked as well as the filename. The test needs decoded characters,
        // because bytes 128 to 159 also occur inside ordinary multi-byte UTF-8 sequences.
        if (c == ':' || is_control(c))
            return SaveError{std::string(kBadCharacters)};
    }
    size_t slash = name.rfind('/');
    std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    // `last` is empty for "" and for "sub/". A "~" is refused only as the whole name, so "sub/~"
    // passes.
    if (last.empty() || only_white_space(last) || last == "." || last == ".." || name == "~")
        return SaveError{std::string(kNoFilename)};
    std::string expanded(name);
    // Only a leading "~/" means home; "~notes.txt" stays an ordinary name. With home "/home/ada",
    // "~/notes.txt" loses its first two characters and becomes "/home/ada/notes.txt".
    if (name.starts_with("~/")) {
        if (!home)
            return SaveError{std::string(kNoHome)};
        expanded = join(*home, name.substr(2));
    }
    // Tested after the expansion, so that an absolute home path is not joined to `directory` as
    // well.
    if (expanded.starts_with('/'))
        return SavePath{expanded};
    return SavePath{join(directory, expanded)};
}

// The first crumb is pushed before the loop in both branches, so the result is never empty and
// `crumbs.back()` is valid.
std::vector<Crumb> save_crumbs(std::string_view root, const std::optional<std::string>& home) {
    std::vector<Crumb> crumbs;
    std::string_view rest = root;
    // Without the trimming, a HOME of "/home/ada/" would not match the root "/home/ada".
    std::string home_path = home ? trimmed_dir(*home) : std::string();
    // A prefix test alone is not enough: "/home/adam" starts with "/home/ada" but has "m" at index
    // 9, where a slash is needed. A home of "/" is excluded so that the file-system root keeps its
    // "/" label.
    bool under_home =
        home && !home_path.empty() && home_path != "/" &&
        (root == home_path || (root.starts_with(home_path) && root.size() > home_path.size() &&
                               root[home_path.size()] == '/'));
    if (under_home) {
        crumbs.push_back({home_path, "Home"});
        rest = root.substr(home_path.size());
    } else {
        crumbs.push_back({"/", "/"});
    }
    // Each path extends the crumb before it: "/", then "/home", then "/home/adam".
    for (std::string_view part : components_of(rest))
        crumbs.push_back({join(crumbs.back().path, part), std::string(part)});
    return crumbs;
}

// Five rows at font size 16 give 5 * 22 + 10 = 120, and so do four rows at 20. No rows give 10,
// raised to 66; 100 rows at 16 give 2210, cut to 360.
float folder_list_height(size_t rows, float font_size) {
    float h = static_cast<float>(rows) * 22 * font_size / 16 + 10;
    return std::clamp(h, 66.f, 360.f);
}

// `focus_` is read through the member `name_input`, because the parameter has been moved from by
// then. This relies on `name_input` being declared before `focus_` in the class. The subscriptions
// are kept in `subscriptions_`, so they last as long as the dialog.
SaveDialog::SaveDialog(std::string directory_in, gui::Entity<components::InputState> name_input_in,
                       std::optional<FolderList> folders, std::string notice_in, gui::Window&,
                       gui::Context<SaveDialog>& cx)
    : directory(std::move(directory_in)),
      name_input(std::move(name_input_in)),
      folder_tree(std::move(folders)),
      notice(std::move(notice_in)),
      focus_(cx.app().read(name_input).focus_handle()) {
    subscriptions_.push_back(cx.template subscribe<components::InputEvent>(
        name_input, [](SaveDialog& d, const gui::Entity<components::InputState>&,
                       const components::InputEvent& e, gui::Context<SaveDialog>& dcx) {
            if (e.as<components::InputEvent::PressEnter>()) {
                d.request_save(dcx);
            } else if (e.as<components::InputEvent::Change>() && d.error) {
                // Editing the name takes the last complaint away.
                d.error.reset();
                dcx.notify();
            }
        }));
    // `on_confirm` may be empty, and calling an empty std::function throws. The callback takes a
    // weak handle because the dialog holds the subscription, and a strong one could form a cycle
    // that keeps the dialog alive.
    if (folder_tree && folder_tree->on_confirm) {
        subscriptions_.push_back(
            folder_tree->on_confirm([weak = cx.weak_entity()](gui::Window& w, gui::App& a) {
                (void)weak.update(
                    a, [&](SaveDialog& d, gui::Context<SaveDialog>& dcx) { d.save(w, dcx); });
            }));
    }
}

void SaveDialog::save(gui::Window&, gui::Context<SaveDialog>& cx) {
    request_save(cx);
}

// Every save passes through here, so this one `saving` check covers the button, the Enter key and
// the tree.
void SaveDialog::request_save(gui::Context<SaveDialog>& cx) {
    if (saving)
        return;
    std::string name = cx.app().read(name_input).text_string();
    auto result = resolve_save_path(name, directory, home_dir());
    if (auto* failure = std::get_if<SaveError>(&result)) {
        error = failure->message;
    } else {
        // Set before the emit: if the owner answers from inside its handler, `finish_saving`
        // clears the flag, and setting it afterwards would leave the dialog stuck as pending.
        saving = true;
        error.reset();
        cx.emit(SaveRequested{std::get<SavePath>(result).path});
    }
    cx.notify();
}

// A `failure` of nullopt clears any earlier error. The typed name is left alone, so the user can
// retry with it.
void SaveDialog::finish_saving(std::optional<std::string> failure, gui::Context<SaveDialog>& cx) {
    saving = false;
    error = std::move(failure);
    cx.notify();
}

gui::AnyElement render_save_breadcrumbs(
    const std::vector<Crumb>& crumbs,
    std::function<void(const std::string&, gui::Window&, gui::App&)> go, gui::Window& window,
    gui::App& app) {
    auto row = gui::div()
                   .id("save-crumbs")
                   .flex_row()
                   .items_center()
                   .h(gui::rems(1.75f))
                   .gap(gui::rems(0.125f))
                   .ml(gui::rems(-0.375f))
                   .text_size(gui::abs_rems(0.75f));
    // The click handlers outlive this call, so they share ownership of one `go`. Each also copies
    // its path, because `crumbs` belongs to the caller.
    auto shared_go =
        std::make_shared<std::function<void(const std::string&, gui::Window&, gui::App&)>>(
            std::move(go));
    for (size_t i = 0; i < crumbs.size(); ++i) {
        const Crumb& crumb = crumbs[i];
        if (i > 0) {
            row = std::move(row).child(gui::div()
                                           .text_size(gui::abs_rems(0.6875f))
                                           .text_color(gui::rgb(role::faint_text))
                                           .child("\u203A"));
        }
        bool last = i + 1 == crumbs.size();
        auto content = gui::div()
                           .flex_row()
                           .items_center()
                           .gap(gui::rems(0.125f))
                           .text_size(gui::abs_rems(0.75f));
        // The index check keeps the icon off a folder further down that happens to be called
        // "Home".
        if (i == 0 && crumb.label == "Home") {
            content = std::move(content).child(
                gui::div()
                    .size(gui::px(14))
                    .flex_none()
                    .items_center()
                    .justify_center()
                    .child(
                        components::icon_base()
                            .path("icons/home-4-fill.svg")
                            .size(components::ComponentSize::custom_size(gui::abs_rems(0.75f)))));
        }
        content = std::move(content).child(crumb.label);
        // The last crumb is set apart by muted text but stays clickable like the others.
        uint32_t text = last ? role::muted_text : role::soft_text;
        components::button::ButtonCustomColors colors{std::nullopt,
                                                      std::nullopt,
                                                      gui::transparent_black(),
                                                      gui::rgb(text),
                                                      gui::rgba(role::hover_fill),
                                                      gui::rgba(role::hover_fill)};
        // The index keeps the ids distinct, since folders on one path may share a name, as in
        // "/src/src". With an empty `go` a click does nothing.
        row = std::move(row).child(
            ui::ghost_button_colored(gui::ElementId("save-crumb", static_cast<int64_t>(i)), colors)
                .style(
                    [](gui::Div d) { return std::move(d).p(gui::rems(0.375f)).h(gui::rems(1.5f)); })
                .child(std::move(content))
                .on_click([shared_go, path = crumb.path](const gui::ClickEvent&, gui::Window& w,
                                                         gui::App& a) {
                    if (*shared_go)
                        (*shared_go)(path, w, a);
                })
                .render(window, app));
    }
    return row;
}

gui::AnyElement SaveDialog::render(gui::Window& window, gui::Context<SaveDialog>& cx) {
    auto weak = cx.weak_entity();
    gui::App& app = cx.app();
    // The name field is read-only while a save is pending.
    if (app.read(name_input).disabled() != saving) {
        // Reached only when the two flags differ, so an ordinary draw does not update the input
        // again.
        bool now = saving;
        app.update(name_input,
                   [now](components::InputState& s, gui::Context<components::InputState>& icx) {
                       s.set_disabled(now, icx);
                   });
    }

    // The crumbs follow the folder the tree reports and fall back to `directory` when there is no
    // tree, no `root` function or no answer from it.
    std::optional<std::string> root =
        folder_tree && folder_tree->root ? folder_tree->root(app) : std::nullopt;
    std::vector<Crumb> crumbs = save_crumbs(root.value_or(directory), home_dir());
    // The upgraded handle stays in scope during `navigate_to`, so the dialog that owns the
    // function is not released while it runs.
    auto go = [weak](const std::string& path, gui::Window& w, gui::App& a) {
        auto dialog = weak.upgrade();
        if (!dialog)
            return;
        const SaveDialog& d = a.read(*dialog);
        if (d.folder_tree && d.folder_tree->navigate_to)
            d.folder_tree->navigate_to(path, w, a);
    };

    auto name_row =
        gui::div()
            .flex_row()
            .items_center()
            .h(gui::rems(2.125f))
            .p_x(gui::rems(0.625f))
            .gap(gui::rems(0.5625f))
            .rounded(gui::abs_rems(0.5f))
            .bg(role::hairline)
            .child(components::icon_base()
                       .path("icons/file-line.svg")
                       .size(components::ComponentSize::custom_size(gui::abs_rems(0.9375f)))
                       .color(gui::rgb(role::muted_text)))
            .child(gui::div()
                       .flex_grow(1)
                       .min_w(gui::px(0))
                       .child(components::Input(name_input).bordered(false).disabled(saving)));

    gui::AnyElement folders;
    if (folder_tree && folder_tree->render) {
        // Both functions are optional. Without them the list counts as no rows at font size 16,
        // which gives the minimum height of 66.
        size_t rows = folder_tree->visible_rows ? folder_tree->visible_rows(app) : 0;
        float font = folder_tree->font_size ? folder_tree->font_size(app) : 16;
        // The height comes in px and is divided by 16 to make rems: 120 becomes 7.5.
        folders = gui::div()
                      .id("save-folders")
                      .ml(gui::rems(-0.375f))
                      .mr(gui::rems(-0.375f))
                      .h(gui::rems(folder_list_height(rows, font) / 16))
                      .child(folder_tree->render(window, app));
    } else {
        // Without a tree to draw, `notice` takes its place at the list's minimum height.
        folders = gui::div()
                      .id("save-folders")
                      .h(gui::rems(66.f / 16))
                      .p(gui::rems(1))
                      .text_color(gui::rgb(role::danger))
                      .child(notice);
    }

    auto content = gui::div()
                       .flex_col()
                       .pt(gui::rems(1.125f))
                       .p_x(gui::rems(1.125f))
                       .gap(gui::rems(0.625f))
                       .child(render_save_breadcrumbs(crumbs, go, window, app))
                       .child(std::move(name_row))
                       .child(std::move(folders));

    auto footer = gui::div()
                      .flex_col()
                      .pt(gui::rems(0.625f))
                      .p_x(gui::rems(1.125f))
                      .pb(gui::rems(1))
                      .gap(gui::rems(0.5f));
    if (error)
        footer = std::move(footer).child(
            gui::div().id("save-error").text_color(gui::rgb(role::danger)).child(*error));
    auto cancel = ui::dialog_text_button("save-cancel", "Cancel")
                      .on_click([weak](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                          emit_dismiss(weak, a);
                      })
                      .render(window, app);
    auto save_button =
        ui::dialog_button("save-file", saving ? "Saving\u2026" : "Save", ui::DialogButton::Primary)
            .disabled(saving)
            .style([](gui::Div d) { return std::move(d).w(gui::rems(4.5f)).justify_center(); })
            .on_click([weak](const gui::ClickEvent&, gui::Window& w, gui::App& a) {
                (void)weak.update(
                    a, [&](SaveDialog& d, gui::Context<SaveDialog>& dcx) { d.save(w, dcx); });
            })
            .render(window, app);
    footer = std::move(footer).child(gui::div()
                                         .flex_row()
                                         .items_center()
                                         .justify_end()
                                         .gap(gui::rems(0.5f))
                                         .child(std::move(cancel))
                                         .child(std::move(save_button)));

    ui::Panel panel = ui::ui_panel_base();
    // Left presses inside the panel stop here, so they don't travel on to the backdrop that
    // encloses it.
    panel.base =
        std::move(panel.base)
            .id("save-dialog")
            .w_full()
            .max_h(gui::fraction(1))
            .font_family("Geist")
            .text_size(gui::abs_rems(0.8125f))
            .text_color(gui::rgb(role::bright_text))
            .on_mouse_down(gui::MouseButton::Left, [](const gui::MouseDownEvent&, gui::Window& w,
                                                      gui::App&) { w.stop_propagation(); })
            .child(std::move(content))
            .child(std::move(footer));
    gui::Size<> viewport = window.viewport_size();
    // Only Escape is consumed, so that no outer handler acts on it too; other keys carry on to
    // whoever wants them.
    return popup::modal_backdrop(window, nullptr)
        .id("save")
        .on_key_down(
            [weak](const gui::KeyDownEvent& e, gui::KeyPropagation& p, gui::Window&, gui::App& a) {
                if (e.keystroke.key != "escape")
                    return;
                p.stop_propagation();
                emit_dismiss(weak, a);
            })
        .child(popup::modal_centre(viewport)
                   .p(gui::rems(1.5f))
                   .child(gui::div()
                              .w(gui::rems(30))
                              .max_w(gui::fraction(1))
                              .max_h(gui::fraction(1))
                              .flex_col()
                              .child(std::move(panel).render())));
}

}  // namespace zephrin::save_dialog
