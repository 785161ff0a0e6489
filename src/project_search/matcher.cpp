/*
 * Compiles a typed query into a literal matcher and finds its occurrences as byte ranges.
 * compile() picks the case rule, lets PCRE2 judge the query and keeps the compiled code; find()
 * then takes a plain byte search for a case-sensitive query and PCRE2 for the rest. The compiled
 * code is only read after compile(), while the scratch memory a PCRE2 match writes to belongs to
 * the calling thread, so threads can share one Matcher.
 */
#include "project_search/matcher.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstring>
#include <optional>

namespace zephrin::project_search {

// Owns the PCRE2 code and frees it once. A copy would free it twice, so it is built in place by
// make_shared and held through the pointer. jit records whether the JIT step worked, which decides
// the call find() may use.
struct Matcher::Code {
    pcre2_code* code = nullptr;
    bool jit = false;
    ~Code() { pcre2_code_free(code); }
};

namespace {

// An upper-case letter anywhere makes the search case-sensitive.
bool has_upper(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z')
                return true;
            ++i;
            continue;
        }
        // Upper case beyond ASCII is ICU's to say (has_unicode_upper); skip the sequence.
        ++i;
        // Continuation bytes are skipped so the scan lands on the next character: in "éA" the
        // bytes C3 and A9 are passed over and the "A" is still seen.
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
    }
    return false;
}

// Scratch for one match: a single offset pair is enough, because a literal has no capture groups.
struct MatchData {
    pcre2_match_data* data = nullptr;
    pcre2_match_context* context = nullptr;
    MatchData() {
        data = pcre2_match_data_create(1, nullptr);
        context = pcre2_match_context_create(nullptr);
    }
    ~MatchData() {
        pcre2_match_data_free(data);
        pcre2_match_context_free(context);
    }
};

MatchData& thread_match_data() {
    thread_local MatchData data;
    return data;
}

bool has_unicode_upper(std::string_view text) {
    int32_t i = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT gives a negative value for ill-formed bytes, so the comparison drops those along
        // with ASCII, which has_upper has covered.
        if (c > 0x7f && u_isUUppercase(c))
            return true;
    }
    return false;
}

}  // namespace

Matcher::Matcher(Matcher&&) noexcept = default;
Matcher& Matcher::operator=(Matcher&&) noexcept = default;
Matcher::~Matcher() = default;

std::variant<Matcher, std::string> Matcher::compile(std::string_view query) {
    if (const auto lf = query.find('\n'); lf != std::string_view::npos)
        return std::string("the literal '\\n' is not allowed in a regex");
    Matcher m;
    m.literal_ = std::string(query);
    m.case_sensitive_ = has_upper(query) || has_unicode_upper(query);
    uint32_t options = PCRE2_LITERAL | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    if (!m.case_sensitive_)
        options |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE offset = 0;
    // The length is passed, so a NUL in the query is ordinary text. PCRE2_UTF makes a query that
    // is not UTF-8 fail here, even one that find() would search bytewise.
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(query.data()), query.size(),
                                     options, &error, &offset, nullptr);
    if (code == nullptr) {
        PCRE2_UCHAR buffer[256];
        pcre2_get_error_message(error, buffer, sizeof buffer);
        return std::string(reinterpret_cast<const char*>(buffer));
    }
    auto owned = std::make_shared<Code>();
    owned->code = code;
    owned->jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
    m.code_ = std::move(owned);
    return m;
}

std::optional<std::pair<std::size_t, std::size_t>> Matcher::find(std::string_view text,
                                                                 std::size_t from) const {
    if (from > text.size())
        return std::nullopt;
    // The range is empty, so a caller that resumes at its end does not advance.
    if (literal_.empty())
        return std::make_pair(from, from);
    if (case_sensitive_) {
        // A case-sensitive literal is a plain byte search.
        const void* at =
            ::memmem(text.data() + from, text.size() - from, literal_.data(), literal_.size());
        if (at == nullptr)
            return std::nullopt;
        // Offsets count from the start of text, not from `from`: "aB" in "ab aB" gives 3 to 5
        // wherever the search began.
        const auto start = static_cast<std::size_t>(static_cast<const char*>(at) - text.data());
        return std::make_pair(start, start + literal_.size());
    }
    MatchData& md = thread_match_data();
    const int rc = code_->jit
                       ? pcre2_jit_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text.data()),
                                         text.size(), from, 0, md.data, md.context)
                       : pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text.data()),
                                     text.size(), from, 0, md.data, md.context);
    // Negative covers both no match and a matching error.
    if (rc < 0)
        return std::nullopt;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(md.data);
    return std::make_pair(static_cast<std::size_t>(ovector[0]),
                          static_cast<std::size_t>(ovector[1]));
}

}  // namespace zephrin::project_search
