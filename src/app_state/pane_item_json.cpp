// The JSON of one pane's content record: an object whose single key names the kind. Records other
// than Files (a bare folder string) and Chat (the agent layer's chat record) are objects with their
// keys in the order below, or arrays of their values in that order when read:
//   Terminal  directory font_size archive (archive only when set)
//   Document  root path (and "draft_mark", an unsigned number, beside a draft that has a mark;
//             the session store gives it back to the draft it attaches)
//   GitDiff   root path staged
//   Archived  archive path
//   Web       tabs[{url title}] active
//   Simulator udid name runtime device_type
//   Search    root query

#include <array>

#include "agent/records/strict_json.h"
#include "app_state/session_state.h"
#include "app_state/texts.h"
#include "persist/json_read.h"
#include "persist/json_text.h"

namespace zephrin::app_state {
namespace {

using persist::json_read::Absent;
using persist::json_read::Json;
namespace jr = persist::json_read;
namespace jt = persist::json_text;

// A name's position carries its meaning: the writer looks it up by the variant's index and the
// reader casts the matched position to PaneKind. The names, the variant's alternatives and the
// enumerators must therefore keep one order, or a record would be labelled with another kind's
// name.
constexpr std::array<std::string_view, 9> kPaneNames = {
    "Terminal", "Document", "GitDiff", "Archived", "Files", "Web", "Simulator", "Chat", "Search"};

// Path names can hold arbitrary bytes while JSON text must be UTF-8, so a path that is not valid
// UTF-8 is refused instead of altered. The check runs before anything of the path is appended.
Result<void> path(std::string& out, const Path& p) {
    if (!jt::is_valid_utf8(p.native()))
        return Error(std::string(texts::kInvalidUtf8Path));
    jt::append_string(out, p.native());
    return ok();
}

// An unset path is still written, as null under its key; read_opt_plain_path turns that null back
// into no path.
Result<void> opt_path(std::string& out, const std::optional<Path>& p) {
    if (!p) {
        out += "null";
        return ok();
    }
    return path(out, *p);
}

// The comma goes before a key, so exactly the first key of each object passes `first`. The key is
// copied without escaping, which holds only for plain names such as the literals used here.
void key(std::string& out, std::string_view k, bool first = false) {
    if (!first)
        out += ',';
    out += '"';
    out += k;
    out += "\":";
}

// The pointer is dereferenced unchecked, so callers pass a field read with Absent::Fails or the
// address of a value, not a field that may be absent.
Result<Path> read_path(const Json* v) {
    return Path(ZTRY(jr::read_string(*v)));
}
// A null pointer and a JSON null both mean no path. Other values go to the string reader, so a
// wrong type is an error, not a missing path, and an empty string gives a path that is set but
// empty.
Result<std::optional<Path>> read_opt_plain_path(const Json* v) {
    if (!v || v->is_null())
        return std::optional<Path>();
    return std::optional<Path>(ZTRY(jr::read_string(*v)));
}
Result<std::optional<std::string>> read_opt_string(const Json* v) {
    if (!v || v->is_null())
        return std::optional<std::string>();
    return std::optional<std::string>(ZTRY(jr::read_string(*v)));
}

}  // namespace

// Appends to `out` as it goes, so after an error `out` ends in the middle of an object, for
// example at {"Terminal":{"directory": when the directory is refused, and the caller must not use
// it. A Files pane whose folder is src gives {"Files":"src"}.
Result<void> write_pane_item(agent::AgentStores& stores, const PaneItemState& item,
                             std::string& out) {
    out += "{\"";
    out += kPaneNames[item.index()];
    out += "\":";
    switch (pane_kind(item)) {
        case PaneKind::Terminal: {
            const auto& t = std::get<TerminalState>(item);
            out += '{';
            key(out, "directory", true);
            ZTRY(path(out, t.directory));
            key(out, "font_size");
            jt::append_f32(out, t.font_size);
            // Unlike an unset optional path, an unset archive leaves out its key altogether; the
            // reader takes an absent key and a null alike.
            if (t.archive) {
                key(out, "archive");
                jt::append_i64(out, *t.archive);
            }
            out += '}';
            break;
        }
        case PaneKind::Document: {
            const auto& d = std::get<DocumentState>(item);
            out += '{';
            key(out, "root", true);
            ZTRY(path(out, d.root));
            key(out, "path");
            ZTRY(opt_path(out, d.path));
            // Only the mark is written here, not the draft it belongs to, and a draft without one
            // adds no key.
            if (d.draft && d.draft->mark) {
                key(out, "draft_mark");
                jt::append_u64(out, *d.draft->mark);
            }
            out += '}';
            break;
        }
        case PaneKind::GitDiff: {
            const auto& d = std::get<DiffRequest>(item);
            out += '{';
            key(out, "root", true);
            ZTRY(path(out, d.root));
            key(out, "path");
            ZTRY(path(out, d.path));
            key(out, "staged");
            jt::append_bool(out, d.staged);
            out += '}';
            break;
        }
        case PaneKind::Archived: {
            const auto& m = std::get<Member>(item);
            out += '{';
            key(out, "archive", true);
            ZTRY(path(out, m.archive));
            key(out, "path");
            ZTRY(path(out, m.path));
            out += '}';
            break;
        }
        case PaneKind::Files:
            // The folder is the whole content, with no braces or key around it, which is why the
            // reader hands the content itself to read_path.
            ZTRY(path(out, std::get<FilesState>(item).folder));
            break;
        case PaneKind::Web: {
            const auto& b = std::get<BrowserState>(item);
            out += '{';
            key(out, "tabs", true);
            out += '[';
            // Commas between tabs come from the index, those inside a tab from key(); with no tabs
            // the result is an empty array.
            for (size_t i = 0; i < b.tabs.size(); ++i) {
                if (i)
                    out += ',';
                out += '{';
                key(out, "url", true);
                if (b.tabs[i].url) {
                    jt::append_string(out, *b.tabs[i].url);
                } else {
                    out += "null";
                }
                key(out, "title");
                jt::append_string(out, b.tabs[i].title);
                out += '}';
            }
            out += ']';
            key(out, "active");
            jt::append_u64(out, b.active);
            out += '}';
            break;
        }
        case PaneKind::Simulator: {
            const auto& d = std::get<SimulatorDevice>(item);
            out += '{';
            key(out, "udid", true);
            jt::append_string(out, d.udid);
            key(out, "name");
            jt::append_string(out, d.name);
            key(out, "runtime");
            jt::append_string(out, d.runtime);
            key(out, "device_type");
            ZTRY(opt_path(out, d.device_type));
            out += '}';
            break;
        }
        case PaneKind::Chat: {
            // The chat builds its own text, which is appended whole as the value after the colon,
            // so it has to be one complete JSON value. If it fails, nothing of it is appended.
            out += ZTRY(std::get<ChatState>(item).serialize(stores));
            break;
        }
        case PaneKind::Search: {
            const auto& q = std::get<SearchState>(item);
            out += '{';
            key(out, "root", true);
            ZTRY(path(out, q.root));
            key(out, "query");
            jt::append_string(out, q.query);
            out += '}';
            break;
        }
    }
    // Closes the object opened before the switch; each case has to leave one balanced value before
    // it breaks to here.
    out += '}';
    return ok();
}

// Stops at the first field that fails and returns that error, so a half-filled pane is never
// handed back. The number given to each field() call is its place in the array form and the name
// its key in the object form, so changing a number changes how stored arrays are read.
Result<PaneItemState> read_pane_item(agent::AgentStores& stores, const Json& value) {
    if (!value.is_object())
        return jr::invalid_type(value, "enum PaneItemState");
    // An empty object names no kind and one with two keys names more than one, so both are refused
    // before a name is looked up.
    if (value.size() != 1)
        return Error("invalid type: map, expected a map with a single key");
    auto variant = ZTRY(jr::read_variant(value, kPaneNames));
    const Json& v = *variant.content;
    switch (static_cast<PaneKind>(variant.index)) {
        case PaneKind::Terminal: {
            // The last argument counts the fields read below, optional ones included: archive is
            // the third although it may be absent.
            auto rec = ZTRY(jr::Record::open(v, "struct TerminalState", 3));
            TerminalState t;
            t.directory = ZTRY(read_path(ZTRY(rec.field(0, "directory", Absent::Fails))));
            t.font_size = ZTRY(jr::read_f32(*ZTRY(rec.field(1, "font_size", Absent::Fails))));
            if (const Json* a = ZTRY(rec.field(2, "archive", Absent::IsNull)); a && !a->is_null())
                t.archive = ZTRY(jr::read_i64(*a));
            return PaneItemState(std::move(t));
        }
        case PaneKind::Document: {
            // Only root and path are read, so `draft` keeps its default and a draft_mark in the
            // record has no effect on the result.
            auto rec = ZTRY(jr::Record::open(v, "struct DocumentState", 2));
            DocumentState d;
            d.root = ZTRY(read_path(ZTRY(rec.field(0, "root", Absent::Fails))));
            d.path = ZTRY(read_opt_plain_path(ZTRY(rec.field(1, "path", Absent::IsNull))));
            return PaneItemState(std::move(d));
        }
        case PaneKind::GitDiff: {
            // As an array, ["a","b",true] gives root a, path b and staged true; all three are
            // required.
            auto rec = ZTRY(jr::Record::open(v, "struct DiffRequest", 3));
            DiffRequest d;
            d.root = ZTRY(read_path(ZTRY(rec.field(0, "root", Absent::Fails))));
            d.path = ZTRY(read_path(ZTRY(rec.field(1, "path", Absent::Fails))));
            d.staged = ZTRY(jr::read_bool(*ZTRY(rec.field(2, "staged", Absent::Fails))));
            return PaneItemState(std::move(d));
        }
        case PaneKind::Archived: {
            auto rec = ZTRY(jr::Record::open(v, "struct Member", 2));
            Member m;
            m.archive = ZTRY(read_path(ZTRY(rec.field(0, "archive", Absent::Fails))));
            m.path = ZTRY(read_path(ZTRY(rec.field(1, "path", Absent::Fails))));
            return PaneItemState(std::move(m));
        }
        case PaneKind::Files:
            return PaneItemState(FilesState{ZTRY(read_path(&v))});
        case PaneKind::Web: {
            auto rec = ZTRY(jr::Record::open(v, "struct BrowserState", 2));
            BrowserState b;
            const Json& tabs = *ZTRY(rec.field(0, "tabs", Absent::Fails));
            // Checked before the loop, so an object or a string under "tabs" is an error instead
            // of being walked as a list. An empty array passes and gives no tabs.
            if (!tabs.is_array())
                return jr::invalid_type(tabs, "a sequence");
            for (const Json& t : tabs) {
                // Each tab is a record of its own; one that cannot be read fails the whole pane
                // instead of being skipped. A missing url is accepted, a missing title is not.
                auto page = ZTRY(jr::Record::open(t, "struct SavedTab", 2));
                SavedTab saved;
                saved.url = ZTRY(read_opt_string(ZTRY(page.field(0, "url", Absent::IsNull))));
                saved.title = ZTRY(jr::read_string(*ZTRY(page.field(1, "title", Absent::Fails))));
                b.tabs.push_back(std::move(saved));
            }
            b.active = ZTRY(jr::read_u64(*ZTRY(rec.field(1, "active", Absent::Fails))));
            return PaneItemState(std::move(b));
        }
        case PaneKind::Simulator: {
            auto rec = ZTRY(jr::Record::open(v, "struct SimulatorDevice", 4));
            SimulatorDevice d;
            d.udid = ZTRY(jr::read_string(*ZTRY(rec.field(0, "udid", Absent::Fails))));
            d.name = ZTRY(jr::read_string(*ZTRY(rec.field(1, "name", Absent::Fails))));
            d.runtime = ZTRY(jr::read_string(*ZTRY(rec.field(2, "runtime", Absent::Fails))));
            // The one optional field of the four: absent or null leaves the device type unset.
            d.device_type =
                ZTRY(read_opt_plain_path(ZTRY(rec.field(3, "device_type", Absent::IsNull))));
            return PaneItemState(std::move(d));
        }
        case PaneKind::Chat:
            return PaneItemState(ZTRY(ChatState::deserialize(stores, agent::RecordView(v))));
        case PaneKind::Search: {
            auto rec = ZTRY(jr::Record::open(v, "struct SearchState", 2));
            SearchState q;
            q.root = ZTRY(read_path(ZTRY(rec.field(0, "root", Absent::Fails))));
            q.query = ZTRY(jr::read_string(*ZTRY(rec.field(1, "query", Absent::Fails))));
            return PaneItemState(std::move(q));
        }
    }
    // Each case above returns, so this is reached only by an index without a case, such as a name
    // added to kPaneNames but not to the switch.
    return Error("unreachable pane kind");
}

}  // namespace zephrin::app_state
