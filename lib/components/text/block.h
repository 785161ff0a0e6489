#pragma once

// A block of a long document that is measured once per width and drawn only when it is in view.
// The messages of a conversation hold many long documents at once; laying all of them out every
// frame (and all of a reply every time a chunk of it arrives) costs far more than a frame has.
// `BlockElement` keeps its block's size in a `Measurement` that lives in the window's element
// state under the element's id, reuses it while the block, its style and its surroundings stay
// the same, and renders the block's content only while the element meets the content mask.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "components/text/node.h"
#include "components/text/render.h"
#include "gui/element/element.h"
#include "gui/element/style.h"
#include "gui/layout/layout_engine.h"
#include "gui/window/window.h"

namespace zephrin::components::text {

// Top-level blocks are cached in groups of this many; longer documents are cut into groups.
inline constexpr size_t kBlockGroupSize = 16;

// What a cached block shows: one node with the context it is rendered in, or a group of
// consecutive top-level nodes (the document's last group ends the document).
struct BlockContent {
    enum class Kind : uint8_t { Single, Group };
    Kind kind{Kind::Single};
    std::vector<Node> nodes;
    BlockContext block;
    bool last_group{};

    static BlockContent single(Node node, BlockContext block);
    static BlockContent group(std::vector<Node> nodes, bool last_group);
    bool same(const BlockContent& other) const;
};

// The space a block was measured in: a definite width, or a content-sized one.
struct WidthKey {
    gui::AvailableSpace::Kind kind{gui::AvailableSpace::Kind::Definite};
    gui::Pixels width{};
    static WidthKey of(gui::AvailableSpace space);
    friend bool operator==(const WidthKey&, const WidthKey&) = default;
};

// The last four sizes a block was measured at, oldest first.
class BlockSizes {
public:
    static constexpr size_t kCapacity = 4;
    std::optional<gui::Size<>> find(const WidthKey& key) const;
    // Adds a size, dropping the oldest when four are held.
    void insert(const WidthKey& key, gui::Size<> size);
    size_t size() const { return entries_.size(); }

private:
    std::vector<std::pair<WidthKey, gui::Size<>>> entries_;
};

// Everything a block's size depends on besides the width.
struct MeasureInputs {
    std::shared_ptr<const BlockContent> content;
    std::shared_ptr<const TextViewStyle> style;
    gui::TextStyle text_style;
    gui::Pixels font_size{};
    gui::Pixels rem_size{};
    float block_spacing{};

    // Whether a size measured for `previous` holds for these inputs too.
    bool same_size_as(const MeasureInputs& previous) const;
};

struct Measurement {
    MeasureInputs inputs;
    BlockSizes sizes;
    // Set while the block is being measured: measuring it again inside is a broken invariant.
    bool measuring{};

    // `previous` when its sizes hold for `inputs`, else a fresh measurement without sizes.
    static std::shared_ptr<Measurement> for_block(std::shared_ptr<Measurement> previous,
                                                  const MeasureInputs& inputs);
};

// How many times a block's content was laid out to measure it, since the process started. Tests
// and benchmarks read it to see the cache at work.
uint64_t block_measurements();

class BlockElement final : public gui::Element {
public:
    BlockElement(BlockContent content, size_t index, std::shared_ptr<const RenderContext> context);

    // gui::Element
    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override;
    const std::optional<gui::ElementId>& element_id() const override { return id_; }
    std::string debug_name() const override;

private:
    std::shared_ptr<const BlockContent> content_;
    std::optional<gui::ElementId> id_;
    std::shared_ptr<const RenderContext> context_;
    std::shared_ptr<const gui::Window::ElementScope> scope_;
    gui::AnyElement rendered_;
    gui::Bounds<> rendered_bounds_;
};

// What a cached block draws: its node, or its group's nodes each as a cached block of its own.
gui::AnyElement render_block_content(const BlockContent& content,
                                     const std::shared_ptr<const RenderContext>& context,
                                     gui::Window& window, gui::App& app);

// The top-level blocks of a long document in cached groups of `kBlockGroupSize`.
std::vector<gui::AnyElement> block_groups(const NodeList& nodes,
                                          const std::shared_ptr<const RenderContext>& context);

// What a long document in a list's row knows of its top-level blocks: their sizes once measured,
// and the estimates they stand at until then. Held by the view's state, so a message scrolled
// away and back keeps them.
struct BlockColumnCache {
    struct Entry {
        Node node;
        BlockContext block;
        BlockSizes sizes;
        // The height the block stands at while unmeasured at `width`: fixed once taken, so that
        // every layout of a frame agrees; `raw` is the estimate before calibration.
        struct Estimate {
            WidthKey width;
            gui::Pixels raw{};
            gui::Pixels used{};
        };
        std::optional<Estimate> estimate;
    };
    // What every size depends on besides the width and the block itself.
    std::shared_ptr<const TextViewStyle> style;
    gui::TextStyle text_style;
    gui::Pixels rem_size{};
    std::vector<Entry> entries;
    // Measured against estimated heights of the blocks measured so far: new estimates are
    // scaled by their ratio.
    double measured{};
    double estimated{};
    // Where the column stood in its row at the last frame.
    std::optional<gui::Pixels> offset_in_row;
};

// A first guess at a block's height at `width`, from its kind and how much text it holds.
gui::Pixels estimate_block_height(const Node& node, gui::Pixels width, gui::Pixels font_size,
                                  gui::Pixels line_height, float block_spacing);

// The top-level blocks of a long document shown in a list's row (see gui::ListRowLayout), stacked
// one under the other: only the blocks in view are laid out; the others stand at estimates until
// they come into view, and the row is told how far what lies above its anchor moved. Anywhere
// else, and while the view holds a match waiting to be shown, every block is measured.
class BlockColumn final : public gui::Element {
public:
    BlockColumn(Node root, std::shared_ptr<BlockColumnCache> cache,
                std::shared_ptr<const RenderContext> context);

    // gui::Element
    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override;
    const std::optional<gui::ElementId>& element_id() const override { return id_; }
    std::string debug_name() const override { return "block column"; }

private:
    struct Shown {
        gui::AnyElement element;
        gui::Bounds<> bounds;
    };
    Node root_;
    std::shared_ptr<BlockColumnCache> cache_;
    std::shared_ptr<const RenderContext> context_;
    std::optional<gui::ElementId> id_;
    std::shared_ptr<const gui::Window::ElementScope> scope_;
    std::vector<Shown> shown_;
};

}  // namespace zephrin::components::text
