#pragma once

// The text input's actions ("input::…"), registered at program load, and its default key
// bindings in the key context "Input" (plus one row for the search panel).

#include <string_view>

#include "gui/app/app.h"
#include "gui/input/action.h"

namespace input {

#define ZEPHRIN_INPUT_ACTION(Type)                                 \
    struct Type final : gui::ActionOf<Type> {                      \
        static constexpr std::string_view kName = "input::" #Type; \
    };

ZEPHRIN_INPUT_ACTION(MoveLeft)
ZEPHRIN_INPUT_ACTION(MoveRight)
ZEPHRIN_INPUT_ACTION(MoveToPreviousWord)
ZEPHRIN_INPUT_ACTION(MoveToNextWord)
ZEPHRIN_INPUT_ACTION(MoveHome)
ZEPHRIN_INPUT_ACTION(MoveEnd)
ZEPHRIN_INPUT_ACTION(MoveToStartOfLine)
ZEPHRIN_INPUT_ACTION(MoveToEndOfLine)
ZEPHRIN_INPUT_ACTION(MoveToStart)
ZEPHRIN_INPUT_ACTION(MoveToEnd)
ZEPHRIN_INPUT_ACTION(MoveUp)
ZEPHRIN_INPUT_ACTION(MoveDown)
ZEPHRIN_INPUT_ACTION(MovePageUp)
ZEPHRIN_INPUT_ACTION(MovePageDown)
ZEPHRIN_INPUT_ACTION(SelectAll)
ZEPHRIN_INPUT_ACTION(SelectToStart)
ZEPHRIN_INPUT_ACTION(SelectToEnd)
ZEPHRIN_INPUT_ACTION(SelectToStartOfLine)
ZEPHRIN_INPUT_ACTION(SelectToEndOfLine)
ZEPHRIN_INPUT_ACTION(SelectToPreviousWordStart)
ZEPHRIN_INPUT_ACTION(SelectToNextWordEnd)
ZEPHRIN_INPUT_ACTION(ShowCharacterPalette)
ZEPHRIN_INPUT_ACTION(Backspace)
ZEPHRIN_INPUT_ACTION(Delete)
ZEPHRIN_INPUT_ACTION(DeleteToPreviousWordStart)
ZEPHRIN_INPUT_ACTION(DeleteToNextWordEnd)
ZEPHRIN_INPUT_ACTION(DeleteToBeginningOfLine)
ZEPHRIN_INPUT_ACTION(DeleteToEndOfLine)
ZEPHRIN_INPUT_ACTION(Indent)
ZEPHRIN_INPUT_ACTION(Outdent)
ZEPHRIN_INPUT_ACTION(IndentInline)
ZEPHRIN_INPUT_ACTION(OutdentInline)
ZEPHRIN_INPUT_ACTION(Copy)
ZEPHRIN_INPUT_ACTION(Cut)
ZEPHRIN_INPUT_ACTION(Paste)
ZEPHRIN_INPUT_ACTION(Undo)
ZEPHRIN_INPUT_ACTION(Redo)
ZEPHRIN_INPUT_ACTION(Escape)
ZEPHRIN_INPUT_ACTION(Search)

#undef ZEPHRIN_INPUT_ACTION

// Enter carries whether the secondary modifier was held; it cannot be built from JSON.
struct Enter final : gui::ActionOf<Enter> {
    static constexpr std::string_view kName = "input::Enter";
    Enter() = default;
    explicit Enter(bool secondary) : secondary(secondary) {}
    bool secondary{false};
    bool operator==(const Enter& o) const { return secondary == o.secondary; }
};

// Registers the 40 actions once (also done at program load; later calls do nothing).
void register_input_actions();

// Installs the 53 rows of the "Input" context, then the one "SearchPanel" row.
void input_key_bindings(gui::App& app);

}  // namespace input
