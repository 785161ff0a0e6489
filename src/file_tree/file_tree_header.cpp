// The top of a sidebar tree: the header bar (the folder's name, which opens a typed-folder
// prompt, collapse all, and the Files, Git and Settings tab buttons) and the filter row.

#include "components/input/actions.h"
#include "components/input/input.h"
#include "components/input/input_state.h"
#include "components/menu/popup_menu.h"
#include "components/popup/menu_entry.h"
#include "components/popup/popup_host.h"
#include "file_tree/file_tree.h"
#include "file_tree/texts.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/window/window.h"
#include "settings/settings_global.h"

namespace zephrin::file_tree {
namespace {

using gui::px;
using gui::rems;

gui::Div header_icon_button(const char* id, const char* icon, bool active) {
    return gui::div()
        .id(id)
        .size(rems(1.5f))
        .flex_none()
        .flex()
        .items_center()
        .justify_center()
        .rounded(gui::abs_rems(0.375f))
        .cursor_pointer()
        .bg(active ? gui::rgba(0xffffff1c) : gui::rgba(0x00000000))
        .hover([](gui::Style& s) { s.background = gui::rgba(0xffffff14); })
        .child(
            gui::svg().path(icon).size(rems(0.875f)).color(gui::rgb(active ? 0xededed : 0x9e9e9e)));
}

}  // namespace

void FileTree::open_path_prompt(gui::Window& window, gui::Context<FileTree>& cx) {
    const std::string start = state_.source() ? state_.source()->root().string() : "";
    auto input =
        cx.app().new_entity<components::InputState>([&](gui::Context<components::InputState>& icx) {
            components::InputState s(window, icx);
            s.set_value(start, icx);
            s.select_all(icx);
            return s;
        });
    input.update(cx.app(), [&](components::InputState& s, gui::Context<components::InputState>& c) {
        s.focus(window, c);
    });
    prompt_subscriptions_.clear();
    prompt_subscriptions_.push_back(cx.template subscribe<components::InputEvent>(
        input, [](FileTree& t, const gui::Entity<components::InputState>& from,
                  const components::InputEvent& e, gui::Context<FileTree>& c) {
            if (e.template as<components::InputEvent::PressEnter>()) {
                t.completion_task_.reset();
                t.prompt_completion_.reset();
                t.navigate_to(c.app().read(from).text_string(), c);
            } else if (e.template as<components::InputEvent::Change>()) {
                // Only the field a completion left keeps it; any other edit lists anew.
                const auto& s = c.app().read(from);
                t.completion_task_.reset();
                if (t.prompt_completion_ &&
                    (s.text_string() != t.prompt_completion_->text ||
                     s.selected_range().start != t.prompt_completion_->cursor ||
                     !s.selected_range().empty()))
                    t.prompt_completion_.reset();
            }
        }));
    path_prompt_ = input;
    path_prompt_error_.reset();
    cx.notify();
}

void FileTree::complete_prompt_path(bool backwards, gui::Window& window,
                                    gui::Context<FileTree>& cx) {
    if (!path_prompt_)
        return;
    const auto& field = cx.app().read(*path_prompt_);
    const std::string text = field.text_string();
    const size_t cursor = std::min(field.selected_range().start, text.size());
    if (!completion_task_ && prompt_completion_ && prompt_completion_->text == text &&
        prompt_completion_->cursor == cursor && field.selected_range().empty()) {
        PromptCompletion kept = std::move(*prompt_completion_);
        prompt_completion_.reset();
        apply_prompt_completion(std::move(kept.state), std::move(kept.suffix), backwards, window,
                                cx);
        return;
    }
    prompt_completion_.reset();
    PathCompletionRequest request;
    request.typed = text.substr(0, cursor);
    request.base = state_.source() ? state_.source()->root() : Path("/");
    const auto slash = text.find('/', cursor);
    std::string suffix = slash == std::string::npos ? std::string() : text.substr(slash);
    request.directories_only = !suffix.empty();
    request.show_dotfiles = state_.dotfiles == Dotfiles::Shown;
    completion_task_ =
        cx.spawn([request, suffix, text, cursor, backwards, window_id = window.id()](
                     gui::WeakEntity<FileTree> self, gui::App& app) -> gui::Task<void> {
            auto job = app.background_spawn([request] { return complete_path(request); });
            Result<PathCompletions> found = co_await job;
            (void)self.update(app, [&](FileTree& t, gui::Context<FileTree>& c) {
                t.completion_task_.reset();
                if (!t.path_prompt_)
                    return;
                const auto& now = c.app().read(*t.path_prompt_);
                // Typed on meanwhile: the listing is for a text that is gone.
                if (now.text_string() != text || now.selected_range().start != cursor)
                    return;
                if (!found) {
                    t.path_prompt_error_ = found.error().to_string();
                    c.notify();
                    return;
                }
                t.path_prompt_error_.reset();
                if (gui::Window* w = gui::find_window(c.app(), window_id))
                    t.apply_prompt_completion(std::move(*found), suffix, backwards, *w, c);
            });
        });
}

void FileTree::apply_prompt_completion(PathCompletions state, std::string suffix, bool backwards,
                                       gui::Window& window, gui::Context<FileTree>& cx) {
    std::optional<CompletionStep> step = next_completion(state, suffix, backwards);
    if (!step || !path_prompt_) {
        cx.notify();
        return;
    }
    path_prompt_->update(cx.app(),
                         [&](components::InputState& s, gui::Context<components::InputState>& c) {
                             s.set_value(step->text, c);
                             s.move_to(step->cursor, components::ScrollDirection::Any, c);
                             s.focus(window, c);
                         });
    if (step->cycles)
        prompt_completion_ =
            PromptCompletion{std::move(state), std::move(suffix), step->text, step->cursor};
    cx.notify();
}

void FileTree::close_path_prompt(gui::Window& window, gui::Context<FileTree>& cx) {
    const bool had_focus =
        path_prompt_ && window.contains_focused(cx.app().read(*path_prompt_).focus_handle());
    navigate_task_.reset();
    completion_task_.reset();
    prompt_completion_.reset();
    path_prompt_error_.reset();
    path_prompt_.reset();
    prompt_subscriptions_.clear();
    if (had_focus)
        window.focus(focus_);
    cx.notify();
}

gui::AnyElement FileTree::render_header(gui::Window& window, gui::Context<FileTree>& cx) {
    auto weak = cx.weak_entity();
    auto bar = gui::div()
                   .flex_row()
                   .flex_none()
                   .h(rems(2.375f))
                   .items_center()
                   .gap(rems(0.125f))
                   .pl(rems(0.5f))
                   .pr(rems(0.375f));
    if (path_prompt_) {
        return gui::AnyElement(std::move(bar).child(
            gui::div()
                .flex_1()
                .min_w(px(0))
                .text_color(gui::rgb(0xededed))
                .on_action<input::Escape>(
                    [weak](const input::Escape&, gui::Window& w, gui::App& a) {
                        (void)weak.update(a, [&](FileTree& t, gui::Context<FileTree>& c) {
                            t.close_path_prompt(w, c);
                        });
                    })
                .on_action<input::IndentInline>(
                    [weak](const input::IndentInline&, gui::Window& w, gui::App& a) {
                        (void)weak.update(a, [&](FileTree& t, gui::Context<FileTree>& c) {
                            t.complete_prompt_path(false, w, c);
                        });
                    })
                .on_action<input::OutdentInline>(
                    [weak](const input::OutdentInline&, gui::Window& w, gui::App& a) {
                        (void)weak.update(a, [&](FileTree& t, gui::Context<FileTree>& c) {
                            t.complete_prompt_path(true, w, c);
                        });
                    })
                .child(components::Input(*path_prompt_).size(components::InputSize::small()))));
    }
    const std::string name = state_.source() ? display_name(state_.source()->root()) : "";
    auto folder = gui::div()
                      .id("change-directory")
                      .flex_1()
                      .min_w(px(0))
                      .h(rems(1.625f))
                      .flex_row()
                      .items_center()
                      .gap(rems(0.3125f))
                      .p_x(rems(0.375f))
                      .rounded(gui::abs_rems(0.375f))
                      .text_color(gui::rgb(0xededed))
                      .cursor_pointer()
                      .hover([](gui::Style& s) { s.background = gui::rgba(0xffffff14); })
                      .on_click([weak](const gui::ClickEvent&, gui::Window& w, gui::App& a) {
                          (void)weak.update(a, [&](FileTree& t, gui::Context<FileTree>& c) {
                              t.open_path_prompt(w, c);
                          });
                      })
                      .child(gui::div().min_w(px(0)).truncate().whitespace_nowrap().child(name))
                      .child(gui::svg()
                                 .path("icons/down-fill.svg")
                                 .size(rems(0.6875f))
                                 .color(gui::rgb(0x9e9e9e)));
    if (state_.source()) {
        const Path root = state_.source()->root();
        const uint64_t tree = id_;
        folder = std::move(folder)
                     .can_drop([tree, root](const gui::ActiveDrag& d, gui::Window&, gui::App&) {
                         const auto* e = d.payload_as<DraggedEntry>();
                         return e && can_drop_into(*e, tree, root);
                     })
                     .drag_over<DraggedEntry>(
                         [](gui::Style& s) { s.background = gui::rgba(0x7db7f538); })
                     .on_drop<DraggedEntry>(
                         [weak, root](const DraggedEntry& e, gui::Window& w, gui::App& a) {
                             (void)weak.update(a, [&](FileTree& t, gui::Context<FileTree>& c) {
                                 t.drop_entry(e, root, w, c);
                             });
                         });
    }
    bar = std::move(bar).child(std::move(folder));
    if (!tab_view_)
        bar = std::move(bar).child(
            header_icon_button("tree-collapse-all", "icons/fold-vertical-fill.svg", false)
                .on_click([weak](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                    (void)weak.update(
                        a, [](FileTree& t, gui::Context<FileTree>& c) { t.collapse_all(c); });
                }));
    auto tabs =
        gui::div()
            .flex_row()
            .flex_none()
            .gap(rems(0.125f))
            .p(rems(0.125f))
            .rounded(gui::abs_rems(0.375f))
            .bg(gui::rgb(0x060606))
            .child(header_icon_button("tree-files", "icons/folder-fill.svg", !tab_view_)
                       .on_click([weak](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                           (void)weak.update(a, [](FileTree&, gui::Context<FileTree>& c) {
                               c.emit(TabChanged{SidebarTab::Files});
                           });
                       }))
            .child(
                header_icon_button("tree-git", "icons/git-branch-fill.svg", tab_view_.has_value())
                    .on_click([weak](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                        (void)weak.update(a, [](FileTree&, gui::Context<FileTree>& c) {
                            c.emit(TabChanged{SidebarTab::Git});
                        });
                    }))
            .child(header_icon_button("tree-settings", "icons/settings-3-fill.svg", false)
                       .on_click([weak](const gui::ClickEvent& e, gui::Window& w, gui::App& a) {
                           (void)weak.update(a, [&](FileTree& t, gui::Context<FileTree>& c) {
                               const bool on =
                                   settings::config_or_defaults(c.app()).file_tree_show_dotfiles;
                               popup::MenuEntry entry(
                                   std::string(text::kDotfiles) + (on ? "  ✓" : ""),
                                   "icons/eye-fill.svg", [](gui::Window&, gui::App& app) {
                                       (void)settings::toggle_setting(
                                           app, [](settings::Config& s) -> bool& {
                                               return s.file_tree_show_dotfiles;
                                           });
                                   });
                               auto menu = c.app().new_entity<components::menu::PopupMenu>(
                                   [&](gui::Context<components::menu::PopupMenu>& mcx) {
                                       components::menu::PopupMenu m(mcx);
                                       m.push(popup::popup_menu_entry(entry));
                                       return m;
                                   });
                               if (!t.popups_)
                                   t.popups_ =
                                       c.app().new_entity<popup::PopupHost>(popup::PopupHost());
                               t.popups_->update(c.app(), [&](popup::PopupHost& host,
                                                              gui::Context<popup::PopupHost>& hcx) {
                                   popup::PopupAnchor anchor{popup::AnchorKind::Anchored,
                                                             gui::AnchorCorner::TopLeft,
                                                             e.down.position};
                                   anchor.restore_focus = true;
                                   host.open(menu, anchor, w, hcx);
                                   host.set_entries({entry});
                               });
                               c.notify();
                           });
                       }));
    (void)window;
    return gui::AnyElement(std::move(bar).child(std::move(tabs)));
}

gui::AnyElement FileTree::render_filter_row(gui::Window& window, gui::Context<FileTree>& cx) {
    auto weak = cx.weak_entity();
    if (!filter_input_) {
        filter_input_ = cx.app().new_entity<components::InputState>(
            [&](gui::Context<components::InputState>& icx) {
                return components::InputState(window, icx).placeholder(text::kFilter);
            });
        subscriptions_.push_back(cx.template subscribe<components::InputEvent>(
            *filter_input_, [](FileTree& t, const gui::Entity<components::InputState>& from,
                               const components::InputEvent& e, gui::Context<FileTree>& c) {
                if (e.template as<components::InputEvent::Change>())
                    t.set_query(c.app().read(from).text_string(), c);
            }));
    }
    return gui::AnyElement(
        gui::div()
            .id("sidebar-filter")
            .flex_row()
            .flex_none()
            .items_center()
            .ml(rems(0.375f))
            .mr(rems(0.375f))
            .mb(rems(0.375f))
            .p_x(rems(0.5f))
            .h(rems(1.75f))
            .gap(rems(0.4375f))
            .rounded(gui::abs_rems(0.375f))
            .bg(gui::rgb(0x060606))
            .capture_key_down([weak](const gui::KeyDownEvent& e, gui::KeyPropagation& p,
                                     gui::Window& w, gui::App& a) {
                const auto& m = e.keystroke.modifiers;
                if ((e.keystroke.key != "up" && e.keystroke.key != "down") || m.any())
                    return;
                (void)weak.update(a, [&](FileTree& t, gui::Context<FileTree>& c) {
                    w.focus(t.focus_);
                    (void)t.handle_key(e.keystroke.key, false, false, w, c);
                    p.consume();
                });
            })
            .on_action<input::Escape>([weak](const input::Escape&, gui::Window& w, gui::App& a) {
                (void)weak.update(a, [&](FileTree& t, gui::Context<FileTree>& c) {
                    if (t.filter_input_)
                        t.filter_input_->update(c.app(), [](components::InputState& s, auto& ic) {
                            s.set_value("", ic);
                        });
                    w.focus(t.focus_);
                });
            })
            .child(gui::svg()
                       .path("icons/filter-fill.svg")
                       .size(rems(0.875f))
                       .color(gui::rgb(0x9e9e9e)))
            .child(
                gui::div().flex_1().min_w(px(0)).child(components::Input(*filter_input_)
                                                           .appearance(false)
                                                           .bordered(false)
                                                           .size(components::InputSize::small()))));
}

}  // namespace zephrin::file_tree
