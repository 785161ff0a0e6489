/*
 * Adapter output passes through two independent stages: feed joins chunks into lines, keeping an
 * unfinished line between calls, and decode_rpc_line sorts one line into a request, notification,
 * reply or RpcIgnored. Decoding keeps no state between lines. It parses the text as received first
 * and turns to mend_json_text when that parse is refused, so a line that parses at once is never
 * rewritten. A string method is looked for before a reply, and the id then decides which kind of
 * message results.
 */
#include "agent/rpc/rpc_message.h"

#include <optional>

#include "agent/child_process.h"
#include "base/bounded_json.h"
#include "base/utf8.h"

namespace zephrin::agent {

using nlohmann::json;

namespace {

std::optional<unsigned> hex_unit(std::string_view text, std::size_t at) {
    if (at + 4 > text.size())
        return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        // Each digit shifts the earlier ones up by four bits: "00e9" runs through 0, 0, 14 and
        // ends at 14 * 16 + 9 = 233.
        value = value * 16 + digit;
    }
    return value;
}

bool high_surrogate(unsigned unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool low_surrogate(unsigned unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// An adapter that cuts text between the halves of a pair, or copies bytes that are not UTF-8
// into a string, writes a line no JSON parser takes, and the valid text around the flaw would be
// lost with it. The mended line has U+FFFD in place of each lone surrogate escape and of each bad
// byte sequence; none when there was nothing to mend.
std::optional<std::string> mend_json_text(std::string_view line) {
    std::string decoded;
    bool changed = !utf8::is_valid(line);
    if (changed) {
        decoded = utf8_lossy(line);
        // From here the view points into decoded, which therefore has to outlive the scan below.
        line = decoded;
    }
    std::string out;
    out.reserve(line.size());
    bool in_string = false;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        // An escaped quote never reaches this branch, since its backslash takes it along below; a
        // quote seen here really opens or closes a string.
        if (c == '"' || !in_string || c != '\\') {
            in_string = in_string != (c == '"');
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < line.size() && line[i + 1] == 'u') {
            const auto unit = hex_unit(line, i + 2);
            if (unit && high_surrogate(*unit)) {
                const bool paired = i + 7 < line.size() && line[i + 6] == '\\' &&
                                    line[i + 7] == 'u' && hex_unit(line, i + 8) &&
                                    low_surrogate(*hex_unit(line, i + 8));
                if (paired) {
                    out.append(line.substr(i, 12));
                    i += 12;
                    continue;
                }
            }
            if (unit && (high_surrogate(*unit) || low_surrogate(*unit))) {
                out += "\\ufffd";
                changed = true;
                i += 6;
                continue;
            }
        }
        // Any other escape is two characters; the second is never the end of the string.
        out.append(line.substr(i, 2));
        i += 2;
    }
    if (!changed)
        return std::nullopt;
    return out;
}

}  // namespace

void RpcLineReader::feed(std::string_view chunk,
                         const std::function<void(const std::string& line)>& on_line,
                         const std::function<void()>& on_skipped) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        if (chunk[i] != '\n')
            continue;
        if (!skipping_) {
            line_.append(chunk.data() + start, i - start);
            on_line(line_);
        } else {
            on_skipped();
        }
        // The callback's reference is to this buffer, so a line needed after on_line returns must
        // be copied there.
        line_.clear();
        skipping_ = false;
        start = i + 1;
    }
    if (!skipping_ && chunk.size() > start) {
        line_.append(chunk.data() + start, chunk.size() - start);
        if (line_.size() > max_line_bytes_) {
            // With a limit of 4, "12" then "345" leaves 5 bytes held: they are dropped, and the
            // rest is discarded until the next '\n' reports the skip.
            skipping_ = true;
            line_.clear();
            line_.shrink_to_fit();
        }
    }
}

RpcIncoming decode_rpc_line(const std::string& line) {
    if (line.find_first_not_of(" \t\r") == std::string::npos)
        return RpcIgnored{"a blank line"};
    // A line nested too deeply to copy safely is malformed like any other the parser refuses.
    json msg = parse_json_bounded(line, nullptr, JsonFailure::Discards);
    if (msg.is_discarded()) {
        if (auto mended = mend_json_text(line))
            msg = parse_json_bounded(*mended, nullptr, JsonFailure::Discards);
    }
    if (msg.is_discarded() || !msg.is_object())
        return RpcIgnored{"a malformed line"};
    auto method = msg.find("method");
    auto id = msg.find("id");
    if (method != msg.end() && method->is_string()) {
        auto p = msg.find("params");
        json params = p != msg.end() ? *p : json(nullptr);
        // With a method present, an id that is null or fractional does not make a request; the
        // message falls through to a notification.
        if (id != msg.end() && (id->is_string() || id->is_number_integer())) {
            return RpcRequestIn{method->get<std::string>(), std::move(params), *id};
        }
        return RpcNotificationIn{method->get<std::string>(), std::move(params)};
    }
    // A reply's id must fit the integer field of RpcReplyIn, so a string id is ignored here
    // although a request may carry one.
    if (id == msg.end() || !id->is_number_integer()) {
        return RpcIgnored{"a message without a method or a known id"};
    }
    RpcReplyIn out;
    out.id = id->get<std::int64_t>();
    auto err = msg.find("error");
    // An error object wins over a result; an error of null or another type is passed over. Missing
    // or mistyped code and message keep their defaults, 0 and empty.
    if (err != msg.end() && err->is_object()) {
        RpcError e;
        auto code = err->find("code");
        if (code != err->end() && code->is_number_integer())
            e.code = code->get<std::int64_t>();
        auto m = err->find("message");
        if (m != err->end() && m->is_string())
            e.message = m->get<std::string>();
        auto d = err->find("data");
        if (d != err->end())
            e.data = *d;
        out.reply = std::move(e);
    } else {
        auto r = msg.find("result");
        // A reply with neither member still counts as an answer, with null as its result.
        out.reply = r != msg.end() ? *r : json(nullptr);
    }
    return out;
}

}  // namespace zephrin::agent
