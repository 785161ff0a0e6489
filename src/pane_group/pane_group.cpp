/*
 * Keeps the panes of one group in three structures that have to change together: a layout tree of
 * pane ids, a map from id to item, and the order in which panes were last focused. Adding,
 * replacing or restoring a pane stores its item and raises `awaiting_views_`; a later
 * `attach_contents`, which has the window, makes the views. Structural edits end in
 * `activate_pane`, which brings the active id, the focus order and the unseen marks into step.
 * Actions the group can finish alone run here, and the others are returned as events for its
 * owner. `release` closes what the group still holds and leaves it empty.
 */
#include "pane_group/pane_group.h"

#include <algorithm>
#include <cctype>

#include "pane_group/pane_kind.h"

namespace zephrin::pane_group {

namespace {
// Counts from 1, so 0 is never handed out at the start. The number belongs to the running process:
// it is not part of the saved state, and a restored group gets a new one. The plain static counter
// relies on groups being built on the main thread.
uint64_t next_group_uid() {
    static uint64_t counter = 0;
    return ++counter;
}
}  // namespace

PaneGroup::PaneGroup(PaneGroupState state)
    : uid_(next_group_uid()),
      directory_(std::move(state.directory)),
      layout_(std::move(state.layout)) {
    // If the state lists an id twice, the later record wins.
    for (auto& [id, content] : state.panes)
        panes_.insert_or_assign(id, PaneItem(std::move(content)));
    // Marks for panes that the state does not hold are dropped, so `unseen` never starts with an
    // id that has no item.
    for (uint32_t id : state.unseen)
        if (panes_.count(id))
            unseen.insert(id);
    // Just the active pane is known to have had focus; the others join the order as they are
    // activated.
    if (layout_.root)
        focus_order_.push_back(layout_.active);
}

PaneGroup PaneGroup::new_single(Path directory, std::optional<PaneItemState> item) {
    PaneGroupState state;
    state.directory = std::move(directory);
    if (item) {
        state.layout = layout::fresh_layout();
        state.panes.emplace_back(1, std::move(*item));
    } else {
        state.layout = Layout{std::nullopt, 1, 2};
    }
    return PaneGroup(std::move(state));
}

// Starts from an empty group and fills in pane 1, the single pane of a fresh layout. `Origin::New`
// has its content made by the kind's create step when there is one.
PaneGroup PaneGroup::new_with_content(Path directory, NewPaneKind kind, float terminal_font_size) {
    PaneGroup group = new_single(directory, std::nullopt);
    group.layout_ = layout::fresh_layout();
    group.panes_.insert_or_assign(
        1, PaneItem(new_pane_state(kind, directory, terminal_font_size), Origin::New));
    // Set by hand, because the constructor saw a layout without a root and left the order empty.
    group.focus_order_ = {1};
    return group;
}

bool PaneGroup::set_directory(Path directory) {
    if (directory == directory_)
        return false;
    directory_ = std::move(directory);
    return true;
}

PaneItem* PaneGroup::item(uint32_t pane) {
    auto it = panes_.find(pane);
    return it == panes_.end() ? nullptr : &it->second;
}

const PaneItem* PaneGroup::item(uint32_t pane) const {
    auto it = panes_.find(pane);
    return it == panes_.end() ? nullptr : &it->second;
}

std::vector<uint32_t> PaneGroup::panes_in_layout() const {
    return layout::layout_pane_ids(layout_.root);
}

// Moves the pane to the end of the focus order, where the most recent one stands: with the order
// 1, 2, 3, activating 1 gives 2, 3, 1. Erasing before pushing keeps each id in the list once. An
// id outside the layout is ignored, so the active pane always has a tile after a successful call.
void PaneGroup::activate_pane(uint32_t pane) {
    if (!layout_.root || !layout::layout_contains_pane(*layout_.root, pane))
        return;
    layout_.active = pane;
    unseen.erase(pane);
    std::erase(focus_order_, pane);
    focus_order_.push_back(pane);
}

// Walks the focus order from the most recent pane back and takes the first terminal's font size.
// With terminals of 17 and then 11 focused before a document, the answer is 11. `fallback` is used
// when no terminal is in the order.
float PaneGroup::terminal_font_for_pane(float fallback) const {
    for (auto it = focus_order_.rbegin(); it != focus_order_.rend(); ++it) {
        const PaneItem* item = this->item(*it);
        if (!item || item->kind() != app_state::PaneKind::Terminal)
            continue;
        return std::get<app_state::TerminalState>(item->saved_state()).font_size;
    }
    return fallback;
}

// Divides the active tile and puts `content` in the new one. Returns the new pane's id, or 0 when
// nothing was split, which includes a group whose sole pane is a video document. The caller keeps
// no claim on `content` even then, as it was passed by value.
uint32_t PaneGroup::split(layout::PaneSide side, PaneItem content) {
    if (active_video_document())
        return 0;
    // `split_active` reports no result of its own here: an unchanged `next_id` is the sign that it
    // made no pane.
    uint32_t before = layout_.next_id;
    layout::split_active(layout_, side);
    if (layout_.next_id == before)
        return 0;
    panes_.insert_or_assign(layout_.active, std::move(content));
    awaiting_views_ = true;
    // The layout already names the new pane as active; this call adds it to the focus order, which
    // later decides what follows when a pane is removed.
    activate_pane(layout_.active);
    return layout_.active;
}

uint32_t PaneGroup::split(layout::PaneSide side, NewPaneKind kind, float terminal_font_size) {
    PaneItemState fresh =
        new_pane_state(kind, directory_, terminal_font_for_pane(terminal_font_size));
    return split(side, PaneItem(std::move(fresh), Origin::New));
}

void PaneGroup::attach_contents(gui::Window& window, gui::App& app) {
    if (!awaiting_views_)
        return;
    // Lowered before the walk, so a request raised while views are being made survives for the
    // next call.
    awaiting_views_ = false;
    bool focus_new = false;
    for (auto& [id, item] : panes_) {
        // Has to be asked before `attach`, which may give the item its view and so change the
        // answer.
        bool is_new = item.awaits_view();
        if (item.attach(window, app) && is_new && id == layout_.active)
            focus_new = true;
    }
    // Focus waits until the walk is over, and moves only if the active pane got its view in this
    // very pass. Views made for other panes do not take the focus away.
    if (focus_new)
        focus_active(window);
}

void PaneGroup::hide() {
    visible = false;
    dismiss_transients();
    // Popped-out panes are left out here but included in `show`, so the two calls are not mirror
    // images for such a pane.
    for (const auto& [id, item] : panes_)
        if (!is_popped_out(id))
            item.tab_hidden();
}

void PaneGroup::show() {
    visible = true;
    for (const auto& [id, item] : panes_)
        item.tab_shown();
}

// Drops the views of web pages that sit in their tiles; a popped-out page keeps its own. Raising
// the flag makes the next `attach_contents` build the dropped views again.
void PaneGroup::unload_pages() {
    for (auto& [id, item] : panes_)
        if (item.kind() == app_state::PaneKind::Web && !is_popped_out(id) && item.unload_view())
            awaiting_views_ = true;
}

// Makes views for archived terminals alone and leaves `awaiting_views_` as it is, so the remaining
// panes still get theirs from a later `attach_contents`. The result says whether at least one
// terminal came back.
bool PaneGroup::restore_archived_terminals(gui::Window& window, gui::App& app) {
    bool restored = false;
    for (auto& [id, item] : panes_) {
        if (item.kind() != PaneKind::Terminal || !item.archive_row() || !item.awaits_view())
            continue;
        // `attach` stands first on purpose: with the operands swapped, `||` would skip it once one
        // terminal was restored, and the rest would stay without a view.
        restored = item.attach(window, app) || restored;
    }
    return restored;
}

void PaneGroup::focus_active(gui::Window& window) const {
    if (const PaneItem* active = item(layout_.active))
        active->focus(window);
}

void PaneGroup::release_popout(uint32_t pane) {
    auto it = popped_out.find(pane);
    if (it == popped_out.end())
        return;
    // Moved out before the erase, which destroys the map's entry. The pane no longer counts as
    // popped out by the time its record is handed on.
    PoppedOutPane record = std::move(it->second);
    popped_out.erase(it);
    release_pane_item_later(std::move(record), false);
}

// A lone pane does not flash, as there is nothing to tell it apart from. The counter gives each
// flash its own number, so a second flash of the same pane differs from the first.
bool PaneGroup::flash_pane(uint32_t pane, gui::TimePoint now) {
    if (panes_.size() < 2 || !panes_.count(pane))
        return false;
    flash_ = PaneFlash{++flash_counter_, pane, now};
    return true;
}

void PaneGroup::select_pane(uint32_t pane, gui::TimePoint now) {
    if (!panes_.count(pane))
        return;
    activate_pane(pane);
    flash_pane(pane, now);
}

std::optional<PaneFlash> PaneGroup::flash_on(uint32_t pane, gui::TimePoint now) const {
    // The flash is over at exactly `kPaneFlashLength`. An expired one is not cleared here; it
    // merely stops being reported until it is replaced or stopped.
    if (!flash_ || flash_->pane != pane || now - flash_->start >= kPaneFlashLength)
        return std::nullopt;
    return flash_;
}

void PaneGroup::stop_flash(uint32_t pane) {
    if (flash_ && flash_->pane == pane)
        flash_.reset();
}

// Takes the pane out of every structure and returns its item, or none for an unknown id. `close`
// is not called on the returned item here, so the caller can move it to another group or close it.
std::optional<PaneItem> PaneGroup::remove_pane(uint32_t pane) {
    stop_flash(pane);
    release_popout(pane);
    auto it = panes_.find(pane);
    if (it == panes_.end())
        return std::nullopt;
    PaneItem item = std::move(it->second);
    panes_.erase(it);
    unseen.erase(pane);
    preview_switches_.erase(pane);
    layout::remove_pane(layout_, pane);
    // Runs after the erase from `panes_`, since it keeps the ids that still have an item.
    std::erase_if(focus_order_, [&](uint32_t id) { return !panes_.count(id); });
    // The most recently focused remaining pane becomes active, whatever the layout chose: with the
    // order 1, 3, 2, removing 2 activates 3. When the last pane goes there is no root, and the
    // active id is left alone.
    if (layout_.root && !focus_order_.empty())
        layout_.active = focus_order_.back();
    dismiss_transients();
    return item;
}

uint32_t PaneGroup::split_pane(uint32_t pane, layout::PaneSide side, NewPaneChoice choice,
                               layout::Rect group_rect) {
    const PaneItem* source = item(pane);
    if (!source)
        return 0;
    // A side-by-side split has no such limit. For a stacked one, a tile 167 px high is refused and
    // one of 168 is divided.
    if (side == layout::PaneSide::Up || side == layout::PaneSide::Down) {
        // Room for two 80-px panes and the divider between them.
        constexpr float kMinStackedHeight = 168;
        auto bounds = layout::LayoutBounds{};
        if (layout_.root)
            layout::layout_compute_bounds(*layout_.root, group_rect, {}, bounds);
        for (const auto& p : bounds.panes)
            if (p.pane == pane && p.rect.height < kMinStackedHeight)
                return 0;
    }
    std::optional<PaneItem> content;
    // A chat split from a chat starts a new conversation in the group's directory but takes over
    // the harness, model, reasoning and service tier of the source, read from its current record.
    if (choice.kind == NewPaneKind::Chat && source->kind() == app_state::PaneKind::Chat) {
        auto split_chat = std::get<app_state::ChatState>(source->saved_state());
        auto chat = app_state::ChatState::create(directory_);
        chat.harness = split_chat.harness;
        chat.model = split_chat.model;
        chat.reasoning = split_chat.reasoning;
        chat.service_tier = split_chat.service_tier;
        content.emplace(std::move(chat));
    } else {
        // Built before `pane` is activated below, so the font comes from the terminal that was
        // focused last before this call, which need not be the pane being split.
        content.emplace(new_pane_state(choice.kind, directory_,
                                       terminal_font_for_pane(choice.terminal_font_size)),
                        Origin::New);
    }
    dismiss_transients();
    // `split` divides the active tile, so the requested pane has to be the active one first. It
    // stays active even if `split` then declines and returns 0.
    activate_pane(pane);
    return split(side, std::move(*content));
}

// Puts `item` in the pane's place. The item it replaces is not closed here, unlike in
// `convert_pane`, so a caller that is done with the old content closes it beforehand.
void PaneGroup::set_pane_item(uint32_t pane, PaneItem item) {
    release_popout(pane);
    unseen.erase(pane);
    panes_.insert_or_assign(pane, std::move(item));
    awaiting_views_ = true;
    if (focus_order_.empty() && layout_.root)
        focus_order_.push_back(layout_.active);
}

// Replaces the content while the pane keeps its id and its tile, so the layout is untouched.
bool PaneGroup::convert_pane(uint32_t pane, NewPaneKind kind, float terminal_font_size) {
    auto it = panes_.find(pane);
    if (it == panes_.end())
        return false;
    // Must come before the assignment below, which overwrites this handle of the old content.
    it->second.close();
    unseen.erase(pane);
    stop_flash(pane);
    release_popout(pane);
    // The new record is computed while the closed item is still in the map. A closed item keeps
    // its record, so a terminal that is being converted can still supply the font size.
    it->second = PaneItem(
        new_pane_state(kind, directory_, terminal_font_for_pane(terminal_font_size)), Origin::New);
    awaiting_views_ = true;
    activate_pane(pane);
    return true;
}

// Splits, reloads and copying a conversation are carried out here and give no event. The others
// return an event for the window, because they need tabs, windows or a closing question that the
// group does not have. None also stands for an unknown pane or an action that does not apply.
std::optional<PaneGroupEvent> PaneGroup::run_pane_action(uint32_t pane, PaneAction action,
                                                         uint8_t argument, NewPaneChoice choice,
                                                         layout::Rect group_rect) {
    PaneItem* target = item(pane);
    if (!target)
        return std::nullopt;
    dismiss_transients();
    switch (action) {
        case PaneAction::Close:
            return pane_event::ClosePane{pane};
        case PaneAction::Split:
            // The argument is a raw byte, so it is checked against the last side before the cast.
            // A side added after `Down` would be refused until this bound is changed.
            if (argument <= static_cast<uint8_t>(layout::PaneSide::Down))
                split_pane(pane, static_cast<layout::PaneSide>(argument), choice, group_rect);
            return std::nullopt;
        case PaneAction::Convert: {
            // The same kind of bound: `Chat` has to remain the last value of `NewPaneKind` for
            // this check to hold.
            if (argument > static_cast<uint8_t>(NewPaneKind::Chat))
                return std::nullopt;
            auto to = static_cast<NewPaneKind>(argument);
            // Converting a pane to the kind it already shows would throw its content away for
            // nothing.
            if (convertible_kind(target->kind()) == to)
                return std::nullopt;
            return pane_event::Convert{pane, to};
        }
        case PaneAction::MoveToNewTab:
            // A pane that is alone in its tab already has what this action would give it.
            if (pane_count() < 2)
                return std::nullopt;
            return pane_event::MoveToNewTab{pane};
        case PaneAction::PopOut:
            // The window that owns the group opens (or raises) the pop-out window.
            return pane_event::PopOut{pane};
        case PaneAction::MoveToInactive:
            return pane_event::MoveToInactive{pane};
        case PaneAction::Reload:
            if (WebContent* web = target->web())
                web->reload();
            return std::nullopt;
        case PaneAction::DuplicatePage: {
            if (target->kind() != app_state::PaneKind::Web)
                return std::nullopt;
            // A live page is asked for its present address. A page without a view is read from its
            // record, and if the record's active index is outside its tabs, the event goes out
            // without an address.
            if (target->live()) {
                const WebContent* web = target->web();
                return pane_event::DuplicatePage{web ? web->current_address() : std::nullopt};
            }
            auto b = std::get<app_state::BrowserState>(target->saved_state());
            if (b.active < b.tabs.size())
                return pane_event::DuplicatePage{b.tabs[b.active].url};
            return pane_event::DuplicatePage{};
        }
        case PaneAction::CopyConversation:
            if (ChatContent* chat = target->chat())
                chat->copy_conversation();
            return std::nullopt;
    }
    return std::nullopt;
}

// These fields hold pane ids or points that belong to the current arrangement, so edits that move
// or remove panes, and hiding the tab, clear them.
void PaneGroup::dismiss_transients() {
    hovered_pane.reset();
    reveal_point.reset();
    menu_pane.reset();
    drop_target.reset();
}

// An empty `place` means that the drag has left `pane`. It counts only if the target is still on
// that pane: when pane 2 has already set the target, a late leave from pane 1 changes nothing. The
// result says whether the target changed.
bool PaneGroup::track_tab_drop(uint32_t pane, std::optional<TabDropPlace> place) {
    if (!place && (!drop_target || drop_target->pane != pane))
        return false;
    if (drop_target == place)
        return false;
    drop_target = place;
    return true;
}

TabDropPlace tab_drop_place(uint32_t pane, layout::Rect rect, gui::Point<> pointer,
                            bool fresh_chat) {
    if (fresh_chat)
        return {pane, TabDropPlace::Axis::Whole, false};
    // The pointer's place as a fraction of the tile; the lower bound of 1 avoids dividing by zero
    // for an empty one.
    float rx = (pointer.x - rect.x) / std::max(rect.width, 1.0f);
    float ry = (pointer.y - rect.y) / std::max(rect.height, 1.0f);
    // The nearest edge decides. In a 400 by 200 tile, a pointer at (40, 100) gives 0.1 and 0.5, so
    // the left half; at (200, 180) it gives 0.5 and 0.9, and the distance of 0.1 to the bottom
    // picks the lower half. A tie, such as the exact centre, counts as stacked.
    if (std::min(rx, 1 - rx) < std::min(ry, 1 - ry))
        return {pane, TabDropPlace::Axis::SideBySide, rx < 0.5f};
    return {pane, TabDropPlace::Axis::Stacked, ry < 0.5f};
}

bool PaneGroup::swap_panes(uint32_t dragged, uint32_t target) {
    if (dragged == target || !layout_.root ||
        !layout::layout_contains_pane(*layout_.root, dragged) ||
        !layout::layout_contains_pane(*layout_.root, target))
        return false;
    // The ids trade places in the tree. Items are keyed by id, so each content follows its id into
    // the other tile, and `panes_` needs no change.
    layout::layout_swap_pane_ids(*layout_.root, dragged, target);
    layout_.active = dragged;
    activate_pane(dragged);
    dismiss_transients();
    return true;
}

bool PaneGroup::move_pane(uint32_t dragged, const TabDropPlace& place) {
    const uint32_t target = place.pane;
    if (dragged == target || !layout_.root ||
        !layout::layout_contains_pane(*layout_.root, dragged) ||
        !layout::layout_contains_pane(*layout_.root, target))
        return false;
    // The move is worked out on the tree without the dragged pane. The group's root is replaced at
    // the end, after the target has been found in that tree.
    std::optional<layout::LayoutNode> rest = layout::layout_remove_pane(*layout_.root, dragged);
    layout::LayoutNode* anchor = rest ? layout::layout_find_node(*rest, target, false) : nullptr;
    if (!anchor)
        return false;
    const bool stacked = place.axis == TabDropPlace::Axis::Stacked;
    // A drop on the whole tile has no preferred half: the dragged pane goes second, side by side
    // with the target.
    const bool before = place.axis != TabDropPlace::Axis::Whole && place.first;
    // The axis fits the run of the divider, not the direction in which the panes follow each
    // other: stacked panes are parted by a horizontal line.
    const layout::Axis axis = stacked ? layout::Axis::Horizontal : layout::Axis::Vertical;
    layout::LayoutNode moved{layout::PaneNode{dragged}};
    // The target's node is taken out first, because the split that overwrites `*anchor` holds it
    // as a child.
    layout::LayoutNode kept = std::move(*anchor);
    *anchor = before ? layout::layout_new_split(layout_.next_id, axis, std::move(moved),
                                                std::move(kept), 0.5f)
                     : layout::layout_new_split(layout_.next_id, axis, std::move(kept),
                                                std::move(moved), 0.5f);
    // The new split node used this number, so it has to be passed over before another node is
    // made.
    ++layout_.next_id;
    layout_.root = std::move(rest);
    layout_.active = dragged;
    activate_pane(dragged);
    dismiss_transients();
    return true;
}

// Kinds other than terminals and chats get no entry. A terminal's width follows the scale but its
// height does not: at a scale of 1.5 a terminal needs 420 by 80 and a chat 390 by 330.
layout::PaneMinSizes PaneGroup::min_sizes(float scale) const {
    layout::PaneMinSizes mins;
    for (const auto& [id, item] : panes_) {
        if (item.kind() == app_state::PaneKind::Terminal)
            mins[id] = {280 * scale, 80};
        else if (item.kind() == app_state::PaneKind::Chat)
            mins[id] = {260 * scale, 220 * scale};
    }
    return mins;
}

std::optional<uint32_t> PaneGroup::neighbour_pane(layout::PaneSide side, layout::Rect rect,
                                                  float scale) const {
    if (!layout_.root)
        return std::nullopt;
    layout::LayoutBounds bounds;
    layout::layout_compute_bounds(*layout_.root, rect, min_sizes(scale), bounds);
    return layout::neighbour_pane(bounds, layout_.active, side);
}

void PaneGroup::restore_closed_pane(ClosedPane record) {
    // The pane comes back under its old id, so nothing is done while that id is in use by an item
    // or a tile. Restoring the same record twice therefore has no second effect.
    if (panes_.count(record.pane) ||
        (layout_.root && layout::layout_contains_pane(*layout_.root, record.pane)))
        return;
    layout::reinsert_pane(layout_, record.pane, record.old_root, record.next_id);
    panes_.insert_or_assign(record.pane, PaneItem(std::move(record.content)));
    awaiting_views_ = true;
    activate_pane(record.pane);
}

// Moves all tiles of `other` beside `target`. Both groups number their panes on their own and may
// each have a pane 1, so incoming panes get new ids, and `pairs` maps old to new. Items and unseen
// marks move only after the trees have been joined.
bool PaneGroup::graft(uint32_t target, PaneGroup&& other, layout::GraftSide side, bool first,
                      layout::Rect target_rect, const layout::PaneMinSizes& mins) {
    if (!other.layout_.root)
        return false;
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    if (!layout::graft_tree(layout_, target, *other.layout_.root, side, first, target_rect, mins,
                            pairs))
        return false;
    uint32_t incoming_active = 0;
    for (const auto& [old_id, new_id] : pairs) {
        auto it = other.panes_.find(old_id);
        if (it != other.panes_.end())
            panes_.insert_or_assign(new_id, std::move(it->second));
        if (other.unseen.count(old_id))
            unseen.insert(new_id);
        if (old_id == other.layout_.active)
            incoming_active = new_id;
    }
    // The dropped tab's own active pane is where the user's attention goes next.
    if (incoming_active)
        activate_pane(incoming_active);
    awaiting_views_ = true;
    // The items were moved out above, so `other` is emptied; releasing it later must not try to
    // close panes that now live here.
    other.panes_.clear();
    other.layout_.root.reset();
    return true;
}

const PaneItem* PaneGroup::active_video_document() const {
    if (pane_count() != 1)
        return nullptr;
    const PaneItem* only = item(active_pane());
    if (!only || only->kind() != app_state::PaneKind::Document)
        return nullptr;
    // Kept in a local because `doc` points into it; a pointer into the temporary would dangle.
    // Working from the record, the check also holds for a document without a view.
    const auto state = only->saved_state();
    const auto* doc = std::get_if<app_state::DocumentState>(&state);
    if (!doc || !doc->path)
        return nullptr;
    return is_video_path(*doc->path) ? only : nullptr;
}

void PaneGroup::release() {
    // Pop-outs go first, while the items they share content with are still in the map. Each item
    // is then closed before `clear` drops its handle.
    close_popouts();
    for (auto& [id, item] : panes_)
        item.close();
    panes_.clear();
    focus_order_.clear();
    unseen.clear();
    layout_.root.reset();
}

std::vector<std::pair<app_state::Harness, std::string>> PaneGroup::chat_sessions() const {
    std::vector<std::pair<app_state::Harness, std::string>> out;
    for (const auto& [id, item] : panes_)
        if (auto s = item.chat_session())
            out.push_back(std::move(*s));
    return out;
}

bool PaneGroup::is_busy() const {
    // A loading page makes its tab busy, but is no agent at work: it raises no alert when done.
    return std::any_of(panes_.begin(), panes_.end(), [](const auto& e) {
        const PaneItem& item = e.second;
        if (item.working())
            return true;
        const WebContent* web = item.web();
        return web && web->loading();
    });
}

size_t PaneGroup::attention_count() const {
    return size_t(std::count_if(panes_.begin(), panes_.end(),
                                [](const auto& e) { return e.second.needs_attention(); }));
}

bool PaneGroup::has_unsaved_document() const {
    return std::any_of(panes_.begin(), panes_.end(),
                       [](const auto& e) { return e.second.document_modified(); });
}

bool PaneGroup::is_saving() const {
    return std::any_of(panes_.begin(), panes_.end(),
                       [](const auto& e) { return e.second.document_saving(); });
}

bool PaneGroup::has_live_terminal() const {
    return std::any_of(panes_.begin(), panes_.end(),
                       [](const auto& e) { return e.second.terminal_live(); });
}

PaneGroupState PaneGroup::saved_state() const {
    PaneGroupState out;
    out.directory = directory_;
    for (const auto& [id, item] : panes_)
        out.panes.emplace_back(id, item.saved_state());
    // The pruning below works on this copy, so saving leaves the group's own layout alone.
    out.layout = layout_;
    if (out.layout.root) {
        // The ids are gathered before the loop starts, so removing tiles does not disturb it. A
        // tile without an item is left out, as it would come back with nothing to show.
        for (uint32_t id : layout::layout_pane_ids(out.layout.root)) {
            if (panes_.count(id))
                continue;
            // Removing the recorded active pane moves it to the first remaining pane.
            layout::remove_pane(out.layout, id);
        }
    }
    // The same filter as in the constructor, so a saved mark always refers to a saved pane.
    for (uint32_t id : unseen)
        if (panes_.count(id))
            out.unseen.push_back(id);
    return out;
}

}  // namespace zephrin::pane_group
