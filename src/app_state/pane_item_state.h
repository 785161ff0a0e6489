#pragma once

// PaneItemState: the saved content record of one pane, over the nine pane kinds in their fixed
// order. Written into the session JSON as an object whose single key is the kind's name. Each
// kind's view fills and consumes its own record; these are the fields that are saved.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent/records/chat_state.h"
#include "app_state/document_draft.h"
#include "persist/harness.h"

namespace zephrin::app_state {

using persist::Harness;
using Path = std::filesystem::path;
// A chat pane's payload: the agent layer's chat record with its recovery state.
using ChatState = agent::ChatState;

struct TerminalState {
    Path directory;
    float font_size{13.0f};
    std::optional<int64_t> archive;
    friend bool operator==(const TerminalState&, const TerminalState&) = default;
};

struct DocumentState {
    Path root;
    std::optional<Path> path;
    // Its texts are never written into the JSON (the session store keeps them in its draft
    // tables); its mark is, as "draft_mark".
    std::optional<DocumentDraft> draft;
    friend bool operator==(const DocumentState&, const DocumentState&) = default;
};

struct DiffRequest {
    Path root;
    Path path;
    bool staged{false};
    friend bool operator==(const DiffRequest&, const DiffRequest&) = default;
};

struct Member {
    Path archive;
    Path path;
    friend bool operator==(const Member&, const Member&) = default;
};

struct FilesState {
    Path folder;
    friend bool operator==(const FilesState&, const FilesState&) = default;
};

struct SavedTab {
    std::optional<std::string> url;
    std::string title;
    friend bool operator==(const SavedTab&, const SavedTab&) = default;
};

struct BrowserState {
    std::vector<SavedTab> tabs;
    uint64_t active{0};
    friend bool operator==(const BrowserState&, const BrowserState&) = default;
};

struct SimulatorDevice {
    std::string udid;
    std::string name;
    std::string runtime;
    std::optional<Path> device_type;
    bool booted{false};  // not saved; false after a read
    friend bool operator==(const SimulatorDevice& a, const SimulatorDevice& b) {
        return a.udid == b.udid && a.name == b.name && a.runtime == b.runtime &&
               a.device_type == b.device_type;
    }
};

struct SearchState {
    Path root;
    std::string query;
    friend bool operator==(const SearchState&, const SearchState&) = default;
};

enum class PaneKind : uint8_t {
    Terminal,
    Document,
    GitDiff,
    Archived,
    Files,
    Web,
    Simulator,
    Chat,
    Search
};

using PaneItemState = std::variant<TerminalState, DocumentState, DiffRequest, Member, FilesState,
                                   BrowserState, SimulatorDevice, ChatState, SearchState>;

inline PaneKind pane_kind(const PaneItemState& item) {
    return static_cast<PaneKind>(item.index());
}

}  // namespace zephrin::app_state
