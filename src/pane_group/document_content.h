#pragma once

// What a document pane answers beyond every pane's calls. The pane code reaches it through
// `PaneContent::as_document`; a content that is no document gives none, and the pane then
// answers from its saved record.

#include <cstdint>
#include <optional>

namespace zephrin::pane_group {

// A place in a document's text: zero-based line and byte columns within it; with an end column
// the stretch between the two is selected.
struct TextPosition {
    uint64_t line{0};
    uint64_t column{0};
    std::optional<uint64_t> end_column;
    friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

// The rendered form a document offers beside its text.
enum class DocumentPreview : uint8_t { Svg, None, Markdown };

// What a pane's header offers for a document: its Save button and its text/preview switch.
struct DocumentFacts {
    bool has_path{false};
    // Its text (or an SVG's source) is loaded, so it can be switched to its preview.
    bool text_loaded{false};
    // A comparison of its saved and edited text is open in it.
    bool comparing{false};
    DocumentPreview preview{DocumentPreview::None};
    bool preview_shown{false};
    bool modified{false};
    bool saving{false};
    friend bool operator==(const DocumentFacts&, const DocumentFacts&) = default;
};

class DocumentContent {
public:
    virtual DocumentFacts document_facts() const = 0;
    // Its text differs from what was last saved.
    virtual bool modified() const = 0;
    virtual bool saving() const = 0;
    // Saves the document, or asks for a file name when it has none.
    virtual void save() = 0;
    // Shows or hides the document's rendered form.
    virtual void toggle_preview() = 0;
    // Moves the caret to `at` and scrolls it into view, once the text is there.
    virtual void reveal(const TextPosition& at) = 0;

protected:
    // Not deleted through this interface: the content owns its lifetime.
    virtual ~DocumentContent() = default;
};

}  // namespace zephrin::pane_group
