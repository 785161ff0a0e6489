/*
 * Turns the JSON session logs of three harnesses into token usage contributions, reading a file in
 * steps and carrying on from a saved state. read_records cuts the source into lines, parse_record
 * runs each through a SAX handler that keeps a few fields, and usage_from_record passes the result
 * to the rule of the harness, whose contribution goes to the store callback. State runs through
 * all of it: the offset after the last consumed line, the current model, session and turn, the
 * previous running totals, and a flag for data that could not be counted. Lines must be handled in
 * file order, since earlier records set the model and totals that later ones rely on. write_state
 * and read_state turn that state into JSON and back.
 */
#include "agent/usage_history/records.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <istream>
#include <streambuf>

#include "agent/records/strict_json.h"
#include "base/bounded_json.h"

namespace zephrin::agent::usage_history {

namespace {

using Json = nlohmann::json;

// The record types let through to the harness rules. A rule for another type needs that type added
// here, or the parse ends before usage_from_record sees the record. A line with no type at all is
// not stopped by this list.
constexpr std::array<std::string_view, 9> kRecordTypes = {
    "usage",        "message",      "event_msg",    "assistant",     "compaction",
    "session_meta", "turn_context", "model_change", "branch_summary"};

// Keys kept of the objects whose other keys may be large (a message's content).
bool kept_key(std::string_view object, std::string_view key) {
    // Must cover the keys that read_payload looks up, and the message branch those of
    // read_message: a key left out is dropped during the parse and then looks absent, without an
    // error.
    if (object == "payload")
        return key == "type" || key == "model" || key == "id" || key == "turn_id" || key == "info";
    if (object == "message")
        return key == "role" || key == "model" || key == "provider" || key == "id" ||
               key == "responseId" || key == "usage";
    return true;
}

// Reads one line into a `SessionRecord` without building what usage never reads: a record type
// outside the list stops the parse at once, and the content of messages is skipped.
class RecordSax : public nlohmann::json_sax<Json> {
public:
    SessionRecord record;
    // Starts as Malformed so that a refusal by a callback or by the parser reports that; the type
    // check in top_value is the one place that changes it.
    LineFault fault{LineFault::Malformed};
    // Filled during the parse, but their fields are checked afterwards, by read_payload and
    // read_message.
    std::optional<Json> payload, message;

    bool null() override { return value(Json(nullptr)); }
    bool boolean(bool v) override { return value(Json(v)); }
    bool number_integer(number_integer_t v) override { return value(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return value(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return value(Json(v)); }
    bool string(string_t& v) override { return value(Json(std::move(v))); }
    // JSON text has no binary values, so there is nothing to accept here.
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override {
        // Containers inside a skipped one are only counted, so that the matching end events bring
        // skip_ back to 0 at the right bracket.
        if (skip_ > 0) {
            ++skip_;
            return true;
        }
        // The first object is the line itself. It gets no frame, which is why an empty frames_
        // means the top level in key, value and open.
        if (depth_ == 0) {
            depth_ = 1;
            return true;
        }
        return open(Json::object());
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override {
        if (skip_ > 0) {
            ++skip_;
            return true;
        }
        if (depth_ == 0)
            return false;  // a line is an object
        return open(Json::array());
    }
    bool end_array() override { return close(); }

    bool key(string_t& k) override {
        if (skip_ > 0)
            return true;
        if (frames_.empty()) {
            key_ = k;
            return true;
        }
        Frame& f = frames_.back();
        // Payloads and messages refuse a repeated key; they are read field by field.
        if (f.strict && f.value->is_object() && f.value->contains(k))
            return false;
        f.key = k;
        // Decided at the key and used up by the value that follows: value drops a scalar, open
        // starts skipping a container.
        f.skip_next = f.filter && !kept_key(f.filter_of, k);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    // One open container under construction. The pointer leads into the record, the payload or the
    // message, and stays valid because a parent gains no element while its child is open.
    struct Frame {
        Json* value;
        std::string key;
        bool filter{false};
        std::string filter_of;
        bool strict{false};
        bool skip_next{false};
    };

    // A value at the top level, or inside a captured one.
    bool value(Json v) {
        if (skip_ > 0)
            return true;
        if (depth_ == 0)
            return false;
        if (!frames_.empty()) {
            Frame& f = frames_.back();
            if (f.skip_next) {
                f.skip_next = false;
                return true;
            }
            if (f.value->is_array())
                f.value->push_back(std::move(v));
            else
                (*f.value)[f.key] = std::move(v);
            return true;
        }
        return top_value(std::move(v));
    }

    bool top_value(Json v) {
        const std::string& k = key_;
        // Null clears the slot and a value of another type fails the line. Repeated keys are not
        // refused at the top level, so the last value wins.
        auto text = [&](std::optional<std::string>& slot) {
            if (v.is_null()) {
                slot.reset();
                return true;
            }
            if (!v.is_string())
                return false;
            slot = v.get<std::string>();
            return true;
        };
        if (k == "type") {
            if (!v.is_string())
                return false;
            auto t = v.get<std::string>();
            // Returning false aborts the parser, so whatever follows the type on this line is not
            // even checked for being valid JSON.
            if (std::find(kRecordTypes.begin(), kRecordTypes.end(), t) == kRecordTypes.end()) {
                fault = LineFault::NotUsage;
                return false;
            }
            record.type = std::move(t);
            return true;
        }
        if (k == "id")
            return text(record.id);
        if (k == "uuid")
            return text(record.uuid);
        if (k == "requestId")
            return text(record.request_id);
        if (k == "model")
            return text(record.model);
        if (k == "modelId")
            return text(record.model_id);
        if (k == "provider")
            return text(record.provider);
        if (k == "timestamp") {
            record.timestamp = std::move(v);
            return true;
        }
        if (k == "usage") {
            // A scalar other than null is kept as it is; usage_count later reads zeros from it
            // because it is not an object.
            record.usage = v.is_null() ? std::nullopt : std::optional<Json>(std::move(v));
            return true;
        }
        if (k == "payload" || k == "message") {
            // Objects arrive through open, so a scalar here is either null, which drops an earlier
            // value, or an error.
            if (!v.is_null())
                return false;
            (k == "payload" ? payload : message).reset();
            return true;
        }
        return true;
    }

    // Places a new container and makes it the innermost frame. Inside a captured value it is
    // attached to its parent; at the top level the current key decides whether it is captured,
    // skipped or refused.
    bool open(Json container) {
        if (!frames_.empty()) {
            Frame& f = frames_.back();
            if (f.skip_next) {
                f.skip_next = false;
                // Counts the skipped container itself, so its own end event brings the counter
                // back to 0.
                skip_ = 1;
                return true;
            }
            Json* slot;
            if (f.value->is_array()) {
                f.value->push_back(std::move(container));
                slot = &f.value->back();
            } else {
                (*f.value)[f.key] = std::move(container);
                slot = &(*f.value)[f.key];
            }
            // Strictness passes down through directly nested objects and stops at an array. The
            // key filter is not passed on, so everything inside a kept key such as info or usage
            // is built.
            frames_.push_back({slot, {}, false, {}, f.strict && slot->is_object(), false});
            return true;
        }
        // A container at the top level: captured for the keys usage reads, skipped otherwise.
        const std::string& k = key_;
        // Will point into the record or a captured optional. Both stay in place until the parse is
        // over and parse_with moves them out.
        Json* slot = nullptr;
        bool filter = false, strict = false;
        if (k == "usage") {
            record.usage = std::move(container);
            slot = &record.usage->get();
        } else if (k == "timestamp") {
            record.timestamp = std::move(container);
            slot = &record.timestamp.get();
        } else if (k == "payload" || k == "message") {
            if (!container.is_object())
                return false;
            auto& target = k == "payload" ? payload : message;
            target = std::move(container);
            slot = &*target;
            filter = true;
            strict = true;
        } else if (k == "type" || k == "id" || k == "uuid" || k == "requestId" || k == "model" ||
                   k == "modelId" || k == "provider") {
            // These fields hold text, so an array or object fails the line just as a number does
            // in top_value.
            return false;
        } else {
            skip_ = 1;
            return true;
        }
        frames_.push_back({slot, {}, filter, k, strict, false});
        return true;
    }

    // Objects and arrays share this, since the parser has already matched the brackets. Popping a
    // frame returns to the parent, whose own key or array position is still in its frame.
    bool close() {
        if (skip_ > 0) {
            --skip_;
            return true;
        }
        if (!frames_.empty())
            frames_.pop_back();
        else
            depth_ = 2;  // the line's object ended
        return true;
    }

    // 0 before the line's object, 1 inside it, 2 after it. A scalar or an array met at 0 is
    // refused, because the line is then not an object.
    int depth_{0};
    // Open containers within a skipped one, itself included. For an unread key holding [[1]] it
    // goes 1, 2, 1, 0.
    int skip_{0};
    std::string key_;
    // Captured containers from the outermost to the innermost one still open.
    std::vector<Frame> frames_;
};

// Reads an optional text field of a captured object; a value of another type fails.
bool optional_text(const Json& object, const char* key, std::optional<std::string>& out) {
    // An absent field and a null one both succeed and leave the output as it was.
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    if (!it->is_string())
        return false;
    out = it->get<std::string>();
    return true;
}

// A missing count succeeds and leaves the output untouched, while null, text or a fraction fails.
bool read_count(const Json& object, const char* key, int64_t& out) {
    auto it = object.find(key);
    if (it == object.end())
        return true;
    // nlohmann reports unsigned values as integers too, so both tests are needed. Its parser
    // stores non-negative numbers as unsigned, which leaves the negative ones for this branch.
    if (it->is_number_integer() && !it->is_number_unsigned()) {
        out = it->get<int64_t>();
        return true;
    }
    if (it->is_number_unsigned()) {
        auto u = it->get<uint64_t>();
        // A larger value would not fit the signed type, so it fails rather than turning negative.
        if (u > static_cast<uint64_t>(INT64_MAX))
            return false;
        out = static_cast<int64_t>(u);
        return true;
    }
    return false;
}

// All or nothing: one count of the wrong type rejects the whole object, while absent counts are
// tolerated.
std::optional<Counts> read_counts(const Json& v) {
    if (!v.is_object())
        return std::nullopt;
    Counts c;
    if (!read_count(v, "input_tokens", c.input) ||
        !read_count(v, "cached_input_tokens", c.cached) ||
        !read_count(v, "cache_write_input_tokens", c.cache_write) ||
        !read_count(v, "output_tokens", c.output) ||
        !read_count(v, "reasoning_output_tokens", c.reasoning) ||
        !read_count(v, "total_tokens", c.total))
        return std::nullopt;
    return c;
}

bool read_payload(const Json& v, Payload& out) {
    if (auto it = v.find("type"); it != v.end()) {
        if (!it->is_string())
            return false;
        out.type = it->get<std::string>();
    }
    if (!optional_text(v, "model", out.model) || !optional_text(v, "id", out.id) ||
        !optional_text(v, "turn_id", out.turn_id))
        return false;
    if (auto it = v.find("info"); it != v.end() && !it->is_null()) {
        if (!it->is_object())
            return false;
        auto total = it->find("total_token_usage");
        auto last = it->find("last_token_usage");
        // When info is present it needs both parts: codex_usage takes differences of the running
        // total and falls back to the last one when it cannot.
        if (total == it->end() || last == it->end())
            return false;
        auto t = read_counts(*total);
        auto l = read_counts(*last);
        if (!t || !l)
            return false;
        out.info = Payload::Info{*t, *l};
    }
    return true;
}

bool read_message(const Json& v, Message& out) {
    if (auto it = v.find("role"); it != v.end()) {
        if (!it->is_string())
            return false;
        out.role = it->get<std::string>();
    }
    if (!optional_text(v, "model", out.model) || !optional_text(v, "provider", out.provider) ||
        !optional_text(v, "id", out.id) || !optional_text(v, "responseId", out.response_id))
        return false;
    // Kept without a look inside, because the names of the counts differ between harnesses;
    // usage_count reads them later by the name each rule gives.
    if (auto it = v.find("usage"); it != v.end() && !it->is_null())
        out.usage = *it;
    return true;
}

// Works in two stages: the handler collects fields while the text is read, then the captured
// payload and message are checked as whole objects. The fault pointer may be null and is written
// only on failure.
template <typename Input>
std::optional<SessionRecord> parse_with(Input&& input, LineFault* fault) {
    RecordSax sax;
    bool ok = false;
    try {
        // A line nested too deeply to copy safely is malformed, like one the parser refuses.
        ok = sax_parse_bounded<Json>(std::forward<Input>(input), &sax);
    } catch (const std::exception&) {
        ok = false;
    }
    auto fail = [&](LineFault f) -> std::optional<SessionRecord> {
        if (fault)
            *fault = f;
        return std::nullopt;
    };
    // Covers a syntax error, a refused value and an exception alike; sax.fault tells a record type
    // that is not wanted from a broken line.
    if (!ok)
        return fail(sax.fault);
    SessionRecord record = std::move(sax.record);
    if (sax.payload) {
        Payload p;
        if (!read_payload(*sax.payload, p))
            return fail(LineFault::Malformed);
        record.payload = std::move(p);
    }
    if (sax.message) {
        Message m;
        if (!read_message(*sax.message, m))
            return fail(LineFault::Malformed);
        record.message = std::move(m);
    }
    return record;
}

// Days since 1970-01-01 of a civil date, and back.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so the leap day comes last and January and February belong to
    // the year before. For 1970-01-01 the year becomes 1969, yoe 369, doy 306 and doe 135080, and
    // 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down. Year -1
    // then gives era -1 and yoe 399, which keeps yoe within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of days_from_civil, also counting from March. Day 0 gives era 4, doe 135080, yoe
// 369, doy 306 and mp 10, which is day 1 of month 1; the final step then moves 1969 on to 1970.
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Reads exactly n digits, so signs and spaces fail, as does a range past the end of the text.
// After a failure the output may hold part of a number.
bool digits(std::string_view s, size_t at, size_t n, int& out) {
    if (at + n > s.size())
        return false;
    out = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// More lenient than read_count: a missing, negative, fractional or too large count becomes 0 and
// the record still goes through.
int64_t usage_count(const std::optional<agent::JsonBox<Json>>& box, const char* name) {
    if (!box || !(*box)->is_object())
        return 0;
    const Json& usage = **box;
    auto it = usage.find(name);
    if (it == usage.end())
        return 0;
    int64_t v = 0;
    if (it->is_number_integer() && !it->is_number_unsigned())
        v = it->get<int64_t>();
    else if (it->is_number_unsigned() && it->get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX))
        v = static_cast<int64_t>(it->get<uint64_t>());
    return std::max<int64_t>(v, 0);
}

// The input count includes both cached parts, so they are taken out to keep the three apart. The
// result can be negative if the counts disagree, which codex_usage checks for.
int64_t uncached(const Counts& c) {
    return c.input - c.cached - c.cache_write;
}

// Session and turn records only update the state; token_count events carry running totals, and the
// contribution is their growth since the previous event.
std::optional<Contribution> codex_usage(const SessionRecord& r, State& state, const RecordTime& t) {
    if (!r.payload)
        return std::nullopt;
    const Payload& p = *r.payload;
    if (r.type == "session_meta") {
        // A session record without an id clears the earlier one, unlike the turn record below,
        // whose absent fields leave the state as it was.
        state.session = p.id.value_or("");
        return std::nullopt;
    }
    if (r.type == "turn_context") {
        if (p.model)
            state.model = *p.model;
        if (p.turn_id)
            state.turn = *p.turn_id;
        return std::nullopt;
    }
    if (r.type != "event_msg" || p.type != "token_count" || !p.info)
        return std::nullopt;
    const Counts& total = p.info->total;
    const Counts& last = p.info->last;
    // In order: uncached input, cached input, cache writes, output, reasoning.
    std::array<int64_t, 5> v;
    auto from = [](const Counts& c) {
        return std::array<int64_t, 5>{uncached(c), c.cached, c.cache_write, c.output, c.reasoning};
    };
    if (state.previous) {
        const Counts& prev = *state.previous;
        // The same totals reported again mean no new usage.
        if (total == prev)
            return std::nullopt;
        // A running total that shrank has started over, so a difference would be meaningless and
        // the event's own last counts are taken.
        if (total.input < prev.input || total.output < prev.output) {
            v = from(last);
        } else {
            // Going from input 100, cached 40, output 10 to input 160, cached 70, output 25, with
            // no cache writes, gives 30 uncached, 30 cached and 15 output.
            v = {uncached(total) - uncached(prev), total.cached - prev.cached,
                 total.cache_write - prev.cache_write, total.output - prev.output,
                 total.reasoning - prev.reasoning};
        }
    } else if (from(total) == from(last)) {
        // The first event seen accounts for the whole total, so nothing came before it.
        v = from(total);
    } else {
        // The total already holds usage from events that were not seen. Only the last part can be
        // counted, and the gap is flagged.
        state.incomplete = true;
        v = from(last);
    }
    // Set before the checks below, so an event they reject still becomes the baseline and its
    // growth is not added to the next one.
    state.previous = total;
    // Reasoning is left out of the sum, so growth in reasoning alone produces no contribution.
    if (v[0] + v[1] + v[2] + v[3] < 1)
        return std::nullopt;
    // One count can shrink while input and output do not: input 100 to 110 with cached 40 to 30
    // gives 20 uncached but -10 cached. Such an event is dropped and flagged.
    if (std::any_of(v.begin(), v.end(), [](int64_t x) { return x < 0; })) {
        state.incomplete = true;
        return std::nullopt;
    }
    if (t.day.empty()) {
        state.incomplete = true;
        return std::nullopt;
    }
    Contribution c;
    // The turn is preferred and the session stands in for it. The running totals tell apart the
    // events within one turn.
    c.key = codex_event_key(state.turn.empty() ? state.session : state.turn, total);
    c.model = state.model.empty() ? "Unknown" : state.model;
    c.input = v[0];
    c.cached = v[1];
    c.cache_write = v[2];
    c.output = v[3];
    c.day = t.day;
    c.at = t.at;
    return c;
}

// The counts stand on their own here, with no running totals to subtract; the state is touched
// only to flag a record that lacks an id or a usable time.
std::optional<Contribution> claude_usage(const SessionRecord& r, State& state,
                                         const RecordTime& t) {
    if (r.type != "assistant" || !r.message || !r.message->usage)
        return std::nullopt;
    const Message& m = *r.message;
    std::optional<std::string> id = m.id ? m.id : r.uuid;
    if (!id) {
        state.incomplete = true;
        return std::nullopt;
    }
    if (t.day.empty()) {
        state.incomplete = true;
        return std::nullopt;
    }
    Contribution c;
    // Records that repeat a message id and request id get the same key, whatever their counts are.
    c.key = *id + ":" + r.request_id.value_or("");
    c.model = m.model.value_or("Unknown");
    c.input = usage_count(m.usage, "input_tokens");
    c.cached = usage_count(m.usage, "cache_read_input_tokens");
    c.cache_write = usage_count(m.usage, "cache_creation_input_tokens");
    c.output = usage_count(m.usage, "output_tokens");
    c.day = t.day;
    c.at = t.at;
    return c;
}

// Usage sits in the message for message records and in the record itself for other types. The
// model may come from an earlier model_change, so the state is updated even by records that
// contribute nothing.
std::optional<Contribution> pi_usage(const SessionRecord& r, State& state, const RecordTime& t) {
    if (r.type == "model_change") {
        if (r.model_id)
            state.model = *r.model_id;
        return std::nullopt;
    }
    std::optional<std::string> id, provider, model;
    const std::optional<agent::JsonBox<Json>>* usage = nullptr;
    if (r.type == "message") {
        if (!r.message || r.message->role != "assistant" || !r.message->usage)
            return std::nullopt;
        id = r.message->response_id ? r.message->response_id : r.id;
        provider = r.message->provider;
        model = r.message->model;
        usage = &r.message->usage;
    } else {
        if (!r.usage)
            return std::nullopt;
        id = r.id;
        provider = r.provider;
        model = r.model;
        usage = &r.usage;
    }
    if (!id) {
        state.incomplete = true;
        return std::nullopt;
    }
    // Done before the time check, so a record without a usable time still sets the model for those
    // after it.
    if (model)
        state.model = *model;
    if (t.day.empty()) {
        state.incomplete = true;
        return std::nullopt;
    }
    Contribution c;
    // A non-empty day means the timestamp was text that record_time accepted. The key takes that
    // text as written, not its UTC form.
    std::string stamp = r.timestamp->is_string() ? r.timestamp->get<std::string>() : std::string();
    c.key = provider.value_or("") + ":" + *id + ":" + stamp;
    c.model = model ? *model : state.model.empty() ? "Unknown" : state.model;
    c.input = usage_count(*usage, "input");
    c.cached = usage_count(*usage, "cacheRead");
    c.cache_write = usage_count(*usage, "cacheWrite");
    c.output = usage_count(*usage, "output");
    c.day = t.day;
    c.at = t.at;
    return c;
}

// Streams the first part of a long line from the buffer, then the rest of it from the file up
// to and including its line feed.
class LineStreamBuf : public std::streambuf {
public:
    // Neither the head nor the source is copied, so both must outlive this buffer.
    LineStreamBuf(std::string_view head, ByteSource& source) : head_(head), source_(source) {}
    uint64_t delivered() const { return delivered_; }
    bool ended_with_newline() const { return newline_; }
    const std::optional<Error>& error() const { return error_; }

protected:
    int_type underflow() override {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        if (!head_done_) {
            head_done_ = true;
            // setg wants mutable pointers; this class does not write through them.
            char* p = const_cast<char*>(head_.data());
            setg(p, p, p + head_.size());
            if (!head_.empty())
                return traits_type::to_int_type(*gptr());
        }
        // Once the line feed has been handed out the stream ends, so the parser cannot run into
        // the next line.
        if (newline_ || done_)
            return traits_type::eof();
        // One byte at a time would be slow: read a chunk and keep what lies after the line feed.
        if (pending_.empty()) {
            pending_.resize(8192);
            auto n = source_.read(pending_.data(), pending_.size());
            if (!n) {
                error_ = n.error();
                done_ = true;
                return traits_type::eof();
            }
            pending_.resize(*n);
            pending_pos_ = 0;
            if (*n == 0) {
                done_ = true;
                return traits_type::eof();
            }
        }
        size_t avail = pending_.size() - pending_pos_;
        const char* start = pending_.data() + pending_pos_;
        const void* nl = std::memchr(start, '\n', avail);
        size_t take = nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) + 1 : avail;
        // Copied out of pending_, which may be cleared just below while the parser is still
        // reading this part.
        chunk_.assign(start, take);
        pending_pos_ += take;
        if (pending_pos_ == pending_.size())
            pending_.clear();
        // Bytes of the head are not counted, so the caller adds them itself.
        delivered_ += take;
        newline_ = nl != nullptr;
        setg(chunk_.data(), chunk_.data(), chunk_.data() + chunk_.size());
        return traits_type::to_int_type(*gptr());
    }

public:
    // What was read past the line's end belongs to the next line.
    std::string_view leftover() const {
        // pending_ may have been cleared with the position left behind, and substr throws when the
        // position lies past the end; the minimum makes that case an empty view.
        return std::string_view(pending_).substr(std::min(pending_pos_, pending_.size()));
    }
    // Reads and drops the rest of the line.
    Result<void> drain() {
        // Needed because the parser can stop early, for instance at an unwanted type. Each round
        // drops the current part and fetches the next until the line feed, the end of the data or
        // an error.
        while (!newline_ && !done_) {
            if (underflow() == traits_type::eof())
                break;
            setg(egptr(), egptr(), egptr());
        }
        // To the parser a read error looks like the end of the stream; here it comes out as an
        // error.
        if (error_)
            return *error_;
        return {};
    }

private:
    std::string_view head_;
    ByteSource& source_;
    bool head_done_{false};
    bool newline_{false};
    bool done_{false};
    uint64_t delivered_{0};
    std::string pending_;
    size_t pending_pos_{0};
    std::string chunk_;
    std::optional<Error> error_;
};

}  // namespace

std::string_view harness_name(UsageHarness harness) {
    switch (harness) {
        case UsageHarness::Codex:
            return "codex";
        case UsageHarness::Claude:
            return "claude";
        case UsageHarness::Pi:
            return "pi";
    }
    // Reached only for a value outside the enumerators.
    return "codex";
}

// The previous counts use the names that read_counts expects, so read_state can load them with the
// same function. With no previous totals the field is written as null.
std::string write_state(const State& state) {
    nlohmann::ordered_json j;
    j["offset"] = state.offset;
    j["model"] = state.model;
    j["session"] = state.session;
    j["turn"] = state.turn;
    if (state.previous) {
        const Counts& c = *state.previous;
        nlohmann::ordered_json p;
        p["input_tokens"] = c.input;
        p["cached_input_tokens"] = c.cached;
        p["cache_write_input_tokens"] = c.cache_write;
        p["output_tokens"] = c.output;
        p["reasoning_output_tokens"] = c.reasoning;
        p["total_tokens"] = c.total;
        j["previous"] = std::move(p);
    } else {
        j["previous"] = nullptr;
    }
    j["incomplete"] = state.incomplete;
    // The replace handler substitutes invalid UTF-8, where the default one would throw.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<State> read_state(std::string_view text) {
    auto parsed = ZTRY(parse_json_strict(text));
    if (!parsed.value.is_object())
        return Error("invalid usage reading state");
    RecordView view(parsed.value, "", parsed.repeated);
    // A repeated field is refused by name, since it would be unclear which value to resume from.
    for (const char* key : {"offset", "model", "session", "turn", "previous", "incomplete"})
        if (view.repeated(key))
            return Error(std::string("duplicate field `") + key + "`");
    const auto& v = parsed.value;
    State state;
    auto offset = v.find("offset");
    if (offset == v.end())
        return missing_field("offset");
    // Accepts a non-negative number whether it is stored as signed or unsigned.
    if (!offset->is_number_unsigned() &&
        !(offset->is_number_integer() && offset->get<int64_t>() >= 0))
        return invalid_type("offset", *offset, "u64");
    state.offset = offset->get<uint64_t>();
    for (auto [key, slot] : {std::pair{"model", &state.model}, std::pair{"session", &state.session},
                             std::pair{"turn", &state.turn}}) {
        auto it = v.find(key);
        if (it == v.end())
            return missing_field(key);
        if (!it->is_string())
            return invalid_type(key, *it, "a string");
        *slot = it->get<std::string>();
    }
    // Absent or null means no earlier totals, and codex_usage then treats the next event as the
    // first.
    if (auto it = v.find("previous"); it != v.end() && !it->is_null()) {
        // Goes through text to give read_counts the Json type it takes.
        auto counts = read_counts(Json::parse(it->dump()));
        if (!counts)
            return invalid_type("previous", *it, "token counts");
        state.previous = *counts;
    }
    if (auto it = v.find("incomplete"); it != v.end()) {
        if (!it->is_boolean())
            return invalid_type("incomplete", *it, "a boolean");
        state.incomplete = it->get<bool>();
    }
    return state;
}

std::optional<SessionRecord> parse_record(std::string_view line, LineFault* fault) {
    return parse_with(line, fault);
}

std::optional<SessionRecord> parse_record(std::istream& stream, LineFault* fault) {
    return parse_with(stream, fault);
}

std::optional<RecordTime> record_time(std::string_view s) {
    // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
    int year, month, day, hour, minute, second;
    // The length test comes before the direct indexing: 19 characters of date and time plus at
    // least one for the zone.
    if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) ||
        s[7] != '-' || !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') ||
        !digits(s, 11, 2, hour) || s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' ||
        !digits(s, 17, 2, second))
        return std::nullopt;
    size_t i = 19;
    int millis = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            // Digits after the third are read but dropped, so .1239 gives 123 milliseconds.
            if (i - start < 3)
                millis = millis * 10 + (s[i] - '0');
            ++i;
        }
        if (i == start)
            return std::nullopt;
        // Pads a short fraction, so .5 becomes 500 milliseconds.
        for (size_t k = i - start; k < 3; ++k)
            millis *= 10;
    }
    if (i >= s.size())
        return std::nullopt;
    int offset_minutes = 0;
    if (s[i] == 'Z' || s[i] == 'z') {
        ++i;
    } else if (s[i] == '+' || s[i] == '-') {
        int oh, om;
        if (!digits(s, i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' ||
            !digits(s, i + 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offset_minutes = (s[i] == '+' ? 1 : -1) * (oh * 60 + om);
        i += 6;
    } else {
        return std::nullopt;
    }
    // Anything after the zone makes the whole text invalid.
    if (i != s.size())
        return std::nullopt;
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month is checked first because it indexes kDays. The table gives February 29 days, so
    // the leap test has to exclude the 29th in other years. Second 60 is allowed for leap seconds.
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
        (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    // Subtracting the offset gives UTC, which can change the day: 2024-03-01T01:30:00+02:00
    // becomes 2024-02-29T23:30:00.000Z. Second 60 counts as 59, so a leap second stays within its
    // own minute and day.
    int64_t seconds =
        days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
        hour * 3600 + minute * 60 + std::min(second, 59) - offset_minutes * 60;
    // Rounds down before 1970 too: -1 second gives day -1 with 86399 seconds left, so the time of
    // day is not negative.
    int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    int64_t rest = seconds - days * 86400;
    int64_t y;
    unsigned m, d;
    civil_from_days(days, y, m, d);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
    RecordTime t;
    t.day = buf;
    std::snprintf(buf, sizeof buf, "%sT%02lld:%02lld:%02lld.%03dZ", t.day.c_str(),
                  static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                  static_cast<long long>(rest % 60), millis);
    t.at = buf;
    return t;
}

std::string codex_event_key(std::string_view id, const Counts& t) {
    // The JSON form keeps the id apart from the numbers. Id t1 with input 100, cached 40, no cache
    // writes, output 10, reasoning 4 and total 110 gives ["t1",[60,40,0,10,4],110].
    nlohmann::json key = nlohmann::json::array(
        {std::string(id),
         nlohmann::json::array({uncached(t), t.cached, t.cache_write, t.output, t.reasoning}),
         t.total});
    return key.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<Contribution> usage_from_record(const SessionRecord& record, State& state,
                                              UsageHarness harness) {
    // The day stays empty when the timestamp is missing, not text or invalid. That is left to the
    // rules, because records that only update the state need no time.
    RecordTime t;
    if (record.timestamp->is_string())
        if (auto parsed = record_time(record.timestamp->get<std::string>()))
            t = *parsed;
    switch (harness) {
        case UsageHarness::Codex:
            return codex_usage(record, state, t);
        case UsageHarness::Claude:
            return claude_usage(record, state, t);
        case UsageHarness::Pi:
            return pi_usage(record, state, t);
    }
    return std::nullopt;
}

// Returns without an error at the end of the data, and passes on errors from the source and the
// callback. The offset grows by the length of each finished line, starting from the value it has
// on entry.
Result<void> read_records(ByteSource& source, UsageHarness harness, State& state,
                          std::string_view since, const std::atomic<bool>& cancelled,
                          const std::function<Result<void>(const Contribution&)>& store) {
    if (cancelled.load())
        return Error(kCancelled);
    // The read buffer: bytes read from the file but not yet consumed as lines.
    std::string buffer;
    // A read happens only while less than one kLineBuffer is waiting and adds at most another, so
    // the buffer stays below twice that size.
    buffer.reserve(kLineBuffer * 2);
    size_t start = 0;
    bool exhausted = false;
    std::vector<char> chunk(kLineBuffer);
    auto handle = [&](const std::optional<SessionRecord>& record, LineFault fault) -> Result<void> {
        if (!record) {
            // Lines of an unwanted type are skipped silently; only malformed ones mark the result
            // as incomplete.
            if (fault == LineFault::Malformed)
                state.incomplete = true;
            return {};
        }
        auto contribution = usage_from_record(*record, state, harness);
        // Days are YYYY-MM-DD text, so comparing strings compares dates. Earlier contributions are
        // not stored, but their records have already updated the state.
        if (contribution && contribution->day >= since)
            ZTRY(store(*contribution));
        return {};
    };
    for (;;) {
        // Find the next line feed within the first 64 KiB of what is buffered.
        size_t nl = std::string::npos;
        for (;;) {
            size_t window = std::min(buffer.size() - start, kLineBuffer);
            const void* p = std::memchr(buffer.data() + start, '\n', window);
            if (p) {
                nl = static_cast<size_t>(static_cast<const char*>(p) - buffer.data());
                break;
            }
            // A full window without a line feed means a long line; with less than that and no more
            // data, the last line is unfinished.
            if (window >= kLineBuffer || exhausted)
                break;
            if (start > 0) {
                // Consumed lines are dropped before reading more, so the buffer does not grow with
                // the file.
                buffer.erase(0, start);
                start = 0;
            }
            auto n = ZTRY(source.read(chunk.data(), chunk.size()));
            if (n == 0)
                exhausted = true;
            buffer.append(chunk.data(), n);
        }
        if (nl != std::string::npos) {
            // The line keeps its line feed, which is whitespace to the parser and belongs in the
            // offset.
            std::string_view line(buffer.data() + start, nl - start + 1);
            LineFault fault = LineFault::Malformed;
            auto record = parse_record(line, &fault);
            state.offset += line.size();
            start = nl + 1;
            ZTRY(handle(record, fault));
        } else if (buffer.size() - start < kLineBuffer) {
            return {};  // an unfinished last line waits for the next import
        } else {
            // A line longer than the buffer: parsed as a stream, never held whole.
            std::string head = buffer.substr(start, kLineBuffer);
            // Bytes already read beyond the head. Prefixed serves them before the source, so the
            // stream sees the file in its order; its view needs this string to stay alive until
            // the buffer is refilled below.
            std::string rest = buffer.substr(start + kLineBuffer);
            buffer.clear();
            start = 0;
            struct Prefixed : ByteSource {
                std::string_view rest;
                ByteSource& inner;
                Prefixed(std::string_view r, ByteSource& i) : rest(r), inner(i) {}
                Result<size_t> read(char* into, size_t size) override {
                    if (!rest.empty()) {
                        size_t n = std::min(size, rest.size());
                        std::memcpy(into, rest.data(), n);
                        rest.remove_prefix(n);
                        return n;
                    }
                    return inner.read(into, size);
                }
            } prefixed(rest, source);
            LineStreamBuf buf(head, prefixed);
            std::istream stream(&buf);
            LineFault fault = LineFault::Malformed;
            auto record = parse_record(stream, &fault);
            // Has to come before the checks and the offset, because the line's length is known
            // only once its line feed has been reached.
            ZTRY(buf.drain());
            // An unfinished long line is discarded without touching the state, so a later run that
            // starts from the saved offset reads it again from its beginning.
            if (!buf.ended_with_newline())
                return {};
            // The head is exactly kLineBuffer bytes long, and the stream counted what came after
            // it.
            state.offset += kLineBuffer + buf.delivered();
            // Bytes read past the line's end start the next one.
            buffer.assign(buf.leftover());
            buffer.append(prefixed.rest);
            ZTRY(handle(record, fault));
        }
        // Checked between lines, so a cancelled run leaves the state at a line boundary.
        if (cancelled.load())
            return Error(kCancelled);
    }
}

}  // namespace zephrin::agent::usage_history
