#pragma once

// What a diff pane answers beyond every pane's calls. The pane code reaches it through
// `PaneContent::as_diff`; a content that is no diff gives none.

namespace zephrin::pane_group {

// What a pane's header offers for a diff: opening its file once it is known to exist.
struct DiffFacts {
    bool loaded{false};
    // The file is in the working tree (a deleted file's diff has nothing to open).
    bool file_exists{false};
    friend bool operator==(const DiffFacts&, const DiffFacts&) = default;
};

class DiffContent {
public:
    virtual DiffFacts diff_facts() const = 0;
    // The diff asks for its file (repository root joined with its path) to be opened.
    virtual void open_file() = 0;

protected:
    // Not deleted through this interface: the content owns its lifetime.
    virtual ~DiffContent() = default;
};

}  // namespace zephrin::pane_group
