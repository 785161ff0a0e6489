/*
 * Finds grapheme and word boundaries in a rope by letting ICU read it in place. RopeText wraps a
 * byte range in a UText whose callbacks convert one rope chunk at a time to UTF-16 and map unit
 * indexes back to byte offsets. The boundary functions hand that text to a break iterator kept per
 * thread, get back byte offsets relative to the range's start, and give the iterator other text
 * after the search. Since the iterators are shared state, one search has to finish before the next
 * on the same thread begins.
 */
#include "components/input/text_boundaries.h"

#include <unicode/brkiter.h>
#include <unicode/rbbi.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/panic.h"

namespace zephrin::components {

namespace {

// A UText over the bytes base..base+length of a rope. Native indexes are byte offsets relative
// to base; each chunk of the rope is converted to UTF-16 when ICU asks for it.
constexpr int32_t kChunkUnits = 1100;  // rope chunks hold at most 1024 bytes

// Lives in the UText's extra storage and is copied with memcpy when ICU clones the text, so its
// members have to stay trivially copyable. UTF-16 never needs more units than UTF-8 needs bytes,
// so arrays sized for a chunk's bytes also hold its units.
struct RopeTextState {
    const Rope* rope{nullptr};
    size_t base{0};
    size_t length{0};
    UChar units[kChunkUnits];
    // For every UTF-16 unit of the chunk (and one past the end), its native offset in the chunk.
    int32_t unit_native[kChunkUnits + 1];
    // For every byte of the chunk (and one past the end), the UTF-16 index it starts.
    int32_t native_unit[kChunkUnits + 1];
};

RopeTextState& state_of(const UText* ut) {
    return *static_cast<RopeTextState*>(ut->pExtra);
}

// Converts the rope chunk holding byte `containing`, clipped to the base..base+length window, and
// makes it the UText's current chunk. `containing` must be below length. The caller sets
// chunkOffset afterwards.
void load_chunk(UText* ut, size_t containing) {
    RopeTextState& s = state_of(ut);
    auto [chunk, chunk_start] = s.rope->chunk_at(s.base + containing);
    size_t a = std::max(chunk_start, s.base);
    size_t b = std::min(chunk_start + chunk.size(), s.base + s.length);
    std::string_view text = chunk.substr(a - chunk_start, b - a);
    int32_t u = 0;
    int32_t ascii_prefix = -1;
    for (size_t i = 0; i < text.size();) {
        auto c = static_cast<uint8_t>(text[i]);
        // The lead byte alone gives the sequence length, so the text must be valid UTF-8 with no
        // character cut by a chunk's end or the window's edge.
        size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (c >= 0x80 && ascii_prefix < 0)
            ascii_prefix = u;
        char32_t cp = c < 0x80 ? c : c & (n == 4 ? 0x07 : n == 3 ? 0x0F : 0x1F);
        for (size_t k = 1; k < n; ++k)
            cp = (cp << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
        // Each byte of a character maps to its first unit, so a native index inside a character
        // resolves to that character's start.
        for (size_t k = 0; k < n; ++k)
            s.native_unit[i + k] = u;
        if (cp >= 0x10000) {
            // 0xD7C0 is 0xD800 less (0x10000 >> 10), which folds the subtraction of 0x10000 into
            // the constant: U+10000 gives 0xD7C0 + 0x40 = 0xD800, then 0xDC00. Both units record
            // the same byte offset.
            s.units[u] = static_cast<UChar>(0xD7C0 + (cp >> 10));
            s.unit_native[u++] = static_cast<int32_t>(i);
            s.units[u] = static_cast<UChar>(0xDC00 | (cp & 0x3FF));
            s.unit_native[u++] = static_cast<int32_t>(i);
        } else {
            s.units[u] = static_cast<UChar>(cp);
            s.unit_native[u++] = static_cast<int32_t>(i);
        }
        i += n;
    }
    // The entries one past the end let a position at the chunk's limit be mapped both ways; a
    // backward access can start exactly there.
    s.unit_native[u] = static_cast<int32_t>(text.size());
    s.native_unit[text.size()] = u;
    ut->chunkContents = s.units;
    ut->chunkLength = u;
    ut->chunkNativeStart = static_cast<int64_t>(a - s.base);
    ut->chunkNativeLimit = static_cast<int64_t>(b - s.base);
    // Below this unit index ICU computes native offsets by plain addition instead of calling the
    // mapping functions, which is right only while each unit is one byte. For "café" it is 3.
    ut->nativeIndexingLimit = ascii_prefix < 0 ? u : ascii_prefix;
}

int64_t native_length(UText* ut) {
    return static_cast<int64_t>(state_of(ut).length);
}

// Makes the chunk beside `index` current and puts chunkOffset there; returns false when there is
// no text in the asked direction.
UBool access(UText* ut, int64_t index, UBool forward) {
    auto len = static_cast<int64_t>(state_of(ut).length);
    index = std::clamp<int64_t>(index, 0, len);
    auto set_offset = [&] {
        ut->chunkOffset = state_of(ut).native_unit[index - ut->chunkNativeStart];
    };
    // An index on the seam of two chunks belongs to the later one when reading forward and to the
    // earlier one when reading backward, so that a unit lies on the side about to be read. With
    // chunks 0..1024 and 1024..2048, index 1024 needs the second going forward and the first going
    // backward.
    bool in_chunk = forward ? index >= ut->chunkNativeStart && index < ut->chunkNativeLimit
                            : index > ut->chunkNativeStart && index <= ut->chunkNativeLimit;
    if (in_chunk) {
        set_offset();
        return true;
    }
    if (len == 0) {
        ut->chunkContents = state_of(ut).units;
        ut->chunkLength = ut->chunkOffset = 0;
        ut->chunkNativeStart = ut->chunkNativeLimit = 0;
        ut->nativeIndexingLimit = 0;
        return false;
    }
    // Nothing follows the end, yet the last chunk is loaded with the offset at its end so that the
    // iterator can step back from there.
    if (forward && index >= len) {
        load_chunk(ut, static_cast<size_t>(len - 1));
        ut->chunkOffset = ut->chunkLength;
        return false;
    }
    if (!forward && index <= 0) {
        load_chunk(ut, 0);
        ut->chunkOffset = 0;
        return false;
    }
    // The early returns leave a backward `index` of at least 1 here, so index - 1 names a real
    // byte.
    load_chunk(ut, static_cast<size_t>(forward ? index : index - 1));
    set_offset();
    return true;
}

int64_t map_offset_to_native(const UText* ut) {
    return ut->chunkNativeStart + state_of(ut).unit_native[ut->chunkOffset];
}

int32_t map_native_to_utf16(const UText* ut, int64_t native) {
    return state_of(ut).native_unit[native - ut->chunkNativeStart];
}

// Reads the bytes from the rope again and leaves the current chunk alone. The result is the full
// UTF-16 length even when `capacity` is too small; the overflow is then reported through `status`.
int32_t extract(UText* ut, int64_t start, int64_t limit, UChar* dest, int32_t capacity,
                UErrorCode* status) {
    if (U_FAILURE(*status))
        return 0;
    RopeTextState& s = state_of(ut);
    auto len = static_cast<int64_t>(s.length);
    start = std::clamp<int64_t>(start, 0, len);
    limit = std::clamp<int64_t>(limit, start, len);
    std::string bytes =
        s.rope->substr(s.base + static_cast<size_t>(start), s.base + static_cast<size_t>(limit));
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(bytes);
    int32_t n = u.extract(dest, capacity, *status);
    return n;
}

// Declared ahead because kFuncs names clone and clone stores the address of kFuncs.
UText* clone(UText* dest, const UText* src, UBool deep, UErrorCode* status);

const UTextFuncs kFuncs = {
    sizeof(UTextFuncs),
    0,
    0,
    0,
    clone,
    native_length,
    access,
    extract,
    nullptr,
    nullptr,
    map_offset_to_native,
    map_native_to_utf16,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// ICU's break iterators keep a shallow clone of the text they are given, so setText depends on
// this. The clone shares the rope but has its own converted chunk.
UText* clone(UText* dest, const UText* src, UBool deep, UErrorCode* status) {
    if (deep) {
        *status = U_UNSUPPORTED_ERROR;
        return dest;
    }
    dest = utext_setup(dest, sizeof(RopeTextState), status);
    if (U_FAILURE(*status))
        return dest;
    std::memcpy(dest->pExtra, src->pExtra, sizeof(RopeTextState));
    dest->pFuncs = &kFuncs;
    dest->context = src->context;
    dest->providerProperties = src->providerProperties;
    // Must point into the clone's own buffer: the source's buffer is overwritten when the source
    // loads another chunk and is gone once it is closed.
    dest->chunkContents = state_of(dest).units;
    dest->chunkLength = src->chunkLength;
    dest->chunkOffset = src->chunkOffset;
    dest->chunkNativeStart = src->chunkNativeStart;
    dest->chunkNativeLimit = src->chunkNativeLimit;
    dest->nativeIndexingLimit = src->nativeIndexingLimit;
    return dest;
}

// A UText over rope bytes start..end, closed on destruction.
class RopeText {
public:
    // Keeps a pointer to the rope, which must outlive this object. The chunk starts as the empty
    // range 0..0, so the first access fails the in-chunk test in either direction and loads one.
    RopeText(const Rope& rope, size_t start, size_t end) {
        UErrorCode status = U_ZERO_ERROR;
        utext_setup(&ut_, sizeof(RopeTextState), &status);
        ZCHECK(U_SUCCESS(status), "setting up a text iterator failed");
        auto& s = state_of(&ut_);
        s.rope = &rope;
        s.base = start;
        s.length = end - start;
        ut_.pFuncs = &kFuncs;
        ut_.chunkContents = s.units;
        ut_.chunkLength = ut_.chunkOffset = 0;
        ut_.chunkNativeStart = ut_.chunkNativeLimit = 0;
        ut_.nativeIndexingLimit = 0;
        ut_.providerProperties = 0;
    }
    ~RopeText() { utext_close(&ut_); }
    RopeText(const RopeText&) = delete;
    RopeText& operator=(const RopeText&) = delete;
    UText* get() { return &ut_; }

private:
    UText ut_ = UTEXT_INITIALIZER;
};

// Built once per thread and reused. An iterator carries the text and position of its current
// search, so threads cannot share one.
icu::BreakIterator& characters() {
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> b(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        ZCHECK(U_SUCCESS(status) && b, "no grapheme segmenter");
        return b;
    }();
    return *it;
}

// The default word rules with the dictionary switched off: the rule compiler only treats the set
// named "$dictionary" as text for the dictionary, so renaming it leaves every character to the
// plain rules. A refused rule text falls back to the stock iterator.
icu::BreakIterator& words() {
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> base(
            icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
        ZCHECK(U_SUCCESS(status) && base, "no word segmenter");
        // The static_cast below is valid only for this class.
        ZCHECK(base->getDynamicClassID() == icu::RuleBasedBreakIterator::getStaticClassID(),
               "word segmenter is not rule based");
        auto* rb = static_cast<icu::RuleBasedBreakIterator*>(base.get());
        icu::UnicodeString rules = rb->getRules();
        rules.findAndReplace("$dictionary", "$nodictionary");
        // Without the dictionary, this rule would join runs of kana and kanji into one word;
        // the default rules break between ideographs.
        rules.findAndReplace("$KanaKanji$KanaKanji{400};", "");
        UParseError parse{};
        status = U_ZERO_ERROR;
        auto plain = std::make_unique<icu::RuleBasedBreakIterator>(rules, parse, status);
        if (U_FAILURE(status))
            return base;
        return std::unique_ptr<icu::BreakIterator>(std::move(plain));
    }();
    return *it;
}

}  // namespace

size_t grapheme_boundary(const Rope& rope, size_t offset, bool forward) {
    size_t len = rope.len();
    offset = rope.clamp_to_char_boundary(offset);
    if (forward && offset >= len)
        return len;
    if (!forward && offset == 0)
        return 0;
    // The segmenter sees the whole rope and reads only the chunks it needs around the offset.
    // A cut-out window would be wrong inside long runs whose boundaries depend on everything
    // before them (pairs of regional indicators).
    RopeText text(rope, 0, len);
    UErrorCode status = U_ZERO_ERROR;
    icu::BreakIterator& it = characters();
    it.setText(text.get(), status);
    // Without the segmenter the caret still moves by whole characters, though it may stop inside a
    // cluster.
    if (U_FAILURE(status))
        return forward ? rope.next_char_boundary(offset) : rope.prev_char_boundary(offset);
    // The text starts at byte 0 of the rope, so the iterator's native indexes are rope offsets as
    // they stand.
    int32_t b = forward ? it.following(static_cast<int32_t>(offset))
                        : it.preceding(static_cast<int32_t>(offset));
    // The iterator outlives this call and its clone of the text still refers to the rope, so it is
    // given other text before returning.
    it.setText(icu::UnicodeString());
    if (b == icu::BreakIterator::DONE)
        return forward ? len : 0;
    return static_cast<size_t>(b);
}

// A step back from a boundary and a step forward again return to it; from inside a cluster they
// end at the cluster's end. In "e" + U+0301 + "x", offset 3 goes to 0 and back to 3, while offset
// 1 goes to 0 and then 3.
bool is_grapheme_boundary(const Rope& rope, size_t offset) {
    if (offset == 0 || offset >= rope.len())
        return true;
    if (!rope.is_char_boundary(offset))
        return false;
    return grapheme_boundary(rope, grapheme_boundary(rope, offset, false), true) == offset ||
           grapheme_boundary(rope, offset, false) == offset;
}

// p..n is the cluster that contains `offset` or ends at it. In "e" + U+0301 + "x", offset 1 gives
// 0..3, so down is 0 and up is 3; offset 3 gives the same cluster, and n == offset keeps it in
// place.
size_t snap_to_grapheme(const Rope& rope, size_t offset, bool up) {
    size_t len = rope.len();
    if (offset == 0 || offset >= len)
        return std::min(offset, len);
    size_t p = grapheme_boundary(rope, rope.clamp_to_char_boundary(offset, true), false);
    size_t n = grapheme_boundary(rope, rope.clamp_to_char_boundary(p), true);
    if (up)
        return n;
    return n == offset ? offset : p;
}

// U+200B (zero width space) lies just past the U+2000..U+200A range and does not count.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool is_alphanumeric(char32_t c) {
    auto cp = static_cast<UChar32>(c);
    return u_isUAlphabetic(cp) || u_getIntPropertyValue(cp, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

namespace {

// An empty range counts as white. `start` must be a character boundary.
bool all_white(const Rope& rope, size_t start, size_t end) {
    for (size_t i = start; i < end; i = rope.next_char_boundary(i)) {
        if (!is_white_space(rope.char_at(i)))
            return false;
    }
    return true;
}

}  // namespace

// Walks the segments forward and skips the white ones. For "abc def" from 3, the iterator sees "
// def": 0..1 is white, 1..4 is not, so the result is 3 + 4 = 7. Text before `start` has no
// influence on the segments.
size_t first_word_end(const Rope& rope, size_t start, size_t end) {
    if (start >= end)
        return end;
    RopeText text(rope, start, end);
    UErrorCode status = U_ZERO_ERROR;
    icu::BreakIterator& it = words();
    it.setText(text.get(), status);
    if (U_FAILURE(status))
        return end;
    size_t result = end;
    int32_t prev = it.first();
    for (int32_t b = it.next(); b != icu::BreakIterator::DONE; prev = b, b = it.next()) {
        if (!all_white(rope, start + static_cast<size_t>(prev), start + static_cast<size_t>(b))) {
            result = start + static_cast<size_t>(b);
            break;
        }
    }
    it.setText(icu::UnicodeString());
    return result;
}

// The mirror of first_word_end, walking back from `end`. For "abc def" with the range 0..4, the
// segment 3..4 is white and 0..3 is not, so the result is 0.
size_t last_word_start(const Rope& rope, size_t start, size_t end) {
    if (start >= end)
        return start;
    RopeText text(rope, start, end);
    UErrorCode status = U_ZERO_ERROR;
    icu::BreakIterator& it = words();
    it.setText(text.get(), status);
    if (U_FAILURE(status))
        return start;
    size_t result = start;
    int32_t next = it.last();
    for (int32_t b = it.previous(); b != icu::BreakIterator::DONE; next = b, b = it.previous()) {
        if (!all_white(rope, start + static_cast<size_t>(b), start + static_cast<size_t>(next))) {
            result = start + static_cast<size_t>(b);
            break;
        }
    }
    it.setText(icu::UnicodeString());
    return result;
}

}  // namespace zephrin::components
