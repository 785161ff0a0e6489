#pragma once

// What a Files pane answers beyond every pane's calls: the pane frame tells it, before each
// render, how much of its top right the frame's own controls cover, since its header keeps that
// room free. The pane code reaches it through `PaneContent::as_files`.

namespace zephrin::pane_group {

class FilesContent {
public:
    // The width in pixels; the view draws again only when it changed.
    virtual void set_header_inset(float inset) = 0;

protected:
    // Not deleted through this interface: the content owns its lifetime.
    virtual ~FilesContent() = default;
};

}  // namespace zephrin::pane_group
