/*
 * Turns the list of written bindings into a lookup table and answers which of them a keystroke or
 * an action selects in a given context stack. Adding bindings rebuilds the whole resolved table,
 * so KeyBinding pointers handed out by earlier queries dangle afterwards. Keystroke lookup goes
 * through the text index, then ranks candidates by context depth and by position in the written
 * list. The reverse lookup from an action reuses that ranking to confirm that the key really leads
 * there.
 */
#include "gui/input/keymap.h"

#include <algorithm>

namespace gui {
namespace {

struct Candidate {
    size_t index;
    int depth;
};

}  // namespace

void Keymap::add_bindings(std::vector<KeyBinding> bindings) {
    for (auto& b : bindings)
        written_.push_back(std::move(b));
    resolve();
}

void Keymap::resolve() {
    ModifierPolicyResult policy = apply_linux_modifier_policy(written_);
    // These three are rebuilt together: position_ runs parallel to resolved_, and by_keystroke_
    // holds indices into both.
    resolved_.clear();
    position_.clear();
    by_keystroke_.clear();
    resolved_.reserve(policy.bindings.size());
    for (const ResolvedBinding& r : policy.bindings) {
        KeyBinding b = written_[r.source];
        b.keystroke_ = r.keystroke;
        b.guard_ = r.guard;
        // The size before the push is the index this binding is about to get.
        by_keystroke_[keystroke_text(b.keystroke_)].push_back(resolved_.size());
        resolved_.push_back(std::move(b));
        position_.push_back(r.source);
    }
    moves_ = std::move(policy.moves);
}

KeymapMatch Keymap::match(const Keystroke& typed, std::span<const KeyContext> stack) const {
    std::vector<Candidate> candidates;
    for (const Keystroke& k : binding_keystrokes_for(typed)) {
        auto it = by_keystroke_.find(keystroke_text(k));
        if (it == by_keystroke_.end())
            continue;
        for (size_t index : it->second) {
            int depth = resolved_[index].depth(stack);
            if (depth >= 0)
                candidates.push_back(Candidate{index, depth});
        }
    }
    std::sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
        if (a.depth != b.depth)
            return a.depth > b.depth;
        // At equal depth the binding written later wins, so later additions override earlier ones.
        return position_[a.index] > position_[b.index];
    });
    KeymapMatch result;
    for (const Candidate& c : candidates) {
        const KeyBinding& b = resolved_[c.index];
        if (is_no_action(b.action())) {
            // A no-op binding hides everything ranked below it but keeps what ranks above. With
            // "tab" bound in Root and to the no-op in the deeper Chat, the no-op comes first: no
            // bindings, disabled is true.
            result.disabled = result.bindings.empty();
            break;
        }
        result.bindings.push_back(&b);
    }
    return result;
}

const KeyBinding* Keymap::highest_precedence_binding(const Action& action,
                                                     std::span<const KeyContext> stack) const {
    std::vector<Candidate> candidates;
    for (size_t i = 0; i < resolved_.size(); ++i) {
        const KeyBinding& b = resolved_[i];
        if (!(b.action() == action))
            continue;
        int depth = b.depth(stack);
        if (depth >= 0)
            candidates.push_back(Candidate{i, depth});
    }
    std::sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
        if (a.depth != b.depth)
            return a.depth > b.depth;
        return position_[a.index] > position_[b.index];
    });
    for (const Candidate& c : candidates) {
        const KeyBinding& b = resolved_[c.index];
        // A candidate may be shadowed on its own key by another action or a no-op, so it counts
        // only if matching that key puts this action first.
        KeymapMatch m = match(b.keystroke(), stack);
        if (!m.bindings.empty() && m.bindings.front()->action() == action)
            return &b;
    }
    return nullptr;
}

std::vector<const KeyBinding*> Keymap::bindings_for_action(const Action& action) const {
    std::vector<const KeyBinding*> out;
    for (size_t i = 0; i < resolved_.size(); ++i) {
        const KeyBinding& b = resolved_[i];
        if (b.guard().kind == ContextGuard::Kind::Inside)
            continue;
        if (!(b.action() == action))
            continue;
        bool disabled = false;
        for (size_t j = i + 1; j < resolved_.size() && !disabled; ++j) {
            const KeyBinding& later = resolved_[j];
            if (position_[j] == position_[i] || !is_no_action(later.action()))
                continue;
            if (!(later.keystroke() == b.keystroke()))
                continue;
            // Without a stack, only a no-op with no context or an equal one disables; a no-op in
            // Chat leaves a Root binding listed.
            disabled = later.context() == nullptr ||
                       (b.context() != nullptr && *later.context() == *b.context());
        }
        if (!disabled)
            out.push_back(&b);
    }
    return out;
}

}  // namespace gui
