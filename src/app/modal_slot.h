#pragma once

// ModalSlot: the one overlay the main window shows above everything (app/modal.h), and the rules
// for changing it: while the terms prompt shows and the terms are not accepted, every other
// request is refused; leaving the intro cards is reported, so the window can complete them.

#include <cstdint>
#include <variant>

#include "app/modal.h"

namespace zephrin::app {

class ModalSlot {
public:
    // What a request to show another modal did.
    enum class Change : uint8_t {
        // The terms prompt stays: the terms are not accepted.
        Refused,
        Shown,
        // Shown, and the intro cards it replaced are done with.
        LeftOnboarding,
    };
    // Whether the terms prompt may give way.
    enum class Terms : uint8_t { NotAccepted, Accepted };

    Change show(Modal next, Terms terms);
    // The quit began: nothing shows any more, whatever the terms.
    void clear() { modal_ = modal::None{}; }
    // The modal showing, changed in place (a close confirmation moving to its next document):
    // the same kind of modal stays, so no rule applies.
    template <typename T>
    T* get_if() {
        return std::get_if<T>(&modal_);
    }
    template <typename T>
    const T* get_if() const {
        return std::get_if<T>(&modal_);
    }
    template <typename T>
    bool is() const {
        return std::holds_alternative<T>(modal_);
    }
    bool empty() const { return is<modal::None>(); }
    const Modal& current() const { return modal_; }

private:
    Modal modal_;
};

}  // namespace zephrin::app
