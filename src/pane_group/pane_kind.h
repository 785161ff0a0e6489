#pragma once

// What the pane code knows of each kind of pane: one record per kind, which the kind registers
// beside its view (its `register_*_pane`), so the pane code holds no list of kinds and a new kind
// is its own folder plus one registration call.
//
//     pane_group::register_pane_kind(app, PaneKind::Terminal, terminal_pane_record(),
//                                    {nullptr, make_terminal_pane});
//
// A record tells how a pane's frame draws it, what its header shows and what its menus offer,
// whether or not the kind's view is registered: a placeholder (a kind whose view this build or
// machine lacks) is framed, headed and offers its menus as the view would. A kind without a
// record gets the neutral one: a plain frame, no header, no entries of its own.
//
// The record's saved form (how a pane kept as its saved record is titled and drawn, and the
// record a new pane starts from) is asked where no app is at hand: a saved pane's title is read
// by code that holds only the pane. So registering a record also lends its saved form to the
// whole process, for as long as the registering app lives (`SavedFormLoan`); `saved_title`,
// `saved_icon` and `new_pane_state` read it from there. While nothing lends a kind's, its saved
// form is the neutral one: no title, the file-icon theme's plain icon, an empty record of the
// kind.
//
// Everything here runs on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_state/pane_item_state.h"
#include "pane_group/pane_content.h"
#include "settings/config.h"

namespace gui {
class App;
}  // namespace gui

namespace zephrin::components::menu {
class PopupMenu;
}  // namespace zephrin::components::menu

namespace zephrin::pane_group {

class PaneItem;
struct PaneMenuCallbacks;

// How much of a pane the window's top bar may cover when the panes reach under it.
enum class TitleBarReach : uint8_t {
    // None: the pane starts below the bar.
    None,
    // As much as lies under the bar.
    Whole,
    // At most the chat's share of the bar (its top holds the chat's own controls).
    Chat,
};

// How a pane's frame draws a pane of the kind.
struct PaneKindFacts {
    // The frame's buttons: their size, and whether they show without the pointer over the pane.
    float control_rem{1.375f};
    bool controls_always{false};
    // How far below the pane's top the buttons sit (a web page's toolbar comes first).
    float controls_top_rem{0.25f};
    // The icon of the frame's button that converts the pane; none: the frame offers none.
    std::optional<std::string_view> convert_icon{};
    // The gap between the frame and the content, in pixels.
    float content_inset{0};
    TitleBarReach title_bar{TitleBarReach::None};
    // The content opens context menus of its own (a file browser's, a transcript link's): a
    // right press reaches it before the pane's menu.
    bool own_context_menu{false};
    // A finished agent's unseen pane shows a dot on its frame when not outlined.
    bool finished_dot{false};
    // The pane can move into a window of its own ("Pop Out").
    bool pops_out{false};
    // A pane dragged onto it lands beside it, in the half nearer the pointer, never trading
    // places with it (a page has no middle to drop on).
    bool drops_beside{false};
};

// The header of a pane: its title, a badge after it and, for a document with a path, the path
// on a second line; and what the pane offers there beside them.
struct PaneHeader {
    std::string title{};
    // A chat's own text, in the title's place and without a file icon.
    std::optional<std::string> chat_text{};
    std::optional<std::string> badge{};
    std::optional<std::string> path{};
    // A document's Save button: offered while it has changes, is being saved or has no file.
    bool save{false};
    bool saving{false};
    // A document's switch between its text and its rendered form, and which one shows.
    bool preview_switch{false};
    bool preview_shown{false};
    // A diff's options button, and its open-file button (usable once its file is known to exist).
    bool diff{false};
    bool open_file{false};

    bool has_actions() const { return save || preview_switch || diff; }
};

// The pane a menu is built for.
struct PaneMenuSite {
    const PaneItem& item;
    // The window's answers to the pane actions; a pop-out window's menu has none.
    std::shared_ptr<PaneMenuCallbacks> callbacks;
};

// An entry that a tab's menu offers for the tab's active pane: `action`, run on that pane.
struct PaneTabEntry {
    const char* label{""};
    PaneAction action{PaneAction::Close};
    bool disabled{false};
};

// How a pane of the kind shows while it is kept as its saved record (its view not made yet, or
// missing from this build), and how a new pane of the kind starts. Plain functions of the record:
// they are asked without an app, and the same for every window. None: the neutral form.
struct PaneSavedForm {
    // The title its tab row and pop-out window give the pane, and the icon the tab row draws.
    std::string (*title)(const PaneItemState&){nullptr};
    PaneIcon (*icon)(const PaneItemState&){nullptr};
    // For a kind that new panes are made of: the fresh record of a new pane in `directory`, of
    // the kind (a terminal's with `terminal_font_size`).
    PaneItemState (*fresh)(const Path& directory, float terminal_font_size){nullptr};
};

using PaneHeaderOf = std::function<PaneHeader(const PaneItem&)>;
using PaneMenuEntries = std::function<void(components::menu::PopupMenu&, const PaneMenuSite&)>;

struct PaneKindRecord {
    // What a placeholder names the kind by ("Terminal").
    std::string_view name{};
    PaneKindFacts facts{};
    // The pane's header, built on every frame: it reads the pane's saved record only when it
    // needs it (a chat's is costly to build). None: the pane has no header.
    PaneHeaderOf header{};
    // The entries of the kind's own that the header menu offers before those every pane has,
    // and those of a pop-out window's menu before "Return to Tile"; none: no entries.
    PaneMenuEntries header_menu{};
    PaneMenuEntries popout_menu{};
    // The entries a tab's menu offers while a pane of the kind is the tab's active one; none: no
    // entries.
    std::function<std::vector<PaneTabEntry>(const PaneItem&)> tab_menu{};
    PaneSavedForm saved{};
};

// Registers (or replaces) the record of `kind` for every window of `app`, and its view when
// `factory` has one (`register_pane_content`).
void register_pane_kind(gui::App& app, PaneKind kind, PaneKindRecord record,
                        PaneContentFactory factory = {});

// The record of `kind`; the neutral record when the kind registered none.
const PaneKindRecord& pane_kind_record(const gui::App& app, PaneKind kind);

// A saved form lent to the whole process while the loan lives, the newest loan of a kind over
// older ones. A registration holds its record's for as long as its app; code without an app (a
// model of the window's tabs under test) holds one of its own.
class SavedFormLoan {
public:
    SavedFormLoan(PaneKind kind, PaneSavedForm form);
    SavedFormLoan(SavedFormLoan&&) noexcept;
    SavedFormLoan& operator=(SavedFormLoan&&) noexcept;
    SavedFormLoan(const SavedFormLoan&) = delete;
    SavedFormLoan& operator=(const SavedFormLoan&) = delete;
    ~SavedFormLoan();

private:
    void withdraw();

    PaneKind kind_;
    // Names the loan; none once moved from.
    std::unique_ptr<char> token_;
};

// The title and icon of a pane kept as its saved record, by its kind's saved form.
std::string saved_title(const PaneItemState& state);
PaneIcon saved_icon(const PaneItemState& state);

// The fresh record of a new pane of `kind` in `directory` (a terminal's with
// `terminal_font_size`), by the saved form of its pane kind (`new_pane_kind`); an empty record of
// that kind while none is registered.
PaneItemState new_pane_state(NewPaneKind kind, const Path& directory, float terminal_font_size);

}  // namespace zephrin::pane_group
