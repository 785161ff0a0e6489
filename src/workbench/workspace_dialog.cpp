#include "workbench/workspace_dialog.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "common/actions.h"
#include "components/icon.h"
#include "components/input/actions.h"
#include "components/input/input.h"
#include "components/popup/popup_host.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "diagnostics/report.h"
#include "gui/app/dismiss_event.h"
#include "gui/element/div.h"
#include "gui/element/text.h"
#include "gui/window/window.h"
#include "onboarding/tour_callout.h"
#include "workbench/texts.h"

namespace zephrin::workbench {
namespace {

namespace fs = std::filesystem;
using gui::px;
using gui::rems;
using onboarding::kTourFolderStep;
using onboarding::kTourLookStep;

std::string trim(std::string_view text) {
    auto blank = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && blank(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && blank(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return std::string(text);
}

std::string folded(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .foldCase()
        .toUTF8String(out);
    return out;
}

// The typed text as a path: "~" expanded, a relative path taken from `base`.
Result<Path> expand(std::string_view typed, const Path& base, const std::optional<Path>& home) {
    std::string text = trim(typed);
    if (text.empty())
        text = "~";
    if (text == "~" || text.starts_with("~/")) {
        if (!home || home->empty())
            return Error(texts::kHomeUnavailable);
        return text.size() <= 2 ? *home : *home / text.substr(2);
    }
    Path path(text);
    return path.is_absolute() ? path : base / path;
}

}  // namespace

Result<Path> resolve_directory_path(std::string_view typed, const Path& base,
                                    const std::optional<Path>& home) {
    auto path = expand(typed, base, home);
    if (!path)
        return path.error();
    std::error_code ec;
    Path canonical = fs::canonical(*path, ec);
    if (ec)
        return Error(path->string() + ": " + ec.message());
    if (!fs::is_directory(canonical, ec))
        return Error(texts::kNotADirectory);
    return canonical;
}

FolderChoices folder_choices(std::string_view typed, const Path& base,
                             const std::optional<Path>& home, size_t limit) {
    FolderChoices out;
    std::string text = trim(typed);
    if (text == "~")
        text = "~/";
    size_t slash = text.rfind('/');
    out.parent = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
    std::string prefix = folded(slash == std::string::npos ? text : text.substr(slash + 1));
    auto dir = expand(out.parent.empty() ? "." : out.parent, base, home);
    if (!dir)
        return out;
    std::error_code ec;
    fs::directory_iterator it(*dir, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_directory(type_ec))
            continue;
        std::string name = it->path().filename().string();
        if (name.starts_with('.') && !prefix.starts_with('.'))
            continue;
        if (!prefix.empty() && !folded(name).starts_with(prefix))
            continue;
        out.names.push_back(std::move(name));
    }
    std::sort(out.names.begin(), out.names.end(),
              [](const std::string& a, const std::string& b) { return folded(a) < folded(b); });
    if (out.names.size() > limit)
        out.names.resize(limit);
    return out;
}

std::string workspace_name(std::string_view typed, const Path& folder) {
    std::string name = trim(typed);
    if (!name.empty())
        return name;
    Path last = folder.filename();
    if (last.empty() || last == "." || last == "..")
        return diagnostics::utf8_lossy(folder.native());
    return diagnostics::utf8_lossy(last.native());
}

namespace {

constexpr size_t kListedFolders = 200;

std::optional<Path> home_folder() {
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        return std::nullopt;
    return Path(home);
}

void dismiss(const gui::WeakEntity<WorkspaceDialog>& weak, gui::App& app) {
    (void)weak.update(app,
                      [](WorkspaceDialog& d, gui::Context<WorkspaceDialog>& cx) { d.cancel(cx); });
}

gui::AnyElement field(const gui::Entity<components::InputState>& input, const char* icon) {
    return gui::div()
        .w_full()
        .flex_row()
        .items_center()
        .gap(rems(0.5f))
        .h(rems(2.25f))
        .p_x(rems(0.625f))
        .rounded(gui::abs_rems(0.5f))
        .bg(gui::rgb(role::field))
        .text_size(gui::abs_rems(0.8125f))
        .child(components::icon_base()
                   .path(icon)
                   .size(components::ComponentSize::custom_size(gui::abs_rems(0.875f)))
                   .color(gui::rgb(role::muted_text)))
        .child(gui::div().flex_1().min_w(px(0)).child(
            components::Input(input).appearance(false).bordered(false)));
}

}  // namespace

WorkspaceDialog::WorkspaceDialog(gui::Window& window, gui::Context<WorkspaceDialog>& cx,
                                 WorkspaceDialogSeed seed)
    : name_(cx.app().new_entity<components::InputState>(
          [&](gui::Context<components::InputState>& icx) {
              return components::InputState(window, icx)
                  .placeholder(texts::kWorkspaceName)
                  .default_value(seed.name);
          })),
      folder_(cx.app().new_entity<components::InputState>(
          [&](gui::Context<components::InputState>& icx) {
              return components::InputState(window, icx).placeholder(texts::kSearchFolders);
          })),
      folder_focus_(cx.app().read(folder_).focus_handle()),
      tour_step_(seed.tour_step),
      base_(seed.base) {
    if (seed.appearance) {
        appearance_ = std::make_shared<AppearanceSelection>(*seed.appearance);
        magnifier_ = chooser_magnifier(cx.app().now());
    }
    subscriptions_.push_back(cx.template subscribe<components::InputEvent>(
        folder_, [](WorkspaceDialog& d, const gui::Entity<components::InputState>&,
                    const components::InputEvent& e, gui::Context<WorkspaceDialog>& dcx) {
            if (std::holds_alternative<components::InputEvent::Change>(e.kind)) {
                d.error_.reset();
                d.list_folders(dcx);
            } else if (std::holds_alternative<components::InputEvent::PressEnter>(e.kind)) {
                d.choose(dcx);
            }
        }));
    subscriptions_.push_back(cx.template subscribe<components::InputEvent>(
        name_, [](WorkspaceDialog& d, const gui::Entity<components::InputState>&,
                  const components::InputEvent& e, gui::Context<WorkspaceDialog>& dcx) {
            if (std::holds_alternative<components::InputEvent::PressEnter>(e.kind))
                d.choose(dcx);
        }));
    // Typed in, so the caret stands after it.
    std::string folder = seed.folder ? seed.folder->string() : "~";
    if (!folder.ends_with('/'))
        folder += '/';
    folder_.update(cx.app(),
                   [&](components::InputState& i, gui::Context<components::InputState>& c) {
                       i.set_value(folder, c);
                   });
    list_folders(cx);
}

const gui::FocusHandle& WorkspaceDialog::focus_handle() const {
    return folder_focus_;
}

void WorkspaceDialog::list_folders(gui::Context<WorkspaceDialog>& cx) {
    std::string typed = cx.app().read(folder_).text_string();
    listing_ =
        cx.spawn([typed, base = base_, home = home_folder()](gui::WeakEntity<WorkspaceDialog> weak,
                                                             gui::App& app) -> gui::Task<void> {
            gui::Task<FolderChoices> reading = app.background_spawn(
                [typed, base, home] { return folder_choices(typed, base, home, kListedFolders); });
            FolderChoices found = co_await reading;
            (void)weak.update(app, [&](WorkspaceDialog& d, gui::Context<WorkspaceDialog>& dcx) {
                d.choices_ = std::move(found);
                dcx.notify();
            });
        });
}

void WorkspaceDialog::choose(gui::Context<WorkspaceDialog>& cx) {
    if (choosing_)
        return;
    choosing_ = true;
    std::string typed = cx.app().read(folder_).text_string();
    std::string name = cx.app().read(name_).text_string();
    std::optional<AppearanceSelection> look;
    if (appearance_)
        look = *appearance_;
    resolving_ =
        cx.spawn([typed, name, look, base = base_, home = home_folder()](
                     gui::WeakEntity<WorkspaceDialog> weak, gui::App& app) -> gui::Task<void> {
            gui::Task<Result<Path>> resolving = app.background_spawn(
                [typed, base, home] { return resolve_directory_path(typed, base, home); });
            Result<Path> folder = co_await resolving;
            (void)weak.update(app, [&](WorkspaceDialog& d, gui::Context<WorkspaceDialog>& dcx) {
                d.choosing_ = false;
                if (!folder) {
                    d.error_ = folder.error().to_string();
                    dcx.notify();
                    return;
                }
                std::optional<std::string> named;
                if (look)
                    named = workspace_name(name, *folder);
                dcx.emit(WorkspaceChosen{*folder, std::move(named), look});
                dcx.emit(gui::DismissEvent{});
            });
        });
}

void WorkspaceDialog::cancel(gui::Context<WorkspaceDialog>& cx) {
    listing_ = {};
    resolving_ = {};
    cx.emit(gui::DismissEvent{});
}

void WorkspaceDialog::enter_folder(const std::string& name, gui::Window& window,
                                   gui::Context<WorkspaceDialog>& cx) {
    std::string path = choices_.parent + name + "/";
    folder_.update(cx.app(),
                   [&](components::InputState& i, gui::Context<components::InputState>& c) {
                       i.set_value(path, c);
                       i.focus(window, c);
                   });
    error_.reset();
    list_folders(cx);
    cx.notify();
}

// The square beside the name showing the chosen glyph in the chosen colour; a click opens or
// closes the chooser below it.
gui::AnyElement WorkspaceDialog::appearance_button(gui::Window& window,
                                                   gui::Context<WorkspaceDialog>& cx) {
    auto weak = cx.weak_entity();
    gui::App* app = &cx.app();
    app_state::Workspace look;
    look.icon = appearance_->icon;
    look.color = appearance_->color;
    auto button =
        gui::div()
            .id("workspace-appearance")
            .flex_none()
            .size(rems(2))
            .flex_row()
            .items_center()
            .justify_center()
            .rounded(gui::abs_rems(0.375f))
            .cursor_pointer()
            .bg(gui::rgba(chooser_open_ ? role::selected_fill : role::quiet_fill))
            .hover([](gui::Style& s) { s.background = gui::rgba(role::selected_fill); })
            .on_click([weak, app](const gui::ClickEvent&, gui::Window&, gui::App&) {
                (void)weak.update(*app, [](WorkspaceDialog& d, gui::Context<WorkspaceDialog>& c) {
                    d.chooser_open_ = !d.chooser_open_;
                    c.notify();
                });
            });
    if (auto symbol = render_workspace_symbol(look, 16))
        button = std::move(button).child(std::move(*symbol));
    if (tour_step_ == kTourLookStep && !chooser_open_)
        button = std::move(button).relative().child(
            onboarding::render_tour_callout(kTourLookStep, onboarding::TourSide::Below, window));
    return button;
}

gui::AnyElement WorkspaceDialog::render(gui::Window& window, gui::Context<WorkspaceDialog>& cx) {
    auto weak = cx.weak_entity();
    gui::App* app = &cx.app();
    auto list = gui::div()
                    .id("workspace-folders")
                    .flex_col()
                    .h(rems(12))
                    .overflow_y_scroll()
                    .text_size(gui::abs_rems(0.8125f));
    for (size_t i = 0; i < choices_.names.size(); ++i) {
        const std::string& name = choices_.names[i];
        list = std::move(list).child(
            ui::ui_list_row_base()
                .id(gui::ElementId("workspace-folder", static_cast<int64_t>(i)))
                .flex_none()
                .cursor_pointer()
                .hover([](gui::Style& s) { s.background = gui::rgba(role::hover_fill); })
                .child(ui::icon("icons/folder-fill.svg", 14))
                .child(gui::div().flex_1().min_w(px(0)).truncate().child(gui::text(name)))
                .on_click([weak, app, name](const gui::ClickEvent&, gui::Window& w, gui::App&) {
                    (void)weak.update(*app,
                                      [&](WorkspaceDialog& d, gui::Context<WorkspaceDialog>& c) {
                                          d.enter_folder(name, w, c);
                                      });
                }));
    }
    auto buttons =
        gui::div()
            .flex_row()
            .justify_end()
            .gap(rems(0.5f))
            .child(ui::dialog_button("folder-cancel", texts::kCancel, ui::DialogButton::Secondary)
                       .on_click([weak, app](const gui::ClickEvent&, gui::Window&, gui::App&) {
                           dismiss(weak, *app);
                       })
                       .render(window, cx.app()))
            .child(ui::dialog_button("open-folder", appearance_ ? texts::kChoose : texts::kOpen,
                                     ui::DialogButton::Primary)
                       .disabled(choosing_)
                       .on_click([weak, app](const gui::ClickEvent&, gui::Window&, gui::App&) {
                           (void)weak.update(
                               *app, [](WorkspaceDialog& d, gui::Context<WorkspaceDialog>& c) {
                                   d.choose(c);
                               });
                       })
                       .render(window, cx.app()));
    auto card = ui::ui_panel_base();
    card.base =
        std::move(card.base)
            .id("workspace-dialog")
            .w(rems(30))
            .p(rems(1))
            .flex_col()
            .gap(rems(0.75f))
            .text_color(gui::rgb(role::text))
            .on_mouse_down(gui::MouseButton::Left, [](const gui::MouseDownEvent&, gui::Window& w,
                                                      gui::App&) { w.stop_propagation(); });
    // Without a look the dialog asks for the folder alone.
    if (appearance_)
        card.base = std::move(card.base).child(gui::div()
                                                   .flex_row()
                                                   .items_center()
                                                   .gap(rems(0.5f))
                                                   .child(appearance_button(window, cx))
                                                   .child(gui::div().flex_1().min_w(px(0)).child(
                                                       field(name_, "icons/pencil-line.svg"))));
    if (appearance_ && chooser_open_)
        card.base = std::move(card.base).child(workspace_icon_chooser(
            appearance_, magnifier_,
            [weak, app](const AppearanceSelection&, gui::Window&, gui::App&) {
                (void)weak.update(*app, [](WorkspaceDialog& d, gui::Context<WorkspaceDialog>& c) {
                    // A look picked: the tour goes on to the folder.
                    if (d.tour_step_ == kTourLookStep)
                        d.tour_step_ = kTourFolderStep;
                    c.notify();
                });
            },
            window));
    gui::AnyElement folder_field = field(folder_, "icons/folder-fill.svg");
    if (tour_step_ == kTourFolderStep)
        folder_field = gui::div()
                           .relative()
                           .child(std::move(folder_field))
                           .child(onboarding::render_tour_callout(
                               kTourFolderStep, onboarding::TourSide::Right, window));
    card.base =
        std::move(card.base)
            .on_action<SkipTour>([weak, app](const SkipTour&, gui::ActionPropagation& p,
                                             gui::Window&, gui::App&) {
                (void)weak.update(*app, [](WorkspaceDialog& d, gui::Context<WorkspaceDialog>& c) {
                    d.tour_step_ = onboarding::kTourOver;
                    c.notify();
                });
                p.propagate();
            })
            .child(std::move(folder_field))
            .child(std::move(list));
    if (error_)
        card.base = std::move(card.base).child(gui::div()
                                                   .id("workspace-dialog-error")
                                                   .text_size(gui::abs_rems(0.75f))
                                                   .text_color(gui::rgb(role::danger))
                                                   .child(gui::text(*error_)));
    card.base = std::move(card.base).child(std::move(buttons));
    return popup::modal_backdrop(window,
                                 [weak, app](gui::Window&, gui::App&) { dismiss(weak, *app); })
        .id("workspace-dialog-backdrop")
        .on_action<input::Escape>(
            [weak, app](const input::Escape&, gui::Window&, gui::App&) { dismiss(weak, *app); })
        .child(popup::modal_centre(window.viewport_size()).child(std::move(card).render()));
}

}  // namespace zephrin::workbench
