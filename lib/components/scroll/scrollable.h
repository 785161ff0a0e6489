#pragma once

// Scroll sources for scrollbars: a virtual list's handle, the framework's plain scroll handle and
// its variable-height list; and ScrollbarLayer, a vertical scrollbar covering its parent.

#include <memory>

#include "components/scroll/scrollbar.h"
#include "components/virtual_list.h"
#include "gui/element/div.h"
#include "gui/element/list.h"

namespace zephrin::components::scroll {

// Offset read from and written to the handle; content = visible size plus the largest offset.
class VirtualListScrollSource final : public ScrollbarHandle {
public:
    explicit VirtualListScrollSource(VirtualListScrollHandle handle) : handle_(std::move(handle)) {}
    gui::Point<> offset() const override { return handle_.offset(); }
    void set_offset(gui::Point<> offset) override { handle_.set_offset(offset); }
    gui::Size<> content_size() const override;

private:
    VirtualListScrollHandle handle_;
};

class PlainScrollSource final : public ScrollbarHandle {
public:
    explicit PlainScrollSource(gui::ScrollHandle handle) : handle_(std::move(handle)) {}
    gui::Point<> offset() const override { return handle_.offset(); }
    void set_offset(gui::Point<> offset) override { handle_.set_offset(offset); }
    gui::Size<> content_size() const override;

private:
    gui::ScrollHandle handle_;
};

// The framework's variable-height list: content is (viewport width, the larger of viewport and
// content height).
class ListScrollSource final : public ScrollbarHandle {
public:
    explicit ListScrollSource(gui::ListState state) : state_(std::move(state)) {}
    gui::Point<> offset() const override;
    void set_offset(gui::Point<> offset) override;
    gui::Size<> content_size() const override;

private:
    gui::ListState state_;
    float width_{0};
};

// A vertical scrollbar over a whole parent (absolutely placed, all insets 0).
gui::AnyElement scrollbar_layer(gui::ElementId id, std::shared_ptr<ScrollbarHandle> source);

}  // namespace zephrin::components::scroll
