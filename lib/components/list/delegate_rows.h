#pragma once

// What the list delegates build themselves: their search headers and empty contents, with the
// texts users see, kept together here.

#include <functional>
#include <optional>
#include <string>

#include "components/list/query_input.h"
#include "components/list/shared_rows.h"
#include "gui/core/color.h"
#include "gui/element/div.h"

namespace zephrin::components::list {

inline constexpr std::string_view kNoChanges = "No changes";
inline constexpr std::string_view kNoBranches = "No branches";
inline constexpr std::string_view kNoSavedChats = "No saved chats";
inline constexpr std::string_view kNoMatchingChats = "No matching chats";
inline constexpr std::string_view kNoSentMessages = "No sent messages";
inline constexpr std::string_view kNoMatchingMessages = "No matching messages";
inline constexpr std::string_view kNothingToChoose = "Nothing to choose";
inline constexpr std::string_view kNoMatches = "No matches";
inline constexpr std::string_view kRefresh = "Refresh";
inline constexpr std::string_view kNoMatchingFiles = "No matching files";
inline constexpr std::string_view kNoMatchingFolders = "No matching folders";

// "choice-search" and "simulator-search": a search row 2 rem high in a container that does not
// shrink, with an optional hint after the input.
gui::AnyElement picker_search_header(std::string id, QueryInput* input,
                                     const std::optional<std::string>& hint);
// "branch-search".
gui::AnyElement branch_search_header(QueryInput* input);
// "history-search", a slot holding `busy` (a spinner while a slow load runs), then the
// "close-history" control.
gui::AnyElement history_search_header(QueryInput* input,
                                      std::function<void(gui::Window&, gui::App&)> on_close,
                                      std::optional<gui::AnyElement> busy = std::nullopt);

// The change list's empty content: "No changes".
gui::AnyElement changes_empty();
// A text centred in the whole list, with an optional Refresh control ("picker-refresh").
gui::AnyElement choices_empty(const std::string& text,
                              std::function<void(gui::Window&, gui::App&)> refresh);
// A ui_list_row_base row in the empty-row colour, or nothing.
gui::AnyElement empty_row(const std::optional<std::string>& text);

// The palette's command list: "No matches" unless the palette shows its own text.
gui::AnyElement palette_empty(bool palette_has_text);
// The path search: "No matching files" or "No matching folders" once its results are ready
// without an error; nothing before.
gui::AnyElement path_search_empty(bool ready, bool has_error, bool folders);

}  // namespace zephrin::components::list
