/*
 * Writes a chat's state as compact JSON and reads it back. Writing runs from ChatState through
 * Recovery to Draft, and at the two outer levels the unknown keys go first, followed by the known
 * ones in a fixed order. Reading takes the same path down: keys are checked before values are
 * converted, and a wrong value in the recovery or in one of its drafts or children fails the whole
 * record. The AgentStores argument is passed all the way down because a draft's images are stored
 * and looked up through it.
 */
#include "agent/records/chat_state.h"

#include <sys/random.h>

#include <cerrno>
#include <fstream>

#include "agent/records/strict_json.h"
#include "base/panic.h"

namespace zephrin::agent {
namespace {

// getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes on
// from `done` until the buffer is full. Any other error panics: carrying on would build an id from
// bytes that were never filled.
void fill_random(unsigned char* out, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::getrandom(out + done, size - done, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            zephrin::panic("the system entropy source is unavailable");
        }
        done += static_cast<size_t>(n);
    }
}

// Collects the keys not in `known`, in the order met; a repeated unknown key already holds its
// last value in its first position.
Json collect_extra(const Json& object, std::initializer_list<std::string_view> known) {
    Json extra = Json::object();
    for (const auto& [key, value] : object.items()) {
        bool is_known = false;
        for (auto k : known)
            is_known = is_known || k == key;
        if (!is_known)
            extra[key] = value;
    }
    return extra;
}

}  // namespace

std::string new_uuid_v4() {
    unsigned char b[16];
    fill_random(b, sizeof b);
    // The high half of byte 6 becomes the version digit and the low half stays random: 0xb7 turns
    // into 0x47. That digit lands at index 14 of the text.
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    // The top two bits of byte 8 become 10, so the digit at index 19 is 8, 9, a or b: 0xff turns
    // into 0xbf.
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, 36
        // characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 0xf];
    }
    return out;
}

// Decodes each sequence to its code point, since the bit patterns of the bytes alone do not rule
// out every invalid form. Empty text is valid.
bool is_valid_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t len = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            len = 2;
            cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            len = 3;
            cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused here, before the loop below would
        // read past it.
        if (i + len > s.size())
            return false;
        for (size_t k = 1; k < len; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3f);
        }
        // Refuses well-shaped sequences that encode no valid character: overlong forms (c0 af
        // decodes to 0x2f, which fits in one byte), values past 0x10ffff (f4 90 80 80 gives
        // 0x110000) and the surrogates.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += len;
    }
    return true;
}

// The native bytes are checked, not converted: a valid path comes back byte for byte.
Result<std::string> path_to_utf8(const std::filesystem::path& path) {
    const std::string& s = path.native();
    if (!is_valid_utf8(s))
        return Error("path contains invalid UTF-8 characters");
    return s;
}

Result<Json> Draft::to_json(AgentStores& stores) const {
    Json out = Json::object();
    out["text"] = text;
    out["images"] = ZTRY(serialize_image_list(stores, images));
    return out;
}

Result<std::string> Draft::serialize(AgentStores& stores) const {
    return dump_compact(ZTRY(to_json(stores)));
}

// A draft has no `extra`, so unlike the recovery and the chat around it, it loses unknown keys
// when the record is rewritten.
Result<Draft> Draft::deserialize(AgentStores& stores, const RecordView& record) {
    auto f = ZTRY(Fields::read_record(record, "Draft", {"text", "images"}, 2));
    Draft d;
    d.text = ZTRY(f.string("text"));
    d.images = ZTRY(read_image_list(stores, ZTRY(f.require("images"))));
    return d;
}

Recovery Recovery::create() {
    Recovery r;
    r.id = new_uuid_v4();
    return r;
}

// The unknown keys cannot overwrite a known one, because deserialize leaves the known names out of
// `extra`.
Result<Json> Recovery::to_json(AgentStores& stores) const {
    Json out = Json::object();
    for (const auto& [key, value] : extra->items())
        out[key] = value;
    out["id"] = id;
    out["revision"] = revision;
    out["draft"] = ZTRY(draft.to_json(stores));
    // Without an edit the key is left out, not written as null; the reader takes both as no edit.
    if (edit)
        out["edit"] = ZTRY(edit->to_json(stores));
    Json kids = Json::array();
    for (const auto& child : children)
        kids.push_back(child.to_json());
    out["children"] = std::move(kids);
    return out;
}

Result<Recovery> Recovery::deserialize(AgentStores& stores, const RecordView& record) {
    auto f =
        ZTRY(Fields::read(record, "Recovery", {"id", "revision", "draft", "edit", "children"}));
    for (auto key : {"id", "revision", "draft", "children"}) {
        if (!f.present(key))
            return missing_field(key);
    }
    Recovery r;
    // This list must name the same keys as the one given to Fields::read. A known key left out
    // here would also land in `extra`, and a stored "edit" would then be written back even after
    // the field was cleared.
    r.extra = collect_extra(record.value(), {"id", "revision", "draft", "edit", "children"});
    r.id = ZTRY(f.string("id"));
    r.revision = ZTRY(f.u64("revision"));
    r.draft = ZTRY(Draft::deserialize(stores, f.view("draft")));
    if (f.has_value("edit"))
        r.edit = ZTRY(Draft::deserialize(stores, f.view("edit")));
    auto kids = f.view("children");
    if (!kids.value().is_array())
        return invalid_type("children", kids.value(), "a sequence");
    // Children keep their stored order, and one that cannot be read fails the whole recovery.
    for (size_t i = 0; i < kids.value().size(); ++i)
        r.children.push_back(ZTRY(Child::deserialize(kids.element(i))));
    return r;
}

ChatState ChatState::create(std::filesystem::path directory) {
    ChatState s;
    s.directory = std::move(directory);
    s.recovery = Recovery::create();
    return s;
}

// An absent machine is left out, while the other optional settings and the recovery are written as
// null. A directory that is not valid UTF-8 fails the whole write.
Result<Json> ChatState::to_json(AgentStores& stores) const {
    Json out = Json::object();
    for (const auto& [key, value] : extra->items())
        out[key] = value;
    if (machine)
        out["machine"] = *machine;
    write_harness_field(out, harness);
    out["directory"] = ZTRY(path_to_utf8(directory));
    out["session"] = optional_text(session);
    out["model"] = optional_text(model);
    out["reasoning"] = optional_text(reasoning);
    out["service_tier"] = optional_text(service_tier);
    out["title"] = optional_text(title);
    if (recovery) {
        out["recovery"] = ZTRY(recovery->to_json(stores));
    } else {
        out["recovery"] = nullptr;
    }
    return out;
}

Result<std::string> ChatState::serialize(AgentStores& stores) const {
    return dump_compact(ZTRY(to_json(stores)));
}

Result<ChatState> ChatState::deserialize_json(AgentStores& stores, std::string_view text) {
    auto parsed = ZTRY(parse_json_strict(text));
    // The repeated keys found by the parser travel with the value, so that a repeated known key
    // can be refused while a repeated unknown one is kept.
    return deserialize(stores, RecordView(parsed.value, "", parsed.repeated));
}

Result<ChatState> ChatState::deserialize(AgentStores& stores, const RecordView& record) {
    if (!record.value().is_object())
        return invalid_type("State", record.value(), "struct State");
    auto f = ZTRY(Fields::read(record, "ChatState",
                               {"machine", "harness", "directory", "session", "model", "reasoning",
                                "service_tier", "title", "recovery"}));
    // Harness is looked for first, so `{}` is reported as lacking the harness, not the directory.
    for (auto key : {"harness", "directory"}) {
        if (!f.present(key))
            return missing_field(key);
    }
    ChatState s;
    s.extra = collect_extra(record.value(), {"machine", "harness", "directory", "session", "model",
                                             "reasoning", "service_tier", "title", "recovery"});
    s.machine = ZTRY(f.optional_string("machine"));
    Json name;
    // Dereferencing the result of get relies on the presence check above.
    s.harness = ZTRY(harness_from_json(unit_variant_name(*f.get("harness"), name)));
    s.directory = ZTRY(f.string("directory"));
    s.session = ZTRY(f.optional_string("session"));
    s.model = ZTRY(f.optional_string("model"));
    s.reasoning = ZTRY(f.optional_string("reasoning"));
    s.service_tier = ZTRY(f.optional_string("service_tier"));
    s.title = ZTRY(f.optional_string("title"));
    // An absent or null recovery stays empty; no new identity is made up while reading.
    if (f.has_value("recovery")) {
        auto rec = f.view("recovery");
        if (!rec.value().is_object())
            return invalid_type("recovery", rec.value(), "struct Recovery");
        s.recovery = ZTRY(Recovery::deserialize(stores, rec));
    }
    return s;
}

}  // namespace zephrin::agent
