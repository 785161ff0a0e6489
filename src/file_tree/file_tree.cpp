/*
 * Drives the file tree: clicks, keys, typed text, drops and watcher wakes change one
 * FileTreeState, then a notify asks for a redraw and emitted events tell the owner. Listings come
 * in through the loader coroutine, which plans on the main thread, reads folders on a background
 * one and hands the results to apply_loaded. The filter scan and navigation also work in the
 * background, each held in a task member. Showing another folder goes through reset, which
 * replaces the whole state; late listings are checked against the current source, and late matches
 * against a cancel flag.
 */
#include "file_tree/file_tree.h"

#include <algorithm>

#include "archive/zip_folder.h"
#include "base/lowercase.h"
#include "base/utf8.h"
#include "common/cleanup.h"
#include "components/input/input_state.h"
#include "components/popup/popup_host.h"
#include "document/file_errors.h"
#include "file_tree/file_ops.h"
#include "file_tree/filter_scan.h"
#include "file_tree/texts.h"
#include "gui/window/window.h"
#include "recent_directories/recent_directories.h"
#include "settings/settings_global.h"
#include "zoom/zoom.h"

namespace zephrin::file_tree {
namespace {

using namespace std::chrono_literals;

// The sidebar has a setting of its own; the other modes share the general one.
Dotfiles dotfiles_setting(const gui::App& app, TreeMode mode) {
    const settings::Config& c = settings::config_or_defaults(app);
    const bool shown = mode == TreeMode::Sidebar ? c.file_tree_show_dotfiles : c.show_dotfiles;
    return shown ? Dotfiles::Shown : Dotfiles::Hidden;
}

Listing listing_for(TreeMode mode) {
    return mode == TreeMode::FileBrowser ? Listing::Plain : Listing::Filtered;
}

// Drops an unneeded state (with its watcher) on a "zephrin-cleanup" thread, registered so that
// quitting waits for it: stopping a watcher can block.
void release_on_cleanup_thread(gui::App& app, std::shared_ptr<void> held) {
    if (!held)
        return;
    auto& registry = app.default_global<common::CleanupRegistry>();
    // The lambda owns the reference and drops it on the thread. What it held is destroyed there
    // only if nobody else, such as a running background job, still shares it.
    registry.add_process_cleanup(
        common::start_cleanup(registry, [held = std::move(held)]() mutable { held.reset(); }));
}

std::string trim_lower(const std::string& s) {
    return lowercase(trim_spaces(s));
}

// True for an empty string too, as the loop then finds nothing to object to.
bool is_blank(const std::string& s) {
    for (char32_t c : utf8::decode_all(s))
        if (!utf8::is_space(c))
            return false;
    return true;
}

}  // namespace

// Decides from the paths alone, without the disk. For the folder /r/a/b it refuses /r/a (already
// there), /r/a/b itself and /r/a/b/c (inside itself). The id keeps out entries dragged from
// another tree.
bool can_drop_into(const DraggedEntry& entry, uint64_t tree, const Path& target) {
    if (entry.source != tree)
        return false;
    if (entry.path.has_parent_path() && target == entry.path.parent_path())
        return false;
    if (target == entry.path)
        return false;
    if (entry.is_dir && path_within(target, entry.path))
        return false;
    return true;
}

void focus_input_entity(const gui::Entity<components::InputState>& input, gui::Window& window,
                        gui::App& app) {
    input.update(app, [&](components::InputState& s, gui::Context<components::InputState>& c) {
        s.focus(window, c);
    });
}

FileTree::FileTree(std::optional<FolderWatch> watch, TreeMode mode, gui::Window& window,
                   gui::Context<FileTree>& cx)
    : state_(nullptr, mode, dotfiles_setting(cx.app(), mode)),
      mode_(mode),
      focus_(window.focus_handle()),
      id_(cx.entity_id().as_u64()) {
    if (const auto* zoom = cx.app().try_global<zoom::Zoom>()) {
        // With per-pane zoom the tree starts at its own saved size, else at the interface's.
        const float start = zoom->independent
                                ? settings::config_or_defaults(cx.app()).file_tree_font_size
                                : zoom->font_size;
        // Sizes are held between 8 and 40, here and when the zoom changes.
        font_size_ = std::clamp(start, 8.0f, 40.0f);
        zoom_counter_ = zoom->reset_generation;
    }
    subscriptions_.push_back(
        cx.template observe_global<settings::Settings>([](FileTree& t, gui::Context<FileTree>& c) {
            // Only a real change of the dotfiles setting rebuilds the rows; the redraw is asked
            // for in any case, since another setting may affect the drawing.
            const Dotfiles d = dotfiles_setting(c.app(), t.mode_);
            if (d != t.state_.dotfiles)
                t.set_dotfiles(d, c);
            c.notify();
        }));
    subscriptions_.push_back(
        cx.template observe_global<zoom::Zoom>([](FileTree& t, gui::Context<FileTree>& c) {
            // A tree zoomed on its own keeps its size until the zoom is reset everywhere or
            // per-pane zoom is turned off.
            const zoom::Zoom& z = zoom::Zoom::global(c.app());
            if (!z.independent || z.reset_generation != t.zoom_counter_)
                t.font_size_ = std::clamp(z.font_size, 8.0f, 40.0f);
            // Remembered after each change so that one reset counts once. With 3 stored, a reset
            // to 4 takes the interface's size and stores 4; later changes at 4 leave an
            // independent tree's size alone.
            t.zoom_counter_ = z.reset_generation;
            c.notify();
        }));
    // Last, so that the font size and the observers are in place before loading starts. Without a
    // watch the tree stays empty until reset is called.
    if (watch)
        reset(std::move(*watch), cx);
}

FileTree::FileTree(FileTree&&) noexcept = default;
FileTree& FileTree::operator=(FileTree&&) noexcept = default;
FileTree::~FileTree() = default;

Path FileTree::root() const {
    return state_.source() ? state_.source()->root() : Path();
}

// A shown folder counts as loaded once it has an entry in `listings`, whatever that entry holds.
bool FileTree::loading() const {
    if (!state_.source())
        return false;
    for (const Path& p : state_.shown_folders())
        if (!state_.listings.count(p))
            return true;
    return false;
}

// Returns whether another view is shown now, judged by id alone. The new view is stored even when
// the answer is false. Id 0 stands for no view, so a view with that id would not be noticed as a
// change.
bool FileTree::set_tab_view(std::optional<TabView> view) {
    const uint64_t before = tab_view_ ? tab_view_->id : 0;
    const uint64_t after = view ? view->id : 0;
    tab_view_ = std::move(view);
    return before != after;
}

// Makes the tree show another folder from scratch: selection, scroll position, open editor and
// running scan belong to the old one and go with it. The filter field's text is left to the
// caller.
void FileTree::reset(FolderWatch watch, gui::Context<FileTree>& cx) {
    // Hover and drag work still waiting refers to paths of the old folder.
    hover_prefetch_.reset();
    hover_path_.reset();
    drag_expand_.reset();
    drag_expand_path_.reset();
    // A scan of the old folder would only fill the new state with the old folder's matches.
    cancel_filter_scan();
    // The old state owns the old watcher: it goes whole to a cleanup thread.
    auto old = std::make_shared<FileTreeState>(std::move(state_));
    state_ = FileTreeState(std::move(watch.source), mode_, dotfiles_setting(cx.app(), mode_));
    loader_.reset();
    // A state without a source has no watcher to stop, so no thread is started for it.
    if (old->source())
        release_on_cleanup_thread(cx.app(), std::move(old));
    scroll_ = components::VirtualListScrollHandle();
    editor_.reset();
    editor_subscriptions_.clear();
    start_loader(cx);
    cx.notify();
}

// Starts the coroutine that keeps the listings up to date for one source. It sleeps until the
// source wakes it, and each pass lists what is missing or changed.
void FileTree::start_loader(gui::Context<FileTree>& cx) {
    SharedSource source = state_.source();
    if (!source)
        return;
    std::optional<gui::Receiver<int>> wake = source->take_wake_receiver();
    if (!wake)
        return;
    // The first pass has no change to wait for: this wake makes it list the folders shown at the
    // start.
    source->wake();
    loader_ = cx.spawn([source, rx = std::move(*wake)](gui::WeakEntity<FileTree> self,
                                                       gui::App& app) mutable -> gui::Task<void> {
        for (;;) {
            if (!co_await rx.recv())
                co_return;
            bool missing = false;
            // update returns false once the tree is gone, which ends the coroutine. It holds only
            // a weak reference, so it does not keep the tree alive.
            if (!self.update(app, [&](FileTree& t, gui::Context<FileTree>&) {
                    for (const Path& p : t.state_.shown_folders())
                        if (!t.state_.listings.count(p))
                            missing = true;
                }))
                co_return;
            // A burst of changes is one pass; a folder waiting for its first listing is not kept.
            if (!missing)
                co_await gui::timer(60ms);
            // The queued wakes are drained before the changes are taken. A change that comes later
            // leaves its own wake in the queue and gets another pass; draining afterwards could
            // lose it.
            while (rx.try_recv()) {
            }
            std::vector<Path> to_watch, to_list;
            if (!self.update(app, [&](FileTree& t, gui::Context<FileTree>& c) {
                    PendingChanges changes = source->take_changes();
                    // The watcher lost track: the filtered view may miss anything, so it is
                    // made again at once rather than after the relisting.
                    if (changes.rescan && !t.state_.query.empty())
                        t.start_filter_scan(c);
                    // Copies are made here on the main thread, so the background job never reads
                    // the tree's state.
                    to_watch = t.state_.shown_folders();
                    to_list = t.state_.folders_to_reload(to_watch, changes.rescan, changes.changed);
                }))
                co_return;
            // With a watcher the pass goes on even when there is nothing to list, because
            // collapsing or expanding may have changed which folders are to be watched.
            if (to_list.empty() && !source->has_watcher())
                continue;
            auto job = app.background_spawn([source, to_watch, to_list] {
                // Watching begins before reading. A change made during the listing then raises an
                // event, where the other order would leave a gap between the two.
                source->watch_folders(to_watch);
                std::vector<std::pair<Path, FolderListing>> out;
                out.reserve(to_list.size());
                for (const Path& folder : to_list)
                    out.emplace_back(folder, list_folder(*source, folder));
                return out;
            });
            auto results = co_await job;
            if (!self.update(app, [&](FileTree& t, gui::Context<FileTree>& c) {
                    // The tree may have been reset to another folder while the job ran; these
                    // listings are then dropped.
                    if (t.state_.source() == source)
                        t.apply_loaded(std::move(results), c);
                }))
                co_return;
        }
    });
}

// Puts finished listings into the state. When none of them differs from what is known, the rows, a
// waiting reveal and the filter's matches are left as they are.
void FileTree::apply_loaded(std::vector<std::pair<Path, FolderListing>> results,
                            gui::Context<FileTree>& cx) {
    bool changed = false;
    // `|=` does not short-circuit: every listing is applied, also after one has reported a change.
    for (auto& [folder, listing] : results)
        changed |= state_.apply_listing(folder, std::move(listing));
    if (!changed)
        return;
    state_.rebuild_rows();
    // A waiting reveal gets one try, once the root's listing is there. It is forgotten even when
    // its path has no row, so it cannot move the selection much later.
    if (pending_reveal_ && state_.source() && state_.listings.count(state_.source()->root())) {
        if (state_.row_of(*pending_reveal_))
            select_path(*pending_reveal_);
        pending_reveal_.reset();
    }
    if (!state_.query.empty())
        start_filter_scan(cx);
    cx.notify();
}

// Opens a typed path in the background, with the shown root as its base, or "/" when nothing is
// shown. A failure leaves the prompt open with the error; success closes it and shows the folder.
void FileTree::navigate_to(std::string typed, gui::Context<FileTree>& cx) {
    path_prompt_error_.reset();
    const Path base = state_.source() ? state_.source()->root() : Path("/");
    const Listing listing = listing_for(mode_);
    navigate_task_ =
        cx.spawn([typed = std::move(typed), base, listing](gui::WeakEntity<FileTree> self,
                                                           gui::App& app) -> gui::Task<void> {
            auto job = app.background_spawn(
                [typed, base, listing] { return watch_typed_folder(typed, base, listing); });
            Result<FolderWatch> watch = co_await job;
            (void)self.update(app, [&](FileTree& t, gui::Context<FileTree>& c) {
                // The task is still running here; dropping its handle only forgets it.
                t.navigate_task_.reset();
                if (!watch) {
                    t.path_prompt_error_ = watch.error().to_string();
                    c.notify();
                    return;
                }
                // The folder is there: the search that asked for it is done, and the keys it
                // still has go to the tree showing the folder.
                gui::Window* w =
                    t.prompt_window_ ? gui::find_window(app, *t.prompt_window_) : nullptr;
                if (w) {
                    t.close_path_prompt(*w, c);
                } else {
                    t.path_prompt_.reset();
                    t.prompt_subscriptions_.clear();
                    t.prompt_window_.reset();
                }
                // The folder is already shown: the new source is dropped and the tree keeps its
                // expanded folders and selection. A folder chooser is reset even then.
                if (t.mode_ != TreeMode::FolderChooser && t.state_.source() &&
                    watch->source->root() == t.state_.source()->root()) {
                    release_on_cleanup_thread(app, std::move(watch->source));
                } else {
                    // Copied first, because the next line moves the watch away.
                    const Path root = watch->source->root();
                    t.reset(std::move(*watch), c);
                    // The new state is not filtered: the filter field says so too.
                    t.clear_filter_input(c);
                    recent_directories::record_recent_directory(app, root);
                    c.emit(RootChanged{root});
                }
                c.notify();
            });
        });
}

// Scrolls only when the selection changed, so selecting the same path again does not disturb the
// user's scroll position.
bool FileTree::select_path(const Path& path) {
    const bool changed = state_.select_path(path);
    if (changed)
        scroll_to_selection();
    return changed;
}

// Selects `path` if it has a row. False does not mean failure: it also comes back when the path
// was selected already or when the reveal waits for the root's listing. A new call replaces a
// reveal that is still waiting.
bool FileTree::reveal_path(const Path& path) {
    pending_reveal_.reset();
    if (state_.row_of(path))
        return select_path(path);
    // Named before the root's listing came: selected when it comes, if it is a row then.
    if (state_.source() && !state_.listings.count(state_.source()->root()))
        pending_reveal_ = path;
    return false;
}

// A selection inside a collapsed folder has no row, and the view then stays where it is.
void FileTree::scroll_to_selection() {
    if (!state_.selection)
        return;
    if (auto row = state_.row_of(*state_.selection))
        scroll_.scroll_to_item(*row);
}

void FileTree::toggle_folder(const Path& path, gui::Context<FileTree>& cx) {
    state_.toggle_folder(path);
    cx.notify();
}

void FileTree::collapse_all(gui::Context<FileTree>& cx) {
    state_.collapse_all();
    scroll_to_selection();
    cx.notify();
}

// The row tells whether the path lies in a ZIP, which decides the event. A path without a real row
// is opened as an ordinary file.
void FileTree::open_row(const Path& path, bool preview, gui::Context<FileTree>& cx) {
    for (const TreeRow& r : state_.rows()) {
        if (r.path != path || !r.real())
            continue;
        if (r.in_zip())
            cx.emit(OpenArchivedMember{*r.zip, preview});
        else
            cx.emit(OpenFile{path, preview});
        return;
    }
    cx.emit(OpenFile{path, preview});
}

// A file's first click opens a preview, unless the setting asks for double clicks, and the second
// opens it to stay. A folder toggles on the first click only; toggling again on the second would
// undo it.
void FileTree::activate(const Path& path, int click_count, gui::Context<FileTree>& cx) {
    auto index = state_.row_of(path);
    if (!index)
        return;
    // A copy, since toggling may rebuild the rows.
    const TreeRow row = state_.rows()[*index];
    if (row.folder_like()) {
        if (click_count == 1)
            toggle_folder(path, cx);
        else if (click_count == 2 && mode_ == TreeMode::FolderChooser)
            cx.emit(FolderChosen{});
    } else if (click_count == 1) {
        if (!settings::config_or_defaults(cx.app()).open_files_with_double_click)
            open_row(path, true, cx);
    } else if (click_count == 2) {
        open_row(path, false, cx);
    }
    cx.notify();
}

// The same by row number: `preview` acts as a first click, otherwise as a second. With the
// double-click setting on, a preview of a file therefore only selects it.
void FileTree::activate(size_t index, bool preview, gui::Context<FileTree>& cx) {
    if (index >= state_.rows().size())
        return;
    const Path path = state_.rows()[index].path;
    if (state_.select_path(path))
        cx.notify();
    activate(path, preview ? 1 : 2, cx);
}

// GCC 12 warns that the selected row's index may be read unset where every read is behind a check
// that it is set.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
bool FileTree::handle_key(const std::string& key_in, bool command, bool other_modifiers,
                          gui::Window& window, gui::Context<FileTree>& cx) {
    std::string key = key_in;
    // Command with Down stands for Space, which opens a file or toggles a folder. Any other key
    // with a modifier is left alone.
    if (command) {
        if (key != "down" || other_modifiers)
            return false;
        key = "space";
    } else if (other_modifiers) {
        return false;
    }
    const std::vector<TreeRow>& rows = state_.rows();
    // A selection without a row counts as none, so the arrows start again from an end of the list.
    std::optional<size_t> selected =
        state_.selection ? state_.row_of(*state_.selection) : std::nullopt;
    auto select_index = [&](size_t i) { state_.selection = rows[i].path; };
    bool moved = false;
    if (key == "up" || key == "down") {
        const bool up = key == "up";
        std::optional<size_t> next;
        if (!selected) {
            // With nothing selected, Down takes the first real row and Up the last: of five rows,
            // Up tries 4, then 3, and so on.
            for (size_t k = 0; k < rows.size(); ++k) {
                const size_t i = up ? rows.size() - 1 - k : k;
                if (rows[i].real()) {
                    next = i;
                    break;
                }
            }
        } else if (up) {
            // The test comes before the decrement, so at row 0 the loop ends without the unsigned
            // index wrapping round. Rows that are not real, such as placeholders, are passed over.
            for (size_t i = *selected; i-- > 0;)
                if (rows[i].real()) {
                    next = i;
                    break;
                }
        } else {
            for (size_t i = *selected + 1; i < rows.size(); ++i)
                if (rows[i].real()) {
                    next = i;
                    break;
                }
        }
        if (next)
            select_index(*next);
        // Set even at the end of the list, so that pressing an arrow there scrolls the selection
        // back into view.
        moved = true;
    } else if (key == "left" || key == "right" || key == "space") {
        if (selected) {
            // Copied because toggling may rebuild the vector `rows` refers to.
            const TreeRow row = rows[*selected];
            if (key == "left") {
                // Left closes an open folder; on a closed folder or a file it goes to the parent,
                // if that has a row.
                if (row.folder_like() && row.expanded)
                    toggle_folder(row.path, cx);
                else if (auto parent = state_.row_of(row.path.parent_path()))
                    state_.selection = rows[*parent].path;
            } else if (key == "right") {
                // Right opens a closed folder; on an open one it steps to the first child. The
                // next row is a child only if it is deeper: after a folder at depth 1, a row at
                // depth 2 is taken and one at depth 1 is not.
                if (row.folder_like() && !row.expanded)
                    toggle_folder(row.path, cx);
                else if (row.folder_like() && *selected + 1 < rows.size() &&
                         !rows[*selected + 1].placeholder && rows[*selected + 1].depth > row.depth)
                    state_.selection = rows[*selected + 1].path;
            } else if (row.folder_like()) {
                toggle_folder(row.path, cx);
            } else {
                open_row(row.path, false, cx);
            }
        }
        moved = true;
    } else if (key == "enter" || key == "f2") {
        if (mode_ == TreeMode::FolderChooser) {
            if (key == "f2")
                return false;
            // Without a selection the shown folder itself can be chosen, so a source is enough.
            if (state_.selection || state_.source())
                cx.emit(FolderChosen{});
            return true;
        }
        if (selected) {
            const TreeRow row = rows[*selected];
            // Entries in a ZIP cannot be renamed: Enter opens or toggles them and F2 does nothing.
            // Elsewhere both keys start a rename.
            if (row.in_zip()) {
                if (key == "enter") {
                    if (row.folder_like())
                        toggle_folder(row.path, cx);
                    else
                        open_row(row.path, false, cx);
                }
            } else {
                begin_edit(EditState::rename(row.path), window, cx);
            }
        }
        cx.notify();
        // The key is used up even when nothing was selected.
        return true;
    } else {
        return false;
    }
    if (moved) {
        scroll_to_selection();
        cx.notify();
    }
    // Arrows are left to enclosing contexts too.
    return false;
}
#pragma GCC diagnostic pop

// Opens the name field in the tree. For a rename `edit.path` is the entry itself, for a new entry
// the folder that will hold it. A path in a ZIP is refused before anything else, which leaves an
// editor already open untouched.
void FileTree::begin_edit(EditState edit, gui::Window& window, gui::Context<FileTree>& cx) {
    for (const TreeRow& r : state_.rows())
        if (r.path == edit.path && r.in_zip())
            return;
    // An earlier edit is given up here, not committed.
    end_inline_edit(cx);
    operation_error_.reset();
    std::string initial;
    size_t select_end = 0;
    if (edit.kind == EditState::Kind::Rename) {
        initial = display_name(edit.path);
        if (!edit.path.has_filename())
            initial.clear();
        std::error_code ec;
        const bool folder = std::filesystem::is_directory(edit.path, ec);
        const auto dot = initial.rfind('.');
        // For `notes.txt` 5 bytes are selected and for `archive.tar.gz` 11, up to the last dot.
        // `.bashrc` is selected whole, as its dot is at 0, and so is a folder such as `v1.2`.
        select_end = (!folder && dot != std::string::npos && dot > 0) ? dot : initial.size();
    } else {
        // A filtered view might not show the folder or the new row, so the filter goes first; then
        // the folder is expanded to make room for the field.
        if (!state_.query.empty()) {
            clear_filter_input(cx);
            state_.set_query("");
            cancel_filter_scan();
        }
        if (!state_.is_expanded(edit.path))
            state_.toggle_folder(edit.path);
    }
    auto input =
        cx.app().new_entity<components::InputState>([&](gui::Context<components::InputState>& icx) {
            components::InputState s(window, icx);
            s.set_value(initial, icx);
            // The selection runs to the extension's dot: what is before it usually changes.
            s.move_to(0, components::ScrollDirection::Any, icx);
            s.select_to(select_end, icx);
            return s;
        });
    input.update(cx.app(), [&](components::InputState& s, gui::Context<components::InputState>& c) {
        s.focus(window, c);
    });
    editor_ = std::make_shared<gui::Entity<components::InputState>>(input);
    // Tells this editor apart from a later one. It is weak so that the subscription does not keep
    // a closed editor alive.
    std::weak_ptr<gui::Entity<components::InputState>> mine = editor_;
    editor_subscriptions_.clear();
    editor_subscriptions_.push_back(cx.template subscribe<components::InputEvent>(
        input, [mine](FileTree& t, const auto&, const components::InputEvent& e,
                      gui::Context<FileTree>& c) {
            // An editor that was closed (none open now, or another one) has no say.
            auto held = mine.lock();
            if (!held || held != t.editor_)
                return;
            if (e.template as<components::InputEvent::Change>()) {
                t.operation_error_.reset();
                c.notify();
            } else if (e.template as<components::InputEvent::PressEnter>()) {
                (void)t.commit_edit(c);
            } else if (e.template as<components::InputEvent::Blur>()) {
                // When focus leaves and the name cannot be used, the edit is given up, but its
                // error stays. After Enter the field stays open instead, so that the name can be
                // corrected.
                if (!t.commit_edit(c))
                    t.end_inline_edit(c);
            }
        }));
    state_.edit = std::move(edit);
    // The field's row exists only after this rebuild, so the scrolling has to follow it.
    state_.rebuild_rows();
    if (state_.edit.kind == EditState::Kind::Rename) {
        if (auto row = state_.row_of(state_.edit.path))
            scroll_.scroll_to_item(*row);
    } else {
        for (size_t i = 0; i < state_.rows().size(); ++i)
            if (state_.rows()[i].new_entry)
                scroll_.scroll_to_item(i);
    }
    cx.notify();
}

// Drops what was typed without saving it. It does nothing when no edit is open, so callers need
// not check.
void FileTree::end_inline_edit(gui::Context<FileTree>& cx) {
    if (!editor_ && !state_.edit.active())
        return;
    editor_.reset();
    editor_subscriptions_.clear();
    state_.edit = {};
    state_.rebuild_rows();
    cx.notify();
}

// Carries out the open edit on disk. True means that the edit is over, also when it was cancelled
// or none was open; false means that the name was refused, with the reason in `operation_error_`
// and the editor still open.
bool FileTree::commit_edit(gui::Context<FileTree>& cx) {
    if (!state_.source() || !editor_)
        return true;
    const std::string typed = cx.app().read(*editor_).text_string();
    // A copy, because ending the edit clears the one in the state.
    const EditState edit = state_.edit;
    const Path root = state_.source()->root();
    auto fail = [&](std::string text) {
        operation_error_ = std::move(text);
        cx.notify();
        return false;
    };
    // The text is still what the field began with: the edit ends without touching the disk.
    if (edit.kind == EditState::Kind::Rename && typed == display_name(edit.path)) {
        end_inline_edit(cx);
        return true;
    }
    // A blank name cancels the edit instead of giving an error.
    if (is_blank(typed)) {
        end_inline_edit(cx);
        return true;
    }
    if (edit.kind == EditState::Kind::Rename) {
        const Path& from = edit.path;
        // Only members are refused; the archive file itself can be renamed.
        if (auto zip = archive::zip_archive_for_path(from); zip && !zip->member.empty())
            return fail(text::kZipReadOnly);
        if (!from.has_parent_path() || from == root || !path_within(from, root))
            return fail(text::kCannotRenameRoot);
        auto to = validate_new_name(root, from.parent_path(), typed, from);
        if (!to)
            return fail(to.error().to_string());
        // Trimming can give the old name back: `a.txt` typed with a space after it needs no
        // rename.
        if (*to != from) {
            if (auto moved = rename_no_replace(from, *to); !moved) {
                const int code = system_error_code(moved.error()).value_or(EIO);
                if (code == EEXIST)
                    return fail(display_name(*to) + text::kAlreadyExists);
                return fail(
                    document::file_operation_error(document::FileOperation::Rename, from, code));
            }
        }
        state_.path_moved(from, *to);
        // The matches were found under the old name.
        if (!state_.query.empty())
            start_filter_scan(cx);
        editor_.reset();
        editor_subscriptions_.clear();
        scroll_to_selection();
        // Sent after the disk and the state have both changed, so a listener that looks at the
        // tree finds the new path.
        cx.emit(PathMoved{from, *to});
        cx.notify();
        return true;
    }
    if (edit.kind == EditState::Kind::Create) {
        // Unlike a rename, creating is refused for the archive itself too, since the new entry
        // would go inside it.
        if (archive::zip_archive_for_path(edit.path))
            return fail(text::kZipReadOnly);
        auto path = validate_new_name(root, edit.path, typed);
        if (!path)
            return fail(path.error().to_string());
        const EntryKind kind =
            edit.entry == EditState::Entry::Folder ? EntryKind::Folder : EntryKind::File;
        if (auto made = create_entry(*path, kind); !made)
            return fail(
                document::file_operation_error(document::FileOperation::Create, *path,
                                               system_error_code(made.error()).value_or(EIO)));
        // No old path: the entry is new.
        state_.path_moved(std::nullopt, *path);
        if (!state_.query.empty())
            start_filter_scan(cx);
        editor_.reset();
        editor_subscriptions_.clear();
        scroll_to_selection();
        // A new file opens at once and not as a preview; a new folder only appears in the tree.
        if (kind == EntryKind::File)
            cx.emit(OpenFile{*path, false});
        cx.notify();
        return true;
    }
    return true;
}

void FileTree::drop_entry(const DraggedEntry& entry, const Path& target, gui::Window& window,
                          gui::Context<FileTree>& cx) {
    // The drag is over whether or not the drop is accepted, so no folder may still expand because
    // of it.
    drag_expand_.reset();
    drag_expand_path_.reset();
    if (!can_drop_into(entry, id_, target) || mode_ == TreeMode::FolderChooser || !state_.source())
        return;
    // The disk comes first. If the move fails, the open edit, the filter and the selection stay as
    // they were and only the error is shown.
    auto moved = move_entry(state_.source()->root(), entry.path, target);
    if (!moved) {
        operation_error_ = moved.error().to_string();
        cx.notify();
        return;
    }
    end_inline_edit(cx);
    operation_error_.reset();
    // The moved entry may not match the filter, which would hide where it went.
    if (!state_.query.empty()) {
        clear_filter_input(cx);
        state_.set_query("");
        cancel_filter_scan();
    }
    state_.path_moved(entry.path, *moved);
    scroll_to_selection();
    window.focus(focus_);
    cx.emit(PathMoved{entry.path, *moved});
    cx.notify();
}

// Trashes `path` and moves the selection to a neighbour. An open edit is ended first, even if the
// trashing then fails.
void FileTree::move_to_trash(const Path& path, gui::Window& window, gui::Context<FileTree>& cx) {
    window.focus(focus_);
    end_inline_edit(cx);
    // Members of a ZIP are refused; the archive file can go to the Trash.
    if (auto zip = archive::zip_archive_for_path(path); zip && !zip->member.empty()) {
        operation_error_ = text::kZipReadOnly;
        cx.notify();
        return;
    }
    if (!state_.source() || path == state_.source()->root() ||
        !path_within(path, state_.source()->root())) {
        operation_error_ = text::kCannotDeleteRoot;
        cx.notify();
        return;
    }
    if (auto trashed = trash_path(path); !trashed) {
        operation_error_ = trashed.error().to_string();
        cx.notify();
        return;
    }
    operation_error_.reset();
    // The neighbour is looked for while the rows still hold the trashed entry, as its position and
    // depth lead to it.
    const std::vector<TreeRow>& rows = state_.rows();
    std::optional<Path> next;
    if (auto at = state_.row_of(path)) {
        const uint32_t depth = rows[*at].depth;
        // Looks for the next sibling, passing deeper rows and stopping at a shallower one. With
        // `a` (1), `a/x` (2), `b` (1), trashing `a` passes `a/x` and finds `b`.
        for (size_t i = *at + 1; i < rows.size() && rows[i].depth >= depth; ++i)
            if (rows[i].depth == depth && rows[i].real()) {
                next = rows[i].path;
                break;
            }
        // The last sibling has none after it, so the search goes upwards: trashing `b` in that
        // example finds `a`.
        if (!next)
            for (size_t i = *at; i-- > 0 && rows[i].depth >= depth;)
                if (rows[i].depth == depth && rows[i].real()) {
                    next = rows[i].path;
                    break;
                }
    }
    // A selection elsewhere is kept. One at or below the trashed path goes to the sibling, or to
    // the parent when there was no sibling.
    if (state_.selection && path_within(*state_.selection, path)) {
        if (next)
            state_.selection = next;
        else if (path.has_parent_path())
            state_.selection = path.parent_path();
        else
            state_.selection.reset();
    }
    state_.forget_path(path);
    // A reveal waiting for something that was just trashed has nothing left to select.
    if (pending_reveal_ && path_within(*pending_reveal_, path))
        pending_reveal_.reset();
    state_.reload_parent(path);
    state_.rebuild_rows();
    // The matches may have been the trashed entries.
    if (!state_.query.empty())
        start_filter_scan(cx);
    cx.notify();
}

// Takes the filter's text, trimmed and in lower case. When the state reports no change, as after
// typing a space at the end, the running scan and the scroll position are kept.
void FileTree::set_query(const std::string& typed, gui::Context<FileTree>& cx) {
    if (!state_.set_query(trim_lower(typed)))
        return;
    start_filter_scan(cx);
    scroll_.scroll_to_item(0);
    cx.notify();
}

// The flag is for the walk on the background thread, which can read it at any time; the task is
// the coroutine that collects its results. Each scan has a flag of its own, so stopping one never
// stops the next.
void FileTree::cancel_filter_scan() {
    if (scan_cancel_)
        scan_cancel_->store(true);
    scan_cancel_.reset();
    scan_task_.reset();
}

// Empties the field only; the query in the state is for the caller to clear.
void FileTree::clear_filter_input(gui::Context<FileTree>& cx) {
    if (filter_input_)
        filter_input_->update(cx.app(),
                              [](components::InputState& s, auto& c) { s.set_value("", c); });
}

// Begins the scan anew for the current query, which also makes it the way to refresh the matches
// after a change on disk. With an empty query it only stops the old scan and clears its error.
void FileTree::start_filter_scan(gui::Context<FileTree>& cx) {
    cancel_filter_scan();
    state_.filter_error.reset();
    if (state_.query.empty() || !state_.source())
        return;
    scan_cancel_ = std::make_shared<std::atomic<bool>>(false);
    // A snapshot for the coroutine and the walk, so that neither reads the tree's state from
    // another thread.
    FilterScanInput input{state_.query, state_.source(), state_.dotfiles,
                          mode_ == TreeMode::FolderChooser, scan_cancel_};
    struct Message {
        Result<FilterResult> result;
        bool final;
    };
    scan_task_ = cx.spawn([input](gui::WeakEntity<FileTree> self,
                                  gui::App& app) -> gui::Task<void> {
        // Typing on restarts the scan: only a pause of 60 ms starts a walk.
        co_await gui::timer(60ms);
        // Partial matches come through the channel while the walk runs. The last message is marked
        // final and carries the full result or the error.
        auto [tx, rx] = gui::coalescing_channel<std::shared_ptr<Message>>();
        auto job = app.background_spawn([input, tx = std::move(tx)] {
            auto result = run_filter_scan(input, [&](FilterResult partial) {
                (void)tx.try_send(std::make_shared<Message>(Message{std::move(partial), false}));
            });
            (void)tx.try_send(std::make_shared<Message>(Message{std::move(result), true}));
            return 0;
        });
        for (;;) {
            auto message = co_await rx.recv();
            if (!message)
                break;
            bool gone = !self.update(app, [&](FileTree& t, gui::Context<FileTree>& c) {
                // Checked on the main thread, where scans are also cancelled, so matches of an
                // outdated query cannot slip in after a new one has started.
                if (input.cancelled->load())
                    return;
                Message& m = **message;
                if (m.result)
                    t.state_.set_filter_result(std::move(m.result).value());
                else
                    t.state_.set_filter_error(m.result.error().to_string());
                if (m.final)
                    t.scan_task_.reset();
                c.notify();
            });
            if (gone || (*message)->final)
                break;
        }
        (void)co_await job;
    });
}

void FileTree::zoom_to(float size, gui::Context<FileTree>& cx) {
    if (!cx.app().has_global<zoom::Zoom>())
        return;
    zoom::zoom_pane_font(font_size_, true, cx.app(), size);
    cx.notify();
}

void FileTree::set_dotfiles(Dotfiles dotfiles, gui::Context<FileTree>& cx) {
    // The same entry stays at the top when it is still shown.
    const float row_height = font_size_ * 22 / 16;
    // Negative once the list is scrolled down.
    const float offset = scroll_.offset().y;
    std::vector<Path> before;
    for (const TreeRow& r : state_.rows())
        before.push_back(r.path);
    state_.set_dotfiles(dotfiles);
    start_filter_scan(cx);
    if (offset < 0 && row_height > 0) {
        // The row at the top of the view: at height 22 and offset -50 it is row 2, with 6 of its
        // pixels scrolled past.
        const auto v =
            std::min(before.size(), static_cast<size_t>(std::floor(-offset / row_height)));
        std::optional<size_t> found;
        auto find_new = [&](const Path& p) { return state_.row_of(p); };
        // If the top row is now hidden, the nearest one below that is still shown takes its place,
        // and failing that the nearest above.
        for (size_t i = v; i < before.size() && !found; ++i)
            found = find_new(before[i]);
        for (size_t i = v; i-- > 0 && !found;)
            found = find_new(before[i]);
        // Puts the row found where the top one was, including the part scrolled past. If row 2 of
        // the example is now row 5, the offset becomes -(5 * 22 + 6) = -116.
        if (found)
            scroll_.set_offset({scroll_.offset().x, -(static_cast<float>(*found) * row_height +
                                                      (-offset - v * row_height))});
    }
    cx.notify();
}

}  // namespace zephrin::file_tree
