// The git panel's construction and its drawing: header, commit box, notices and the Changes list.

#include "git_panel/git_panel.h"

#include <algorithm>

#include "agent/child_process.h"
#include "common/visible_name.h"
#include "components/input/actions.h"
#include "components/input/input.h"
#include "components/list/list.h"
#include "components/list/list_item.h"
#include "components/menu/popup_menu.h"
#include "components/spinner.h"
#include "components/theme/roles.h"
#include "components/tooltip/tooltip.h"
#include "components/ui/builders.h"
#include "file_icons/file_icons.h"
#include "git/path_compare.h"
#include "git_panel/branch_picker.h"
#include "git_panel/texts.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/element/view.h"
#include "gui/window/window.h"

namespace zephrin::git_panel {
namespace {

using components::list::IndexPath;
using components::list::ListEvent;
using components::list::ListItem;

using Callback = git_feedback::Callback;

// Ctrl+Shift+Enter (the command key is Control here) commits and pushes; Alt, Super or Fn held as
// well make it another key.
bool is_commit_and_push_key(const gui::Keystroke& k) {
    const auto& m = k.modifiers;
    return k.key == "enter" && m.control && m.shift && !m.alt && !m.platform && !m.function;
}

template <typename F>
Callback callback(F f) {
    // The function is held behind a shared pointer, so copies of the callback share one target.
    // std::function needs a copyable callable, so the lambdas passed in may not capture move-only
    // values.
    return std::make_shared<const std::function<void(gui::Window&, gui::App&)>>(std::move(f));
}

// A square button of `size` px with its icon at 62 % in grey.
ui::Button icon_button(std::string id, std::optional<std::string> icon, float size) {
    auto button = ui::ghost_button(std::move(id)).style([size](gui::Div d) {
        return std::move(d)
            .w(gui::px(size))
            .h(gui::px(size))
            .flex_none()
            .p(gui::px(0))
            .justify_center()
            .text_color(gui::rgb(role::muted_text));
    });
    // Without an icon the button stays empty, which lets the caller put a spinner in it at the
    // same size. With one, a 20 px button gets an icon of 12.4 px.
    if (icon)
        button = std::move(button).child(ui::icon(*icon, size * 0.62f));
    return button;
}

// The generator's square buttons: 1.625 rem, in the two greys of the commit box.
ui::Button commit_message_button(std::string id, std::string icon) {
    return ui::ghost_button(std::move(id))
        .style([](gui::Div d) {
            return std::move(d)
                .w(gui::rems(1.625f))
                .h(gui::rems(1.625f))
                .flex_none()
                .p(gui::px(0))
                .justify_center()
                .text_color(role::toolbar_icon)
                .hover([](gui::Style& st) { st.text.color = role::bright_text_hsla; });
        })
        .child(ui::icon(std::move(icon), 14));
}

// The switch has no default case, so a compiler that checks enum switches can point out a newly
// added kind. The empty string after it covers a value outside the enumerators.
const char* group_title(ChangeGroupKind kind) {
    switch (kind) {
        case ChangeGroupKind::Conflicts:
            return texts::kConflicts;
        case ChangeGroupKind::Staged:
            return texts::kStagedChanges;
        case ChangeGroupKind::Unstaged:
            return texts::kChanges;
    }
    return "";
}

// The letters are those render_item works out, not raw git codes: '!' is its mark for an unmerged
// file and 'U' means untracked, which is why 'U' shares the colour of an added file. Letters not
// listed, such as 'M', get the colour for changes.
uint32_t letter_color(char letter) {
    switch (letter) {
        case '!':
        case 'D':
            return role::git_deleted;
        case 'C':
        case 'R':
            return role::git_renamed;
        case 'A':
        case 'U':
            return role::git_added;
        default:
            return role::git_changed;
    }
}

// Takes the kind of the running operation for the header's stop button. A plain switch and one
// that stashes first share a text, since both are a switch to the user.
const char* cancel_tooltip(git::OperationKind kind) {
    switch (kind) {
        case git::OperationKind::Stage:
            return texts::kCancelStaging;
        case git::OperationKind::Unstage:
            return texts::kCancelUnstaging;
        case git::OperationKind::Commit:
            return texts::kCancelCommit;
        case git::OperationKind::Push:
            return texts::kCancelPush;
        case git::OperationKind::Switch:
        case git::OperationKind::StashAndSwitch:
            return texts::kCancelSwitch;
        case git::OperationKind::ApplyStash:
            return texts::kCancelApplyStash;
        case git::OperationKind::CreateBranch:
            return texts::kCancelCreateBranch;
    }
    return "";
}

// An invisible canvas that fills its parent and writes the parent's bounds into the shared cell as
// the frame is drawn. The parent has to be relative(), or the canvas would fill some other
// ancestor. Click handlers read the cell later to hang a popup from the button, so they see the
// position of the last drawn frame.
gui::AnyElement bounds_recorder(std::shared_ptr<gui::Bounds<>> cell) {
    return gui::canvas([cell](gui::Bounds<> b, gui::Window&, gui::App&) { *cell = b; },
                       [](gui::Bounds<>, gui::Window&, gui::App&) {})
        .absolute_fill();
}

}  // namespace

// Members are initialised in the order of their declaration, and generator_ is built from
// popup_host_, so popup_host_ has to be declared before it. The changes list gets a weak handle to
// the panel: the panel owns the list, and a strong handle back would keep both alive for good.
GitPanel::GitPanel(Path folder, gui::Window& window, gui::Context<GitPanel>& cx)
    : folder_(std::move(folder)),
      changes_(ChangesList::create(Changes<GitPanel>{{}, cx.weak_entity()},
                                   components::list::Searchable::No, window, cx.app())),
      message_(cx.app().new_entity<components::InputState>(
          [&](gui::Context<components::InputState>& icx) {
              return components::InputState(window, icx)
                  .multi_line()
                  .auto_grow(3, 6)
                  .placeholder(texts::kCommitMessage);
          })),
      popup_host_(cx.app().new_entity<popup::PopupHost>(popup::PopupHost())),
      generator_(cx.app().new_entity<MessageGenerator>(MessageGenerator(popup_host_.downgrade()))) {
    subscriptions_.push_back(cx.template subscribe<ListEvent>(
        changes_, [](GitPanel& p, const gui::Entity<ChangesList>&, const ListEvent& e,
                     gui::Context<GitPanel>& c) {
            // Other list events, such as a mere move of the selection, open nothing.
            if (e.kind == ListEvent::Kind::Confirm)
                p.open_diff(e.index_path, c);
        }));
    // Typing in the box while a message is being written takes over: the generator stops. (It
    // has stopped already when its own message is written in.)
    subscriptions_.push_back(cx.template subscribe<components::InputEvent>(
        message_, [](GitPanel& p, const gui::Entity<components::InputState>&,
                     const components::InputEvent& e, gui::Context<GitPanel>& c) {
            // InputEvent carries several kinds of event; reacting to more than Change would stop
            // the generator although the text was not touched.
            if (e.as<components::InputEvent::Change>())
                p.stop_generator(c);
        }));
    // The generator does not write to the input itself: it emits the finished text, and the panel
    // fills it in.
    subscriptions_.push_back(cx.template subscribe<CommitMessageGenerated>(
        generator_,
        [](GitPanel& p, const gui::Entity<MessageGenerator>&, const CommitMessageGenerated& e,
           gui::Context<GitPanel>& c) { p.fill_message(e.message, c); }));
    // The panel's own render draws the generator's stop button, its error row and the disabled
    // model button, so a change in the generator has to redraw the panel.
    subscriptions_.push_back(
        cx.observe(generator_, [](GitPanel&, const gui::Entity<MessageGenerator>&,
                                  gui::Context<GitPanel>& c) { c.notify(); }));
    // The commit buttons are worked out when the panel is drawn, so a change in the message input
    // has to redraw the panel too, not just the input.
    subscriptions_.push_back(
        cx.observe(message_, [](GitPanel&, const gui::Entity<components::InputState>&,
                                gui::Context<GitPanel>& c) { c.notify(); }));
    // Work still under way is told to stop when the panel goes away. The operation token and the
    // initialisation job exist only at times, so each is tested first. The registration is
    // detached because no one keeps its handle.
    cx.on_release([](GitPanel& p, gui::App&) {
          p.cancel_refresh();
          if (p.operation_token_)
              p.operation_token_->cancel();
          if (p.init_job_)
              p.init_job_->token.cancel();
      }).detach();
}

// The list's delegate asks the panel for its headers. Three things can be out of step here and
// each gives an empty element: an index beyond the delegate's groups, a panel already released,
// and a panel whose own groups are fewer than the delegate's.
gui::AnyElement GitPanel::render_group_header(const Changes<GitPanel>& changes, size_t group,
                                              gui::Window& window, gui::App& app) {
    if (group >= changes.groups.size())
        return {};
    auto panel = changes.owner.upgrade();
    if (!panel)
        return {};
    const GitPanel& p = app.read(*panel);
    if (group >= p.groups_.size())
        return {};
    const ChangeGroupKind kind = p.groups_[group].kind;
    const bool busy = p.repository_busy();
    // The slot takes up its width even when it stays empty, as for conflicts, so the counts line
    // up from one header to the next.
    auto slot = gui::div().w(gui::rems(1.25f)).h(gui::rems(1.25f)).flex_none();
    if (kind != ChangeGroupKind::Conflicts) {
        // Conflicts get no button for the whole group; they are marked as resolved one by one from
        // their rows.
        const bool staged = kind == ChangeGroupKind::Staged;
        slot = std::move(slot).child(
            icon_button("git-group-action",
                        staged ? "icons/minimize-line.svg" : "icons/add-line.svg", 20)
                .tooltip(staged ? texts::kUnstageAll : texts::kStageAll)
                .disabled(busy)
                .on_click([weak = changes.owner, kind](const gui::ClickEvent&, gui::Window& w,
                                                       gui::App& a) {
                    // Keeps the click from going on to the elements around the button.
                    w.stop_propagation();
                    (void)weak.update(a, [&](GitPanel& gp, gui::Context<GitPanel>& c) {
                        // The group is looked up by kind at the moment of the click, not by the
                        // index it was drawn at, because a refresh may have added or removed
                        // groups since. The paths are likewise those of now; if the group has
                        // gone, nothing is queued.
                        for (const auto& g : gp.groups_) {
                            if (g.kind != kind)
                                continue;
                            std::vector<std::string> paths;
                            for (const auto& ch : g.changes)
                                paths.push_back(ch.file.path);
                            // The button does not appear on conflicts, so the kind here is Staged
                            // or Unstaged, and the latter is staged.
                            if (kind == ChangeGroupKind::Staged)
                                gp.queue_operation(git::UnstageOp{paths}, c);
                            else
                                gp.queue_operation(git::StageOp{paths}, c);
                            return;
                        }
                    });
                })
                .render(window, app));
    }
    // The group's index is part of the id, so that headers on screen together do not share one
    // identity.
    return gui::div()
        .id(gui::ElementId("git-group", static_cast<int64_t>(group)))
        .w_full()
        .h(gui::rems(1.625f))
        .flex_row()
        .items_center()
        .gap(gui::rems(0.375f))
        .pl(gui::rems(0.375f))
        .pr(gui::rems(0.25f))
        .text_size(gui::abs_rems(0.71875f))
        .text_color(gui::rgb(role::muted_text))
        .child(
            gui::div().flex_1().min_w(gui::px(0)).truncate().child(std::string(group_title(kind))))
        .child(std::move(slot))
        .child(gui::div()
                   .min_w(gui::rems(0.75f))
                   .flex_none()
                   .flex()
                   .justify_end()
                   .child(std::to_string(p.groups_[group].changes.size())));
}

// Draws one file of the Changes list from the panel's groups. When the panel is gone or the path
// lies outside its groups, the result is a decorated item without content, so the list still
// receives an element for the path.
gui::AnyElement GitPanel::render_item(ChangesList& list, IndexPath path, gui::Window& window,
                                      gui::Context<ChangesList>& cx) {
    ListItem item = list.decorate(ListItem(path), path);
    auto panel = list.delegate.owner.upgrade();
    const Change* change = nullptr;
    const GitPanel* p = nullptr;
    if (panel) {
        p = &cx.app().read(*panel);
        if (path.section < p->groups_.size() && path.row < p->groups_[path.section].changes.size())
            change = &p->groups_[path.section].changes[path.row];
    }
    if (change) {
        const ChangeGroupKind kind = p->groups_[path.section].kind;
        // Pending concerns this file alone: its row is dimmed to half and loses its button. Busy
        // concerns the whole repository: the button stays but is disabled.
        const bool pending = p->is_path_pending(change->file.path);
        const bool busy = p->repository_busy();
        // The lossy text is for display; the queued operation is made from the change itself, so a
        // path that is not valid UTF-8 is not altered by the conversion. "src/git/a.cpp" splits
        // into the name "a.cpp" and the folder "src/git", while "README" has an empty folder.
        const std::string full = agent::utf8_lossy(change->file.path);
        const size_t slash = full.rfind('/');
        const std::string name = slash == std::string::npos ? full : full.substr(slash + 1);
        const std::string dir = slash == std::string::npos ? std::string() : full.substr(0, slash);
        // The order of the tests matters: unmerged and untracked files are marked as such whatever
        // their status letters say. Otherwise the letter comes from the side the row stands for: a
        // file with 'M' in the index and 'D' in the working tree shows 'M' among the staged
        // changes and 'D' among the unstaged ones.
        const char letter = change->file.unmerged    ? '!'
                            : change->file.untracked ? 'U'
                            : change->staged         ? change->file.index_status
                                                     : change->file.worktree_status;
        // A deleted file's name is greyed, while its letter keeps the colour that letter_color
        // gives to deletions.
        const uint32_t text = change->file.unmerged ? role::danger
                              : letter == 'D'       ? role::muted_text
                                                    : role::text;
        auto slot = gui::div().w(gui::rems(1.25f)).h(gui::rems(1.25f)).flex_none();
        if (!pending) {
            // A conflict gets the plus icon of staging but a tooltip of its own, since staging an
            // unmerged file is how git marks it resolved.
            const char* tooltip = kind == ChangeGroupKind::Conflicts ? texts::kMarkResolved
                                  : kind == ChangeGroupKind::Staged  ? texts::kUnstage
                                                                     : texts::kStage;
            slot = std::move(slot).child(
                gui::div()
                    // Shown only while the pointer is over the row; the slot keeps its width.
                    .opacity(0)
                    .group_hover("git-change", [](gui::Style& s) { s.opacity = 1; })
                    .child(icon_button("git-row-action",
                                       kind == ChangeGroupKind::Staged ? "icons/minimize-line.svg"
                                                                       : "icons/add-line.svg",
                                       20)
                               .tooltip(tooltip)
                               .disabled(busy)
                               .on_click(
                                   [weak = list.delegate.owner, op = operation_for_change(*change)](
                                       const gui::ClickEvent&, gui::Window& w, gui::App& a) {
                                       // The row around the button confirms on a click, which
                                       // opens the diff; without this line the click on the button
                                       // could do both.
                                       w.stop_propagation();
                                       (void)weak.update(
                                           a, [&](GitPanel& gp, gui::Context<GitPanel>& c) {
                                               // The operation was worked out when the row was
                                               // drawn, so the click acts on the file that was
                                               // shown, even if the list has changed since.
                                               gp.queue_operation(op, c);
                                           });
                                   })
                               .render(window, cx.app())));
        }
        auto row =
            gui::div()
                .group("git-change")
                .w_full()
                .h(gui::rems(1.375f))
                .flex_row()
                .items_center()
                .gap(gui::rems(0.375f))
                .pl(gui::rems(0.375f))
                .pr(gui::rems(0.25f))
                .text_size(gui::abs_rems(0.78125f))
                .text_color(gui::rgb(text))
                .opacity(pending ? 0.5f : 1.f)
                .child(gui::div()
                           .w(gui::rems(0.875f))
                           .h(gui::rems(0.875f))
                           .flex_none()
                           .child(file_icons::file_icon(name, file_icons::IconKind::File, 14)))
                .child(gui::div().min_w(gui::px(0)).truncate().child(common::visible_name(name)))
                .child(gui::div()
                           .flex_1()
                           .min_w(gui::px(0))
                           .truncate()
                           .text_color(gui::rgb(role::muted_text))
                           .child(common::visible_name(dir)))
                .child(std::move(slot))
                .child(gui::div()
                           .w(gui::rems(0.75f))
                           .flex_none()
                           .flex()
                           .justify_center()
                           .font_weight(gui::FontWeight::Medium)
                           .text_size(gui::abs_rems(0.71875f))
                           .text_color(gui::rgb(letter_color(letter)))
                           .child(std::string(1, letter)));
        // The content is added only when a change was found; the item itself was made before and
        // is returned either way.
        item = std::move(item).child(std::move(row));
    }
    // A click confirms the row, and the constructor's subscription to the list answers the Confirm
    // event by opening the diff.
    return ChangesList::wrap_row(cx.weak_entity(), path, std::move(item),
                                 components::list::ClickConfirms::Yes);
}

// Opens the picker under the branch button. The state is tested again although the header leaves
// out the click handler while busy: an operation may have begun between the last drawing and the
// click. The test of status_ also guards the dereference below.
void GitPanel::open_branch_picker(gui::Window& window, gui::Context<GitPanel>& cx) {
    if (state_ != PanelState::Ready || !repository_ || repository_busy() || !status_)
        return;
    auto picker = cx.app().new_entity<BranchPicker>([&](gui::Context<BranchPicker>& pc) {
        // The picker takes the branches by value, so it shows them as they were when it opened; a
        // refresh in the meantime does not move rows under the pointer.
        return BranchPicker(status_->branches, window, pc);
    });
    // The window is remembered by its id, because the event comes after this function has returned
    // and the window may be closed by then.
    subscriptions_.push_back(cx.template subscribe<BranchPickerEvent>(
        picker, [window_id = window.id()](GitPanel& p, const gui::Entity<BranchPicker>&,
                                          const BranchPickerEvent& e, gui::Context<GitPanel>& c) {
            if (const auto* chosen = std::get_if<BranchPickerEvent::Chosen>(&e.kind)) {
                // Choosing the branch that is already checked out queues nothing and merely closes
                // the popup. For any other one, its name goes along with the remote flag, as a
                // remote branch and a local one are switched to differently.
                if (!chosen->branch.current)
                    p.queue_operation(git::SwitchOp{{chosen->branch.name, chosen->branch.remote,
                                                     false, chosen->branch.undecodable}},
                                      c);
            } else if (const auto* create = std::get_if<BranchPickerEvent::Create>(&e.kind)) {
                p.queue_operation(git::CreateBranchOp{create->name}, c);
            }
            // Reached after a choice, a creation and a Cancel alike, as Cancel matches neither
            // test above: the keyboard goes on to the Changes list instead of staying with the
            // closing popup.
            if (gui::Window* w = gui::find_window(c.app(), window_id))
                w->focus(c.app().read(p.changes_).focus_handle);
        }));
    // The bounds were recorded when the header was last drawn. The popup's top left corner sits 2
    // px below the button: a button at (8, 40) that is 26 px high gives (8, 68).
    const gui::Bounds<> b = *branch_button_bounds_;
    popup_host_.update(cx.app(), [&](popup::PopupHost& h, gui::Context<popup::PopupHost>& hc) {
        // An overlay already open in the host is dismissed before the picker takes its place.
        popup::dismiss_overlay(popup_host_.id(), hc.app());
        h.open(picker,
               {popup::AnchorKind::Anchored,
                gui::AnchorCorner::TopLeft,
                {b.origin.x, b.origin.y + b.size.height + 2},
                true},
               window, hc);
    });
    // Typing goes to the search field.
    const auto& list = cx.app().read(cx.app().read(picker).list());
    if (list.query_input)
        list.query_input->focus(window, cx.app());
}

// Draws the branch button, the stash button when there are stashes, and one action button that is
// refresh or cancel depending on whether an operation runs. Each handler holds the panel weakly,
// so a click that arrives after the panel's release does nothing.
gui::AnyElement GitPanel::render_header(gui::Window& window, gui::Context<GitPanel>& cx) {
    auto weak = cx.weak_entity();
    gui::App& app = cx.app();
    const bool busy = repository_busy();
    // The spinner replaces the arrow only while the work concerns the branch; other work disables
    // the button without suggesting that the branch is about to change.
    auto marker = branch_busy()
                      ? components::spinner()
                            .style([](gui::Div d) {
                                return std::move(d).w(gui::rems(0.6875f)).h(gui::rems(0.6875f));
                            })
                            .render(window, app)
                      : gui::div()
                            .text_color(gui::rgb(role::muted_text))
                            .child(ui::icon("icons/down-fill.svg", 11));
    // Being relative() makes the button the frame that bounds_recorder fills. The zero minimum
    // width lets a long branch name be cut short instead of pushing the other buttons out of the
    // header.
    auto branch =
        gui::div()
            .id("git-branch")
            .relative()
            .flex_1()
            .min_w(gui::px(0))
            .h(gui::rems(1.625f))
            .flex_row()
            .items_center()
            .gap(gui::rems(0.375f))
            .p_x(gui::rems(0.375f))
            .rounded(gui::abs_rems(0.375f))
            .text_color(gui::rgb(role::bright_text))
            .child(bounds_recorder(branch_button_bounds_))
            .child(gui::div()
                       .text_color(gui::rgb(role::muted_text))
                       .child(ui::icon("icons/git-branch-fill.svg", 14)))
            .child(gui::div()
                       .flex_1()
                       .min_w(gui::px(0))
                       .truncate()
                       .child(status_ ? common::visible_name(status_->head) : std::string()))
            .child(gui::div().flex_none().child(std::move(marker)));
    // While busy, the button gets neither hover effect, pointer cursor nor click handler, so it
    // looks as inert as it is.
    if (!busy) {
        branch = std::move(branch)
                     .hover([](gui::Style& s) {
                         s.background = gui::Background(gui::rgba(role::hover_fill));
                     })
                     .cursor_pointer()
                     .on_click([weak](const gui::ClickEvent&, gui::Window& w, gui::App& a) {
                         (void)weak.update(a, [&](GitPanel& p, gui::Context<GitPanel>& c) {
                             p.open_branch_picker(w, c);
                         });
                     });
    }
    auto header = gui::div()
                      .flex_row()
                      .items_center()
                      .h(gui::rems(1.875f))
                      .flex_none()
                      .gap(gui::rems(0.125f))
                      .pl(gui::rems(0.5f))
                      .pr(gui::rems(0.375f))
                      .child(std::move(branch));
    if (status_ && !status_->stashes.empty()) {
        gui::AnyElement stash;
        // Both variants carry the same id and size, so the button keeps its identity and its place
        // when the spinner takes over from the icon.
        if (stash_busy()) {
            stash = icon_button("git-stashes", std::nullopt, 24)
                        .disabled(true)
                        .child(components::spinner().render(window, app))
                        .render(window, app);
        } else {
            stash = icon_button("git-stashes", "icons/storage-fill.svg", 24)
                        .tooltip(texts::kApplyStash)
                        .disabled(busy)
                        .on_click([weak](const gui::ClickEvent&, gui::Window& w, gui::App& a) {
                            popup::open_stash_menu(weak, w, a);
                        })
                        .render(window, app);
        }
        // The recorder sits in a wrapper of its own beside the button, and the wrapper is
        // relative() so that the recorded bounds are those of the button.
        header = std::move(header).child(gui::div()
                                             .relative()
                                             .child(bounds_recorder(stash_button_bounds_))
                                             .child(std::move(stash)));
    }
    gui::AnyElement action;
    // The last slot has three states: refresh when nothing runs, a disabled spinner once the
    // running operation has been cancelled, and a stop button otherwise.
    if (!running_) {
        action = icon_button("git-refresh", "icons/refresh-2-line.svg", 24)
                     .on_click([weak](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                         (void)weak.update(a, [](GitPanel& p, gui::Context<GitPanel>& c) {
                             p.request_refresh(true, c);
                         });
                     })
                     .render(window, app);
    } else if (operation_token_ && operation_token_->cancelled()) {
        // Cancelling is a request: running_ stays set until the operation has really ended. The
        // disabled spinner shows that the request was made and keeps it from being made twice.
        action = icon_button("git-cancel", std::nullopt, 24)
                     .disabled(true)
                     .tooltip(texts::kCancelling)
                     .child(components::spinner().render(window, app))
                     .render(window, app);
    } else {
        // running_ holds a value here, as the first branch took the empty case, so the tooltip can
        // name the operation that would be stopped.
        action = icon_button("git-cancel", "icons/stop-fill.svg", 24)
                     .tooltip(cancel_tooltip(git::kind_of(*running_)))
                     .on_click([weak](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                         (void)weak.update(a, [](GitPanel& p, gui::Context<GitPanel>& c) {
                             p.cancel_running(c);
                         });
                     })
                     .render(window, app);
    }
    return std::move(header).child(std::move(action));
}

gui::AnyElement GitPanel::render_commit_box(gui::Window& window, gui::Context<GitPanel>& cx) {
    auto weak = cx.weak_entity();
    gui::App& app = cx.app();
    // Queued operations count as well as the running one, so the spinner appears as soon as a
    // commit is waiting its turn. A push counts too: the commit button spins even for a push
    // without a commit.
    const bool committing =
        (running_ && (git::kind_of(*running_) == git::OperationKind::Commit ||
                      git::kind_of(*running_) == git::OperationKind::Push)) ||
        std::any_of(queue_.begin(), queue_.end(), [](const GitOperation& op) {
            auto k = git::kind_of(op);
            return k == git::OperationKind::Commit || k == git::OperationKind::Push;
        });
    // Also guards status_, which may be empty: the code below reads it only where ready is true.
    const bool ready = state_ == PanelState::Ready && status_;
    const bool merging = ready && status_->merging;
    bool conflicts = false, staged = false;
    if (ready) {
        // One pass finds both facts. A '.' is git's mark for a side without changes, so a file
        // with 'M' in the index counts as staged, and one with '.' there and 'M' in the working
        // tree does not. Unmerged files never count as staged, whatever their index letter.
        for (const auto& f : status_->files) {
            conflicts = conflicts || f.unmerged;
            staged = staged || (!f.unmerged && !f.untracked && f.index_status != '.');
        }
    }
    const bool can_commit_now = can_commit(app);
    const bool can_push_now = can_push();
    auto main = ui::ghost_button("git-commit")
                    .disabled(!can_commit_now)
                    .style([](gui::Div d) {
                        return std::move(d)
                            .flex_1()
                            .h(gui::rems(1.75f))
                            .justify_center()
                            .bg(role::commit_button_fill);
                    })
                    .on_click([weak](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                        (void)weak.update(a, [](GitPanel& p, gui::Context<GitPanel>& c) {
                            p.commit(CommitThen::Nothing, c);
                        });
                    });
    // The spinner takes the place of the label, and the button keeps its width because it fills
    // the row.
    if (committing)
        main = std::move(main).child(components::spinner().render(window, app));
    else
        main = std::move(main).label(merging ? texts::kCommitMerge : texts::kCommit);
    // The tooltip tells why the button cannot be used. Conflicts come first, since they have to be
    // resolved before anything else; a merge does not ask for staged changes, because it may be
    // committed without any.
    if (ready && conflicts)
        main = std::move(main).tooltip(texts::kResolveConflictsFirst);
    else if (ready && !staged && !merging)
        main = std::move(main).tooltip(texts::kNoStagedChanges);
    // Enabled when either commit or push is possible, so a push stays within reach when there is
    // nothing to commit.
    auto menu_button =
        icon_button("git-commit-menu", "icons/down-fill.svg", 28)
            .disabled(!(can_commit_now || can_push_now))
            .on_click([weak, merging](const gui::ClickEvent&, gui::Window& w, gui::App& a) {
                // The strong handle keeps the panel alive while the handler reads from it below.
                auto strong = weak.upgrade();
                if (!strong)
                    return;
                std::vector<popup::MenuEntry> entries;
                // Makes a menu handler for a given CommitThen, so that the two commit entries
                // differ only in that value. It is captured by copy because the entry is chosen
                // long after this function has returned.
                auto commit = [weak](CommitThen then) {
                    return [weak, then](gui::Window&, gui::App& ap) {
                        (void)weak.update(
                            ap, [&](GitPanel& p, gui::Context<GitPanel>& c) { p.commit(then, c); });
                    };
                };
                auto push = [weak](gui::Window&, gui::App& ap) {
                    (void)weak.update(ap, [](GitPanel& p, gui::Context<GitPanel>& c) {
                        p.queue_operation(git::PushOp{}, c);
                    });
                };
                const GitPanel& p = a.read(*strong);
                // What is possible is asked again as the menu opens, because it may have changed
                // since the button was drawn. The wording does not follow: merging was captured at
                // the last drawing.
                entries.push_back(popup::menu_keystroke(
                    popup::MenuEntry{merging ? texts::kCommitMerge : texts::kCommit,
                                     "icons/check-line.svg", commit(CommitThen::Nothing)}
                        .disabled_entry(!p.can_commit(a)),
                    "cmd-enter"));
                // This entry needs both conditions, the commit and the push, where the entries
                // around it need one each.
                entries.push_back(popup::menu_keystroke(
                    popup::MenuEntry{merging ? texts::kCommitMergeAndPush : texts::kCommitAndPush,
                                     "icons/arrow-up-circle-fill.svg", commit(CommitThen::Push)}
                        .disabled_entry(!(p.can_commit(a) && p.can_push())),
                    "cmd-shift-enter"));
                entries.push_back(
                    popup::MenuEntry{texts::kPush, "icons/arrow-up-fill.svg", push}.disabled_entry(
                        !p.can_push()));
                // The menu is filled from the entries while they are still here; they are moved
                // into the host further down, so the two steps cannot change places.
                auto menu = a.new_entity<components::menu::PopupMenu>(
                    [&](gui::Context<components::menu::PopupMenu>& mcx) {
                        components::menu::PopupMenu m(mcx);
                        for (const auto& e : entries)
                            m.push(popup::popup_menu_entry(e));
                        return m;
                    });
                // The handle is copied out of the panel, since p is a reference into the app and
                // the update below changes the app.
                auto host = p.popup_host_;
                // The menu hangs from the split button's bottom-right corner.
                const gui::Bounds<> button = *p.commit_button_bounds_;
                // A button row at (8, 100) that is 224 px wide and 28 px high gives the corner
                // (232, 130) at a 16 px rem: its right edge, and 2 px below its bottom. The menu's
                // own top right corner is placed there, so it opens towards the left.
                const gui::Point<> corner{
                    button.origin.x + button.size.width,
                    button.origin.y + button.size.height + 0.125f * w.rem_size()};
                host.update(a, [&](popup::PopupHost& h, gui::Context<popup::PopupHost>& hc) {
                    h.open(menu,
                           {popup::AnchorKind::Anchored, gui::AnchorCorner::TopRight, corner, true},
                           w, hc);
                    h.set_entries(std::move(entries));
                });
            })
            .render(window, app);
    // The generator's controls: generate (or stop while it runs) and the model chooser.
    bool can_generate = ready && !conflicts && (staged || merging) && !running_ && queue_.empty();
    auto controls =
        gui::div().id("commit-message-controls").flex_row().items_center().gap(gui::rems(0.125f));
    // The hint hangs on the row of controls, not on the generate button, which is disabled in this
    // case.
    if (ready && !merging && !staged)
        controls =
            std::move(controls).tooltip(components::tooltip::text_tooltip(texts::kStageToGenerate));
    const MessageGenerator& generator = app.read(generator_);
    auto weak_generator = generator_.downgrade();
    // Generate and stop share one place, and their different ids keep the state of one from
    // passing to the other.
    if (generator.running()) {
        controls = std::move(controls).child(
            commit_message_button("commit-message-stop", "icons/stop-fill.svg")
                .on_click([weak](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                    (void)weak.update(
                        a, [](GitPanel& p, gui::Context<GitPanel>& c) { p.stop_generator(c); });
                })
                .render(window, app));
    } else {
        controls = std::move(controls).child(
            commit_message_button("commit-message-generate", "icons/sparkles-fill.svg")
                .disabled(!can_generate)
                .on_click([weak](const gui::ClickEvent&, gui::Window& w, gui::App& a) {
                    (void)weak.update(a, [&](GitPanel& p, gui::Context<GitPanel>& c) {
                        // Goes through the panel rather than straight to the generator, unlike the
                        // model chooser and the dismissal of errors, which call the generator
                        // directly.
                        p.generate_message(w, c);
                    });
                })
                .render(window, app));
    }
    // The cell for the bounds belongs to the generator, not to the panel, so choose_model can find
    // the button without asking the panel. The model cannot be changed while a message is being
    // written.
    controls = std::move(controls).child(
        gui::div()
            .relative()
            .child(commit_message_button("commit-message-model", "icons/down-fill.svg")
                       .disabled(generator.running())
                       .on_click(
                           [weak_generator](const gui::ClickEvent&, gui::Window& w, gui::App& a) {
                               (void)weak_generator.update(
                                   a, [&](MessageGenerator& g, gui::Context<MessageGenerator>& c) {
                                       g.choose_model(w, c);
                                   });
                           })
                       .render(window, app))
            .child(bounds_recorder(generator.model_button_bounds())));
    gui::AnyElement error_row;
    // Without an error the element stays empty, and the test near the end leaves it out of the
    // box.
    if (generator.error()) {
        error_row =
            gui::div()
                .id("commit-message-error")
                .flex_row()
                .items_start()
                .gap(gui::rems(0.375f))
                .text_size(gui::abs_rems(0.71875f))
                .text_color(gui::rgb(role::danger))
                .child(ui::icon("icons/alert-fill.svg", 12))
                .child(gui::div().flex_1().min_w(gui::px(0)).child(*generator.error()))
                .child(icon_button("commit-message-dismiss", "icons/close-line.svg", 18)
                           .on_click([weak_generator](const gui::ClickEvent&, gui::Window&,
                                                      gui::App& a) {
                               (void)weak_generator.update(
                                   a, [](MessageGenerator& g, gui::Context<MessageGenerator>& c) {
                                       g.dismiss_error(c);
                                   });
                           })
                           .render(window, app));
    }
    auto box =
        gui::div()
            .id("git-commit-box")
            .flex_col()
            .flex_none()
            .gap(gui::rems(0.375f))
            .p_x(gui::rems(0.5f))
            .pb(gui::rems(0.5f))
            .child(
                gui::div()
                    .id("git-message")
                    .rounded(gui::abs_rems(0.5f))
                    .bg(role::message_well)
                    .p(gui::rems(0.25f))
                    // The message input would take its secondary Enter as a line break:
                    // the box hears it first and commits.
                    .capture_action<input::Enter>([weak](const input::Enter& e,
                                                         gui::ActionPropagation& prop, gui::Window&,
                                                         gui::App& a) {
                        // A plain Enter has to be passed on explicitly: an action caught here
                        // counts as handled otherwise, and the input would no longer get its line
                        // break.
                        if (!e.secondary) {
                            prop.propagate();
                            return;
                        }
                        (void)weak.update(a, [](GitPanel& p, gui::Context<GitPanel>& c) {
                            p.commit(CommitThen::Nothing, c);
                        });
                    })
                    .capture_key_down([weak](const gui::KeyDownEvent& e, gui::KeyPropagation& prop,
                                             gui::Window&, gui::App& a) {
                        // Key events work the other way round from the action above: returning
                        // lets the key through to the input, and it takes an explicit stop to hold
                        // it back.
                        if (!is_commit_and_push_key(e.keystroke))
                            return;
                        // The key is stopped before the input sees it, so that it neither breaks
                        // the line nor is taken for the secondary Enter, which would commit
                        // without pushing.
                        prop.stop_propagation();
                        (void)weak.update(a, [](GitPanel& p, gui::Context<GitPanel>& c) {
                            p.commit(CommitThen::Push, c);
                        });
                    })
                    .child(components::Input(message_).appearance(false).bordered(false))
                    .child(gui::div().flex_row().justify_end().child(std::move(controls))))
            .child(gui::div()
                       .relative()
                       .flex_row()
                       .items_center()
                       .gap(gui::rems(0.125f))
                       .child(std::move(main).render(window, app))
                       .child(std::move(menu_button))
                       .child(bounds_recorder(commit_button_bounds_)));
    // The error goes last, below the buttons, so that its appearing does not move the message
    // field or the buttons.
    if (error_row)
        box = std::move(box).child(std::move(error_row));
    return box;
}

// Shows at most one notice. A failed operation comes before a failed status, which then appears
// once the first has been dismissed, if it still holds. The result is an empty element when there
// is neither.
gui::AnyElement GitPanel::render_notice(gui::Window& window, gui::Context<GitPanel>& cx) {
    auto weak = cx.weak_entity();
    if (operation_failure_) {
        auto notice =
            git_feedback::Notice::make("git-error", *operation_failure_, popup_host_.downgrade());
        // This notice can be dismissed but has no retry, unlike the one for the status below,
        // where trying again is simply another refresh.
        notice.on_dismiss = callback([weak](gui::Window&, gui::App& a) {
            (void)weak.update(
                a, [](GitPanel& p, gui::Context<GitPanel>& c) { p.dismiss_operation_failure(c); });
        });
        return std::move(notice).render(window, cx.app());
    }
    // Dismissing hides the failure by a flag of its own and does not depend on the failure being
    // erased; the Failed state in render draws it whatever the flag says.
    if (status_failure_ && !status_failure_dismissed_) {
        auto notice = git_feedback::Notice::make("git-status-error", *status_failure_,
                                                 popup_host_.downgrade());
        notice.on_retry = callback([weak](gui::Window&, gui::App& a) {
            (void)weak.update(
                a, [](GitPanel& p, gui::Context<GitPanel>& c) { p.request_refresh(true, c); });
        });
        notice.on_dismiss = callback([weak](gui::Window&, gui::App& a) {
            (void)weak.update(
                a, [](GitPanel& p, gui::Context<GitPanel>& c) { p.dismiss_status_failure(c); });
        });
        return std::move(notice).render(window, cx.app());
    }
    return {};
}

gui::AnyElement GitPanel::render(gui::Window& window, gui::Context<GitPanel>& cx) {
    arm(cx);
    // A failure that arrived while no window was at hand waits here until the next drawing, which
    // has one, and is then shown as a dialog.
    if (pending_failure_) {
        PendingFailure pending = std::move(*pending_failure_);
        // Moving out of an optional leaves it holding a value, so without the reset the dialog
        // would be opened again at the next drawing.
        pending_failure_.reset();
        const uint64_t generation = generation_;
        // The dialog opens after this render has finished, since opening it changes the popup host
        // and needs the window. By then the window may be closed or the generation may have moved
        // on, and the failure is dropped. The lambda is mutable because it moves the captured
        // failure out.
        cx.defer([pending = std::move(pending), generation, window_id = window.id()](
                     GitPanel& p, gui::Context<GitPanel>& c) mutable {
            gui::Window* w = gui::find_window(c.app(), window_id);
            if (!w || p.generation_ != generation)
                return;
            git_feedback::show_failure_dialog(p.popup_host_, std::move(pending.failure),
                                              std::move(pending.recovery), *w, c.app());
        });
    }
    auto weak = cx.weak_entity();
    auto root = gui::div()
                    .id("git-panel")
                    .size_full()
                    .flex_col()
                    .overflow_hidden()
                    .font_family("Geist")
                    .text_color(gui::rgb(role::text));
    switch (state_) {
        case PanelState::Loading:
            root = std::move(root).child(
                gui::div().flex_1().flex().items_center().justify_center().child(
                    components::spinner().render(window, cx.app())));
            break;
        case PanelState::NotRepository:
        case PanelState::Failed:
            // Both states come here, and the presence of a failure decides: with one it is shown
            // with a retry, without one the folder simply is no repository and can be made one.
            if (status_failure_) {
                auto notice = git_feedback::Notice::make("git-failed", *status_failure_,
                                                         popup_host_.downgrade());
                // This notice stands in place of the panel's whole content. It gets no dismiss
                // handler, as there would be nothing left to see behind it.
                notice.full = true;
                notice.on_retry = callback([weak](gui::Window&, gui::App& a) {
                    (void)weak.update(a, [](GitPanel& p, gui::Context<GitPanel>& c) {
                        p.request_refresh(true, c);
                    });
                });
                root = std::move(root).child(std::move(notice).render(window, cx.app()));
            } else {
                // The button is disabled for as long as an initialisation job exists, so a second
                // click cannot start another.
                root = std::move(root).child(
                    gui::div()
                        .flex_1()
                        .flex_col()
                        .items_center()
                        .justify_center()
                        .gap(gui::rems(0.375f))
                        .p_x(gui::rems(1))
                        .text_size(gui::abs_rems(0.8125f))
                        .child(gui::div()
                                   .text_color(gui::rgb(role::muted_text))
                                   .child(ui::icon("icons/git-branch-fill.svg", 14)))
                        .child(gui::div()
                                   .text_color(gui::rgb(role::bright_text))
                                   .child(std::string(texts::kNotARepository)))
                        .child(ui::ghost_button("git-initialize")
                                   .label(texts::kInitialize)
                                   .disabled(init_job_.has_value())
                                   .on_click(
                                       [weak](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                                           (void)weak.update(
                                               a, [](GitPanel& p, gui::Context<GitPanel>& c) {
                                                   p.initialize(c);
                                               });
                                       })
                                   .render(window, cx.app())));
            }
            break;
        case PanelState::Ready: {
            root = std::move(root)
                       .child(render_header(window, cx))
                       .child(render_commit_box(window, cx));
            // An empty element tests as false, so without a notice no child is added between the
            // commit box and the list.
            if (auto notice = render_notice(window, cx))
                root = std::move(root).child(std::move(notice));
            // The list takes the height that remains. Its zero minimum lets it shrink and scroll
            // inside the panel instead of growing past the bottom edge.
            root = std::move(root).child(
                gui::div()
                    .id("git-changes")
                    .flex_1()
                    .min_h(gui::px(0))
                    .on_key_down([weak](const gui::KeyDownEvent& e, gui::KeyPropagation& prop,
                                        gui::Window&, gui::App& a) {
                        // Space with Control, Alt, Shift or the command key is left to whoever
                        // else listens for it.
                        const auto& m = e.keystroke.modifiers;
                        if (e.keystroke.key != "space" || m.control || m.alt || m.shift ||
                            m.platform)
                            return;
                        (void)weak.update(a, [&](GitPanel& p, gui::Context<GitPanel>& c) {
                            // The selection lives in the list and the groups in the panel, so
                            // after a refresh it may point past the end; both the section and the
                            // row are checked before use.
                            const auto& sel = c.app().read(p.changes_).selected;
                            if (!sel || sel->section >= p.groups_.size() ||
                                sel->row >= p.groups_[sel->section].changes.size())
                                return;
                            // Stopped only once there is a file to act on; with no valid selection
                            // the key goes on as if nobody had listened here.
                            prop.stop_propagation();
                            // Uses the same operation_for_change as the row's button, so that key
                            // and button do the same to a file: stage, unstage or mark as
                            // resolved.
                            p.queue_operation(
                                operation_for_change(p.groups_[sel->section].changes[sel->row]), c);
                        });
                    })
                    .child(
                        components::list::List<Changes<GitPanel>>(changes_).show_scrollbar(true)));
            break;
        }
    }
    // The popup host is added in every state, so dialogs can open while the panel is loading or
    // has failed too. As the last child it is drawn over the rest.
    return std::move(root).child(gui::view(popup_host_));
}

}  // namespace zephrin::git_panel
