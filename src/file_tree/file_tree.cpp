#include "file_tree/file_tree.h"

#include <algorithm>
#include <system_error>

#include "components/theme/roles.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/window/window.h"

namespace zephrin::file_tree {
namespace {

using gui::px;
using gui::rems;

bool name_less(const Entry& a, const Entry& b) {
    if (a.directory != b.directory)
        return a.directory;
    auto lower = [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c);
    };
    return std::lexicographical_compare(
        a.name.begin(), a.name.end(), b.name.begin(), b.name.end(), [&](char x, char y) {
            return lower(static_cast<unsigned char>(x)) < lower(static_cast<unsigned char>(y));
        });
}

}  // namespace

Listing read_folder(const Path& folder, bool dotfiles) {
    Listing out;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory)
            out.error = "Folder not found";
        else if (ec == std::errc::permission_denied)
            out.error = "No access to this folder";
        else
            out.error = "Cannot open this folder";
        return out;
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        std::string name = it->path().filename().string();
        if (!dotfiles && !name.empty() && name[0] == '.')
            continue;
        std::error_code kind;
        // A link to a folder opens like one; a broken link is listed as a file.
        bool directory = it->is_directory(kind);
        out.entries.push_back({std::move(name), directory && !kind});
    }
    std::sort(out.entries.begin(), out.entries.end(), name_less);
    return out;
}

FileTree::FileTree(Path root, Listing root_listing, bool dotfiles, Display display)
    : root_(std::move(root)), dotfiles_(dotfiles), display_(display) {
    listings_[root_] = std::move(root_listing);
    rebuild_rows();
}

void FileTree::append_rows(const Path& folder, uint32_t depth) {
    auto listing = listings_.find(folder);
    if (listing == listings_.end())
        return;
    for (const Entry& e : listing->second.entries) {
        if (!e.directory && display_ == Display::FoldersOnly)
            continue;
        Path path = folder / e.name;
        bool expanded = e.directory && expanded_.count(path);
        rows_.push_back({path, e.name, depth, e.directory, expanded});
        if (expanded)
            append_rows(path, depth + 1);
    }
}

void FileTree::rebuild_rows() {
    rows_.clear();
    append_rows(root_, 0);
}

bool FileTree::select_path(const Path& path) {
    auto row =
        std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.path == path; });
    if (row == rows_.end() || selection_ == path)
        return false;
    selection_ = path;
    scroll_.scroll_to_item(static_cast<size_t>(row - rows_.begin()));
    return true;
}

void FileTree::toggle(const Path& folder, gui::Context<FileTree>& cx) {
    if (expanded_.erase(folder)) {
        rebuild_rows();
        cx.notify();
        return;
    }
    expanded_.insert(folder);
    if (listings_.count(folder) || reading_.count(folder)) {
        rebuild_rows();
        cx.notify();
        return;
    }
    // The rows below the folder appear once its listing is read; the tree stays responsive.
    read_listing(folder, cx);
}

void FileTree::read_listing(const Path& folder, gui::Context<FileTree>& cx) {
    reading_[folder] = cx.spawn([folder, dotfiles = dotfiles_](gui::WeakEntity<FileTree> self,
                                                               gui::App& app) -> gui::Task<void> {
        gui::Task<Listing> reading =
            app.background_spawn([folder, dotfiles] { return read_folder(folder, dotfiles); });
        Listing listing = co_await reading;
        (void)self.update(app, [&](FileTree& t, gui::Context<FileTree>& c) {
            t.set_listing(folder, std::move(listing));
            c.notify();
        });
    });
}

void FileTree::set_root(Path root, gui::Context<FileTree>& cx) {
    root_ = std::move(root);
    // Reads still running for the old root end unheard.
    reading_.clear();
    listings_.clear();
    expanded_.clear();
    selection_.reset();
    rebuild_rows();
    scroll_.scroll_to_item(0);
    read_listing(root_, cx);
    cx.notify();
}

void FileTree::set_listing(const Path& folder, Listing listing) {
    listings_[folder] = std::move(listing);
    reading_.erase(folder);
    rebuild_rows();
}

void FileTree::activate(size_t index, bool preview, gui::Context<FileTree>& cx) {
    if (index >= rows_.size())
        return;
    Row row = rows_[index];
    if (selection_ != row.path) {
        selection_ = row.path;
        cx.notify();
    }
    if (row.directory)
        toggle(row.path, cx);
    else
        cx.emit(OpenFile{row.path, preview});
}

const gui::FocusHandle& FileTree::focus_handle(gui::Window& window) {
    if (!focus_)
        focus_ = window.focus_handle();
    return *focus_;
}

gui::AnyElement FileTree::render(gui::Window& window, gui::Context<FileTree>& cx) {
    const gui::FocusHandle& focus = focus_handle(window);
    const bool focused = window.contains_focused(focus);
    auto weak = cx.weak_entity();
    auto rows = std::make_shared<const std::vector<Row>>(rows_);
    auto selection = selection_;
    const float rem = window.rem_size();
    auto segments = std::make_shared<components::ListSegments>();
    if (!rows->empty())
        segments->segments.push_back({0, rows->size(), 0, kRowHeight * rem});
    segments->item_count = rows->size();
    segments->total_height = static_cast<float>(rows->size()) * kRowHeight * rem;

    auto render_rows = [rows, selection, focused, weak, focus](components::ItemIndexRange range,
                                                               gui::Window&, gui::App&) {
        std::vector<gui::AnyElement> out;
        for (size_t i = range.start; i < range.end && i < rows->size(); ++i) {
            const Row& row = (*rows)[i];
            const bool selected = selection == row.path;
            uint32_t text = selected ? role::bright_text : role::text;
            auto element =
                gui::div()
                    .id(gui::ElementId("file", static_cast<int64_t>(i)))
                    .flex_row()
                    .items_center()
                    .w_full()
                    .h(rems(kRowHeight))
                    .gap(rems(0.375f))
                    .rounded(gui::abs_rems(0.375f))
                    .overflow_hidden()
                    .pl(rems((static_cast<float>(row.depth) * 16 + 4) / 16))
                    .pr(rems(0.625f))
                    .text_color(row.directory && !selected ? gui::rgba(role::directory_text_veil)
                                                           : gui::rgb(text))
                    .cursor_pointer();
            if (!row.name.empty() && row.name[0] == '.')
                element = std::move(element).opacity(0.55f);
            if (selected)
                element = std::move(element).bg(gui::rgba(
                    focused ? role::focused_selection_fill : role::unfocused_selection_fill));
            else
                element = std::move(element).hover(
                    [](gui::Style& s) { s.background = gui::rgba(role::hover_fill); });
            if (row.directory)
                element = std::move(element).child(
                    gui::div().flex().items_center().justify_center().w(rems(1)).flex_none().child(
                        gui::svg()
                            .path(row.expanded ? "icons/down-fill.svg" : "icons/right-fill.svg")
                            .size(rems(0.6875f))
                            .color(gui::rgb(role::muted_text))));
            element =
                std::move(element)
                    .child(
                        gui::svg()
                            .path(row.directory ? "icons/folder-fill.svg" : "icons/file-line.svg")
                            .size(rems(0.875f))
                            .flex_none()
                            .color(gui::rgb(role::muted_text)))
                    .child(gui::div()
                               .id(gui::ElementId("file-name", static_cast<int64_t>(i)))
                               .min_w(px(0))
                               .overflow_hidden()
                               .whitespace_nowrap()
                               .truncate()
                               .child(row.name))
                    .on_mouse_down(gui::MouseButton::Left,
                                   [focus, weak, i](const gui::MouseDownEvent& e, gui::Window& w,
                                                    gui::App& a) {
                                       w.focus(focus);
                                       // The second press of a double click keeps the tab.
                                       if (e.click_count == 2)
                                           (void)weak.update(
                                               a, [&](FileTree& t, gui::Context<FileTree>& c) {
                                                   if (i < t.rows_.size() && !t.rows_[i].directory)
                                                       c.emit(OpenFile{t.rows_[i].path, false});
                                               });
                                   })
                    .on_click([weak, i](const gui::ClickEvent& e, gui::Window&, gui::App& a) {
                        if (e.down.click_count != 1)
                            return;
                        (void)weak.update(a, [&](FileTree& t, gui::Context<FileTree>& c) {
                            t.activate(i, true, c);
                        });
                    })
                    .on_mouse_down(gui::MouseButton::Right, [weak, i](const gui::MouseDownEvent& e,
                                                                      gui::Window& w, gui::App& a) {
                        w.stop_propagation();
                        std::optional<Row> target;
                        std::function<void(const Row&, gui::Point<>, gui::Window&, gui::App&)> open;
                        (void)weak.update(a, [&](FileTree& t, gui::Context<FileTree>& c) {
                            if (i >= t.rows_.size())
                                return;
                            t.selection_ = t.rows_[i].path;
                            c.notify();
                            target = t.rows_[i];
                            open = t.on_context_menu;
                        });
                        // The menu opens outside the tree's update.
                        if (target && open)
                            open(*target, e.position, w, a);
                    });
            out.push_back(gui::AnyElement(std::move(element)));
        }
        return out;
    };
    return gui::div()
        .id("file-sidebar")
        .size_full()
        .flex_col()
        .track_focus(focus)
        .font_family("Geist")
        .text_size(gui::abs_rems(0.78125f))
        .text_color(gui::rgb(role::text))
        .child(components::VirtualList("file-tree", std::move(segments), std::move(render_rows))
                   .track_scroll(scroll_)
                   .size_full()
                   .padding({rems(0), rems(0.375f), rems(0.625f), rems(0.375f)}));
}

}  // namespace zephrin::file_tree
