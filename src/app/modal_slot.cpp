/*
 * Swaps the modal held in the slot and tells the caller what the swap meant.
 */
#include "app/modal_slot.h"

namespace zephrin::app {

ModalSlot::Change ModalSlot::show(Modal next, Terms terms) {
    if (is<modal::Terms>() && terms == Terms::NotAccepted)
        return Change::Refused;
    // Worked out before the move, which overwrites the old modal.
    const bool left_onboarding =
        is<modal::Onboarding>() && !std::holds_alternative<modal::Onboarding>(next);
    modal_ = std::move(next);
    return left_onboarding ? Change::LeftOnboarding : Change::Shown;
}

}  // namespace zephrin::app
