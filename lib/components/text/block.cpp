#include "components/text/block.h"

#include "base/panic.h"
#include "components/text/search.h"
#include "components/text/text_view.h"
#include "gui/element/div.h"

namespace zephrin::components::text {
namespace {

uint64_t g_measurements = 0;

bool same_nodes(const std::vector<Node>& a, const std::vector<Node>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!a[i].same_content(b[i])) return false;
    return true;
}

// Whether the view's search has a match waiting to be scrolled into view in this view: its text
// element must be laid out to find the match's line, wherever the block is.
bool holds_active_match(const RenderContext& context, gui::App& app) {
    if (!context.state) return false;
    const TextViewState& s = context.state->read(app);
    if (!s.search) return false;
    const TextSearch& search = s.search->read(app);
    return search.active && search.active->item == s.search_key;
}

}  // namespace

BlockContent BlockContent::single(Node node, BlockContext block) {
    BlockContent c;
    c.kind = Kind::Single;
    c.nodes.push_back(std::move(node));
    c.block = block;
    return c;
}

BlockContent BlockContent::group(std::vector<Node> nodes, bool last_group) {
    BlockContent c;
    c.kind = Kind::Group;
    c.nodes = std::move(nodes);
    c.last_group = last_group;
    return c;
}

bool BlockContent::same(const BlockContent& other) const {
    return kind == other.kind && last_group == other.last_group && same_nodes(nodes, other.nodes);
}

WidthKey WidthKey::of(gui::AvailableSpace space) {
    return {space.kind, space.kind == gui::AvailableSpace::Kind::Definite ? space.value : 0};
}

std::optional<gui::Size<>> BlockSizes::find(const WidthKey& key) const {
    for (const auto& [k, size] : entries_)
        if (k == key) return size;
    return std::nullopt;
}

void BlockSizes::insert(const WidthKey& key, gui::Size<> size) {
    if (entries_.size() == kCapacity) entries_.erase(entries_.begin());
    entries_.emplace_back(key, size);
}

bool MeasureInputs::same_size_as(const MeasureInputs& previous) const {
    // The fading text and the link callbacks never change a size, so they are not compared.
    bool same_style = style == previous.style || (style && previous.style && *style == *previous.style);
    bool same_content = content == previous.content || content->same(*previous.content);
    return same_content && same_style && content->block == previous.content->block &&
           font_size == previous.font_size && rem_size == previous.rem_size && text_style == previous.text_style &&
           block_spacing == previous.block_spacing;
}

std::shared_ptr<Measurement> Measurement::for_block(std::shared_ptr<Measurement> previous,
                                                    const MeasureInputs& inputs) {
    if (previous && inputs.same_size_as(previous->inputs)) return previous;
    auto fresh = std::make_shared<Measurement>();
    fresh->inputs = inputs;
    return fresh;
}

uint64_t block_measurements() { return g_measurements; }

BlockElement::BlockElement(BlockContent content, size_t index, std::shared_ptr<const RenderContext> context)
    : content_(std::make_shared<const BlockContent>(std::move(content))),
      id_(gui::ElementId(content_->kind == BlockContent::Kind::Group ? "block-group" : "block",
                         static_cast<uint64_t>(index))),
      context_(std::move(context)) {}

std::string BlockElement::debug_name() const { return "block#" + id_->to_string(); }

gui::AnyElement render_block_content(const BlockContent& content, const std::shared_ptr<const RenderContext>& context,
                                     gui::Window& window, gui::App& app) {
    if (content.kind == BlockContent::Kind::Single)
        return render_node(content.nodes.front(), content.block, *context, window, app);
    std::vector<gui::AnyElement> children;
    children.reserve(content.nodes.size());
    for (size_t i = 0; i < content.nodes.size(); ++i) {
        BlockContext block = content.block;
        block.is_last = content.last_group && i + 1 == content.nodes.size();
        children.emplace_back(BlockElement(BlockContent::single(content.nodes[i], block), i, context));
    }
    return gui::div().flex_col().w_full().children(std::move(children));
}

gui::LayoutId BlockElement::request_layout(gui::Window& window, gui::App& app) {
    rendered_ = {};
    scope_ = std::make_shared<const gui::Window::ElementScope>(window.element_scope());
    MeasureInputs inputs{content_,
                         context_->style,
                         scope_->text_style,
                         scope_->text_style.font_size_px(scope_->rem_size),
                         scope_->rem_size,
                         context_->style->block_spacing};
    auto& slot = window.element_state<std::shared_ptr<Measurement>>();
    slot = Measurement::for_block(std::move(slot), inputs);

    gui::LayoutStyle style;
    style.size.width = gui::length(gui::fraction(1.f));
    gui::Window* w = &window;
    gui::App* a = &app;
    // The callback runs while the frame's layout is computed: the content is laid out in the
    // element's own scope with a scratch engine, never in the engine being computed.
    auto measure = [measurement = slot, content = content_, context = context_, scope = scope_, w, a](gui::Size<std::optional<gui::Pixels>> known,
                                           gui::Size<gui::AvailableSpace> available) {
        gui::AvailableSpace width = known.width ? gui::AvailableSpace::definite(*known.width) : available.width;
        WidthKey key = WidthKey::of(width);
        std::optional<gui::Size<>> size = measurement->sizes.find(key);
        if (!size) {
            ZCHECK(!measurement->measuring, "a block measured again while it is being measured");
            measurement->measuring = true;
            w->in_element_scope(*scope, true, [&] {
                gui::AnyElement rendered = render_block_content(*content, context, *w, *a);
                gui::LayoutId root = rendered.request_layout(*w, *a);
                size = w->layout_engine().measure(root, {width, gui::AvailableSpace::max_content()}, w->rem_size());
            });
            measurement->measuring = false;
            ++g_measurements;
            measurement->sizes.insert(key, *size);
        }
        gui::Size<> out = *size;
        if (known.width) out.width = *known.width;
        if (known.height) out.height = *known.height;
        return out;
    };
    return window.layout_engine().request_measured_layout(style, std::move(measure));
}

void BlockElement::prepaint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) {
    std::optional<gui::ContentMask> mask = window.content_mask();
    // Out of view a block costs its cached size only.
    if (mask && !bounds.intersects(mask->bounds) && !holds_active_match(*context_, app)) return;
    window.in_element_scope(*scope_, false, [&] {
        rendered_ = render_block_content(*content_, context_, window, app);
        gui::LayoutId root = rendered_.request_layout(window, app);
        window.layout_engine().compute_layout(
            root, {gui::AvailableSpace::definite(bounds.size.width), gui::AvailableSpace::max_content()},
            window.rem_size());
        rendered_bounds_ = window.layout_engine().layout_bounds(root);
        rendered_bounds_.origin = bounds.origin;
        rendered_.prepaint(rendered_bounds_, window, app);
    });
}

void BlockElement::paint(gui::Bounds<>, gui::Window& window, gui::App& app) {
    if (!rendered_) return;
    window.in_element_scope(*scope_, false, [&] { rendered_.paint(rendered_bounds_, window, app); });
}

std::vector<gui::AnyElement> block_groups(const NodeList& nodes,
                                          const std::shared_ptr<const RenderContext>& context) {
    std::vector<gui::AnyElement> out;
    for (size_t start = 0, index = 0; start < nodes.size(); start += kBlockGroupSize, ++index) {
        size_t end = std::min(nodes.size(), start + kBlockGroupSize);
        std::vector<Node> group;
        group.reserve(end - start);
        for (size_t i = start; i < end; ++i) group.push_back(nodes[i]);
        out.emplace_back(BlockElement(BlockContent::group(std::move(group), end == nodes.size()), index, context));
    }
    return out;
}

}  // namespace zephrin::components::text
