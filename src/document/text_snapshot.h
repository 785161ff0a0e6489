#pragma once

// An immutable, cheaply shared copy of a document's text. Taking one from an editor copies no
// bytes (the rope's nodes are shared), and two snapshots of the same rope are equal without a
// byte comparison: most "did anything change?" questions are answered by identity.

#include <cstddef>

#include "components/input/rope.h"

namespace zephrin::document {

struct TextSnapshot {
    components::Rope rope;

    size_t len() const { return rope.len(); }
    // The same text object: equal without looking at a byte.
    bool same(const TextSnapshot& other) const { return rope.same_storage(other.rope); }
    // Identity first, then lengths, then bytes.
    friend bool operator==(const TextSnapshot& a, const TextSnapshot& b) {
        return a.rope == b.rope;
    }
};

}  // namespace zephrin::document
