/*
 * Turns lines of text into shared, cached layouts. shape_line resolves each run's font to an id,
 * builds a byte key from everything that affects the shape, and only on a cache miss shapes the
 * text, through shape_in_pieces or, when control characters are to be shown,
 * shape_showing_controls. One mutex guards the font ids, the line cache and the two scratch
 * buffers, and stays held while a line is shaped. shape_in_pieces takes no lock of its own.
 */
#include "gui/text/text_system.h"

#include <algorithm>
#include <functional>

#include "gui/platform/platform_text_system.h"
#include "gui/text/shown_controls.h"

namespace gui {

namespace {

// Copies the object's raw bytes, so T must be trivially copyable and free of padding; otherwise
// equal values could give different keys.
template <typename T>
void append_bytes(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// UTF-8 continuation bytes have the form 10xxxxxx, which the mask picks out. The end of the text
// counts as a boundary.
bool starts_character(std::string_view text, size_t i) {
    return i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
}

// Where the piece of a long line that starts at `start` ends: after the last space in the second
// half of its room, else between two ASCII characters there (so no combining mark or joined
// sequence is split from what it joins), else at the last character boundary.
size_t piece_end(std::string_view text, size_t start) {
    // When the rest fits, it is the last piece. Past this check `limit` is inside the text, so
    // reading text[i] below stays in range. From start 0 the searches accept cuts from 4096 down
    // to 2049.
    size_t limit = start + kShapePieceBytes;
    if (limit >= text.size())
        return text.size();
    size_t half = start + kShapePieceBytes / 2;
    for (size_t i = limit; i > half; --i)
        if (text[i - 1] == ' ')
            return i;
    for (size_t i = limit; i > half; --i)
        if (static_cast<unsigned char>(text[i - 1]) < 0x80 &&
            static_cast<unsigned char>(text[i]) < 0x80)
            return i;
    // Stopping at start + 1 keeps every piece non-empty, so the caller's loop advances even over a
    // run of continuation bytes. Example: in a repeated 7-byte "éaéé", byte 4096 is the second
    // byte of an "é", so the first piece ends at 4095.
    size_t i = limit;
    while (i > start + 1 && !starts_character(text, i))
        --i;
    return i;
}

}  // namespace

LineLayout shape_in_pieces(PlatformTextSystem& platform, std::string_view text, float font_size,
                           std::span<const FontRun> runs, std::optional<float> forced_advance) {
    // Past this point `runs` has at least one entry, which runs.back() relies on.
    if (text.size() <= kShapePieceBytes || runs.empty())
        return platform.layout_line(text, font_size, runs, forced_advance);
    LineLayout out;
    out.font_size = font_size;
    out.len = text.size();
    LineLayoutBuilder line;
    std::vector<FontRun> piece_runs;
    std::vector<LineLayout> pieces;
    bool all_clustered = true;
    for (size_t start = 0; start < text.size();) {
        size_t end = piece_end(text, start);
        // The runs that cover [start, end), cut to it; the last run covers any shortfall.
        piece_runs.clear();
        // `pos` is where run k starts in the whole line. Example: with runs of 6000 and 4000 bytes
        // and cuts at 4096 and 8192, the second piece gets 1904 bytes of the first font and 2192
        // of the second.
        size_t pos = 0;
        for (size_t k = 0; k < runs.size(); ++k) {
            size_t run_end = k + 1 == runs.size() ? text.size() : pos + runs[k].len;
            size_t a = std::max(pos, start), b = std::min(run_end, end);
            if (a < b)
                piece_runs.push_back({b - a, runs[k].font});
            pos = run_end;
        }
        if (piece_runs.empty())
            piece_runs.push_back({end - start, runs.back().font});
        pieces.push_back(platform.layout_line(text.substr(start, end - start), font_size,
                                              piece_runs, forced_advance));
        all_clustered = all_clustered && !pieces.back().clusters().empty();
        start = end;
    }
    // Joining needs a second pass, because clusters are kept only if every piece has them, which
    // is known once the last piece is shaped. `x` and `offset` are the width and bytes of the
    // pieces already joined.
    float x = 0;
    size_t offset = 0;
    for (const LineLayout& piece : pieces) {
        out.ascent = std::max(out.ascent, piece.ascent);
        out.descent = std::max(out.descent, piece.descent);
        for (const ShapedRun& run : piece.runs()) {
            std::span<ShapedGlyph> glyphs = line.add_glyphs(run.font, run.glyphs.size());
            for (size_t g = 0; g < run.glyphs.size(); ++g) {
                // Positions in a piece count from its own start: byte 10 of a piece that starts at
                // 4096 becomes index 4106.
                glyphs[g] = run.glyphs[g];
                glyphs[g].x += x;
                glyphs[g].index += uint32_t(offset);
            }
        }
        // A shaper that gives no clusters leaves them to be derived from the glyphs, which the
        // offsets above keep right; one that gives some has them all kept.
        if (all_clustered) {
            std::span<ShapedCluster> clusters = line.add_clusters(piece.clusters().size());
            for (size_t c = 0; c < clusters.size(); ++c) {
                clusters[c] = piece.clusters()[c];
                clusters[c].x += x;
                clusters[c].start += uint32_t(offset);
                clusters[c].end += uint32_t(offset);
            }
        }
        x += piece.width;
        offset += piece.len;
    }
    out.width = x;
    line.finish(out);
    return out;
}

TextSystem::TextSystem(std::shared_ptr<PlatformTextSystem> platform)
    : platform_(std::move(platform)) {}
TextSystem::~TextSystem() = default;

// Both caches are cleared even if the platform reports an error. They go together because line
// keys contain font ids.
zephrin::Result<void> TextSystem::add_fonts(const std::vector<std::span<const uint8_t>>& fonts) {
    std::lock_guard lock(mutex_);
    auto result = platform_->add_fonts(fonts);
    // Families may now resolve differently.
    font_ids_.clear();
    lines_.clear();
    return result;
}

std::vector<std::string> TextSystem::all_font_families() const {
    std::lock_guard lock(mutex_);
    return platform_->all_font_families();
}

FontId TextSystem::font_id(const Font& font) {
    std::lock_guard lock(mutex_);
    return font_id_locked(font);
}

// The caller must hold `mutex_`. It is not recursive, so shape_line, which already holds it,
// cannot go through font_id. The platform is asked only for fonts not yet in the list.
FontId TextSystem::font_id_locked(const Font& font) {
    for (const auto& [f, id] : font_ids_)
        if (f == font)
            return id;
    FontId id = platform_->font_id(font);
    font_ids_.emplace_back(font, id);
    return id;
}

FontMetrics TextSystem::metrics(const Font& font, float font_size) {
    FontId id = font_id(font);
    // Locked only now because font_id takes and releases the same mutex.
    std::lock_guard lock(mutex_);
    return platform_->font_metrics(id, font_size);
}

std::shared_ptr<const LineLayout> TextSystem::shape_line(std::string_view text, float font_size,
                                                         std::span<const TextRun> runs,
                                                         std::optional<float> forced_advance) {
    std::lock_guard lock(mutex_);
    font_runs_.clear();
    for (const auto& run : runs)
        font_runs_.push_back({run.len, font_id_locked(run.font)});
    key_.clear();
    append_bytes(key_, font_size);
    // -1 marks "no forced advance", which keeps it distinct from a forced advance of 0.
    append_bytes(key_, forced_advance.value_or(-1.f));
    // The run count fixes where the run bytes end and the text begins, so bytes of one cannot be
    // read as the other.
    append_bytes(key_, runs.size());
    for (size_t k = 0; k < runs.size(); ++k) {
        append_bytes(key_, font_runs_[k].len);
        append_bytes(key_, font_runs_[k].font);
        // Showing controls changes the glyphs, so it belongs in the key. Colour does not, so
        // recoloured text finds the same entry.
        append_bytes(key_, runs[k].show_controls);
    }
    key_.append(text);

    size_t hash = std::hash<std::string_view>{}(key_);
    if (auto layout = lines_.find(key_, hash))
        return layout;
    const std::vector<ShownControl> controls = shown_controls(text, runs);
    auto layout = std::make_shared<const LineLayout>(
        controls.empty() ? shape_in_pieces(*platform_, text, font_size, font_runs_, forced_advance)
                         : shape_showing_controls(*platform_, text, font_size, font_runs_,
                                                  forced_advance, controls));
    // `key_` must still hold this line's key here, one reason the lock is kept during shaping. The
    // caller shares ownership of the layout, so it stays valid after the cache drops it.
    lines_.insert(key_, hash, layout);
    return layout;
}

void TextSystem::finish_frame() {
    std::lock_guard lock(mutex_);
    lines_.finish_frame();
}

LineWrapper TextSystem::line_wrapper(const Font& font, float font_size) {
    return LineWrapper(platform_, font_id(font), font_size);
}

size_t TextSystem::cached_line_count() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
}

}  // namespace gui
