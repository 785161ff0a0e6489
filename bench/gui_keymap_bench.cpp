// Cost of dispatching one keystroke: a 40-deep focus path with a key context on every element,
// against a keymap of 500 bindings (20 of them on the typed keystroke, at various depths), with
// capture and bubble listeners along the path.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "gui/input/key_dispatch.h"

namespace {

// Times how a keystroke is resolved through nested key contexts, first with the listeners it
// reaches and then as a bare keymap match. Both benchmarks fill the same keymap, whose context
// expressions use the names the path is built from, so the two sides must keep the same naming.
// Hit is the action carried by the bindings and listened for on the path; its index tells one
// binding's action from another's.
struct Hit final : gui::ActionOf<Hit> {
    static constexpr std::string_view kName = "bench::Hit";
    explicit Hit(int i = 0) : index(i) {}
    int index;
    bool operator==(const Hit& o) const { return index == o.index; }
};

constexpr int kDepth = 40;
constexpr int kBindings = 500;

std::string context_name(int i) {
    return "Ctx" + std::to_string(i);
}

// The first 480 bindings cycle through 6 modifiers, 26 letters and 4 kinds of context: one name, a
// nested pair, a negation joined with a name, and none. For i = 62 the key is "alt-k" (62 % 6 = 2,
// 62 / 6 = 10) and the context "!Ctx26 && Ctx2".
void fill_keymap(gui::Keymap& keymap) {
    const char* modifiers[] = {"", "cmd-", "alt-", "shift-", "cmd-shift-", "cmd-alt-"};
    std::vector<gui::KeyBinding> bindings;
    for (int i = 0; i < kBindings - 20; ++i) {
        std::string key = modifiers[i % 6] + std::string(1, static_cast<char>('a' + (i / 6) % 26));
        std::string context;
        switch (i % 4) {
            case 0:
                context = context_name(i % kDepth);
                break;
            case 1:
                context = context_name(i % kDepth) + " > " + context_name((i * 7) % kDepth);
                break;
            case 2:
                context = "!" + context_name((i * 3) % kDepth) + " && " + context_name(i % 10);
                break;
            default:
                break;
        }
        bindings.emplace_back(key, Hit(i), context);
    }
    // The typed keystroke, bound at twenty depths; the deepest binding sits half-way down.
    for (int i = 0; i < 20; ++i) {
        // Indices from 1000 up cannot equal those of the bindings above, which end at 479.
        bindings.emplace_back("cmd-k", Hit(1000 + i), context_name(i));
    }
    keymap.add_bindings(std::move(bindings));
}

// Rebuilds the tree as one chain in which node i lies inside node i - 1. The bubble listeners keep
// a reference to hits, so it must outlive every dispatch on this tree.
void build_tree(gui::DispatchTree& tree, gui::FocusRegistry& registry,
                std::optional<gui::FocusHandle>& focus, int& hits) {
    tree.clear();
    for (int i = 0; i < kDepth; ++i) {
        tree.push_node();
        gui::KeyContext context(context_name(i));
        if (i % 5 == 0)
            context.add("busy");
        tree.set_key_context(context);
        tree.on_action<Hit>(
            gui::DispatchPhase::Capture,
            [](const Hit&, gui::DispatchPhase, gui::ActionPropagation& p) { p.propagate(); });
        tree.on_action<Hit>(gui::DispatchPhase::Bubble,
                            [&hits](const Hit&, gui::DispatchPhase, gui::ActionPropagation& p) {
                                ++hits;
                                p.propagate();
                            });
    }
    // The focus is set before any node is popped, while the innermost one is still open; that
    // makes the focus path run through all 40 nodes.
    focus.emplace(registry.create());
    tree.set_focusable(*focus);
    for (int i = 0; i < kDepth; ++i)
        tree.pop_node();
}

void BM_DispatchKeystroke(benchmark::State& state) {
    gui::Keymap keymap;
    fill_keymap(keymap);
    gui::FocusRegistry registry;
    std::optional<gui::FocusHandle> focus;
    gui::DispatchTree tree;
    int hits = 0;
    build_tree(tree, registry, focus, hits);
    auto focused = tree.node_for_focus(focus->id());
    gui::KeyDownEvent event{gui::parse_keystroke("ctrl-k"), false};
    for (auto _ : state) {
        auto result = gui::dispatch_key_down(tree, focused, event, keymap, nullptr);
        benchmark::DoNotOptimize(result);
    }
    // Only the bubble listeners add to hits, so this figure leaves out the capture calls.
    state.counters["listener_calls_per_key"] =
        static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DispatchKeystroke);

// Matching alone, without listeners: the keymap's share of the cost.
void BM_MatchKeystroke(benchmark::State& state) {
    gui::Keymap keymap;
    fill_keymap(keymap);
    // Outermost context first, in the order build_tree nests them, but without the extra "busy"
    // entry it gives every fifth node.
    std::vector<gui::KeyContext> stack;
    for (int i = 0; i < kDepth; ++i)
        stack.emplace_back(context_name(i));
    gui::Keystroke typed = gui::parse_keystroke("ctrl-k");
    for (auto _ : state) {
        auto match = keymap.match(typed, stack);
        benchmark::DoNotOptimize(match);
    }
}
BENCHMARK(BM_MatchKeystroke);

}  // namespace
