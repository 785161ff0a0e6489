#include "app/modal_slot.h"

#include <gtest/gtest.h>

namespace zephrin::app {
namespace {

using Change = ModalSlot::Change;
using Terms = ModalSlot::Terms;

ModalSlot showing(Modal modal) {
    ModalSlot slot;
    slot.show(std::move(modal), Terms::Accepted);
    return slot;
}

// The terms prompt gives way only once the terms are accepted; other modals give way to any.
TEST(ModalSlot, TheTermsPromptStaysUntilTheTermsAreAccepted) {
    struct Case {
        const char* why;
        Modal from;
        Terms terms;
        Change expected;
        bool terms_after;
    } cases[] = {
        {"the prompt before acceptance", modal::Terms{}, Terms::NotAccepted, Change::Refused, true},
        {"the prompt once accepted", modal::Terms{}, Terms::Accepted, Change::Shown, false},
        {"nothing shown, terms pending", modal::None{}, Terms::NotAccepted, Change::Shown, false},
        {"the palette, terms pending", modal::Palette{}, Terms::NotAccepted, Change::Shown, false},
    };
    for (auto& c : cases) {
        ModalSlot slot = showing(c.from);
        EXPECT_EQ(slot.show(modal::History{}, c.terms), c.expected) << c.why;
        EXPECT_EQ(slot.is<modal::Terms>(), c.terms_after) << c.why;
    }
}

// Leaving the intro cards for anything else is reported once; turning their page is not.
TEST(ModalSlot, LeavingTheIntroCardsIsReported) {
    struct Case {
        const char* why;
        Modal from;
        Modal next;
        Change expected;
    } cases[] = {
        {"cards dismissed", modal::Onboarding{2}, modal::None{}, Change::LeftOnboarding},
        {"cards for the palette", modal::Onboarding{0}, modal::Palette{}, Change::LeftOnboarding},
        {"next page", modal::Onboarding{1}, modal::Onboarding{2}, Change::Shown},
        {"cards shown", modal::None{}, modal::Onboarding{0}, Change::Shown},
    };
    for (auto& c : cases) {
        ModalSlot slot = showing(c.from);
        EXPECT_EQ(slot.show(c.next, Terms::Accepted), c.expected) << c.why;
        EXPECT_EQ(slot.current(), c.next) << c.why;
    }
}

// The quit empties the slot even under the terms prompt.
TEST(ModalSlot, ClearingEmptiesTheSlotWhateverShows) {
    ModalSlot slot = showing(modal::Terms{});
    slot.clear();
    EXPECT_TRUE(slot.empty());
}

}  // namespace
}  // namespace zephrin::app
