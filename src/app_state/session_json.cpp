// The session document's JSON: a compact writer that streams straight into one buffer (fixed key
// order, so an unchanged state always gives the same bytes) and a lenient reader over a parsed
// tree (keys in any order, unknown keys skipped, defaults for keys that older documents lack, the
// array form of records, variant names as strings or one-key objects).
//
// Record key orders (written exactly so):
//   SessionState  workspaces active_workspace window tabs active closed_chats sent chat_homes
//   Workspace     id name directory file_tree_directory selected_tab icon color
//   WindowState   x y width height maximized fullscreen
//   TabState      workspace title pinned bar_closed left idle_deadline stale pane_group
//   PaneGroupState directory layout panes unseen (unseen left out when empty)
//   Layout        root active next_id
//   ClosedChatState title tab;  SentState tab pane text;  ChatHome harness session workspace

#include <array>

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

// read_tab goes by position here: index 0 is read as Manual and the other as Agent. write_tab
// spells the two keys itself, so reordering this table would make the reader take one title form
// for the other without changing what is written.
constexpr std::array<std::string_view, 2> kTitleNames = {"Manual", "Agent"};
// read_node takes index 0 as a pane and the other as a split, while write_node spells both keys
// itself; the order here has to stay in step with those two.
constexpr std::array<std::string_view, 2> kNodeNames = {"Pane", "Split"};
// Indexed with the numeric value of Axis when writing and cast back from the found index when
// reading, so the order must be that of the enum's values.
constexpr std::array<std::string_view, 2> kAxisNames = {"Horizontal", "Vertical"};
// Deeper split trees than this are refused while reading (the checks allow 64 levels).
constexpr uint32_t kMaxReadDepth = 200;

// ---- writing ----

class Writer {
public:
    // Keeps a reference to the caller's buffer and holds no text of its own. That lets write_group
    // append a pane item to the same string between two Writer calls and still get the bytes in
    // order; the buffer must outlive the Writer.
    explicit Writer(std::string& out) : out_(out) {}

    void raw(std::string_view s) { out_ += s; }
    // Sets the comma between members, so the first member of an object must pass true: key("id",
    // true) gives "id": and a following key("name") gives ,"name":. Array elements get no comma
    // from here; the loops that write them add their own. The name goes in unescaped, so it must
    // be plain text.
    void key(std::string_view k, bool first = false) {
        if (!first)
            out_ += ',';
        out_ += '"';
        out_ += k;
        out_ += "\":";
    }
    void str(std::string_view s) { jt::append_string(out_, s); }
    // Fails on a path whose bytes are not UTF-8. The test comes before the append, but by then the
    // key and the text before it are already in the buffer, so an error leaves unfinished JSON
    // behind.
    Result<void> path(const Path& p) {
        if (!jt::is_valid_utf8(p.native()))
            return Error(std::string(texts::kInvalidUtf8Path));
        jt::append_string(out_, p.native());
        return ok();
    }
    Result<void> opt_path(const std::optional<Path>& p) {
        if (!p) {
            out_ += "null";
            return ok();
        }
        return path(*p);
    }
    void u64(uint64_t v) { jt::append_u64(out_, v); }
    void i64(int64_t v) { jt::append_i64(out_, v); }
    void f32(float v) { jt::append_f32(out_, v); }
    void boolean(bool v) { jt::append_bool(out_, v); }
    // Serves optional values of 32 and of 64 bits. An empty one becomes null and does not drop the
    // key.
    template <typename T>
    void opt_u64(const std::optional<T>& v) {
        if (v) {
            u64(*v);
        } else {
            out_ += "null";
        }
    }
    void opt_str(const std::optional<std::string>& v) {
        if (v) {
            str(*v);
        } else {
            out_ += "null";
        }
    }

private:
    std::string& out_;
};

// Writes the tree from the node down, first child before second, by calling itself for each half
// of a split. A split of panes 1 and 2 gets {"Pane":1} as first and {"Pane":2} as second. It sets
// no depth limit, so a tree has to stay within what read_node accepts to be read again.
void write_node(Writer& w, const LayoutNode& node) {
    if (const auto* pane = std::get_if<PaneNode>(&node.node)) {
        w.raw("{\"Pane\":");
        w.u64(pane->id);
        w.raw("}");
        return;
    }
    const auto& split = std::get<SplitNode>(node.node);
    w.raw("{\"Split\":{");
    w.key("id", true);
    w.u64(split.id);
    w.key("axis");
    w.str(kAxisNames[static_cast<size_t>(split.axis)]);
    w.key("ratio");
    w.f32(split.ratio);
    w.key("first");
    write_node(w, *split.first);
    w.key("second");
    write_node(w, *split.second);
    w.raw("}}");
}

// `out` must be the very string that `w` writes to: pane items are appended to `out` directly,
// between brackets that `w` has put there. With two different strings the items would land outside
// their pairs. An error from the directory or from a pane returns at once and leaves the text cut
// off in the middle.
Result<void> write_group(agent::AgentStores& stores, Writer& w, std::string& out,
                         const PaneGroupState& g) {
    w.raw("{");
    w.key("directory", true);
    ZTRY(w.path(g.directory));
    w.key("layout");
    w.raw("{");
    w.key("root", true);
    if (g.layout.root) {
        write_node(w, *g.layout.root);
    } else {
        w.raw("null");
    }
    w.key("active");
    w.u64(g.layout.active);
    w.key("next_id");
    w.u64(g.layout.next_id);
    w.raw("}");
    w.key("panes");
    w.raw("[");
    for (size_t i = 0; i < g.panes.size(); ++i) {
        if (i)
            w.raw(",");
        w.raw("[");
        w.u64(g.panes[i].first);
        w.raw(",");
        ZTRY(write_pane_item(stores, g.panes[i].second, out));
        w.raw("]");
    }
    w.raw("]");
    // The reader leaves its list empty when this key is missing, so both sides agree without it.
    if (!g.unseen.empty()) {
        w.key("unseen");
        w.raw("[");
        for (size_t i = 0; i < g.unseen.size(); ++i) {
            if (i)
                w.raw(",");
            w.u64(g.unseen[i]);
        }
        w.raw("]");
    }
    w.raw("}");
    return ok();
}

Result<void> write_tab(agent::AgentStores& stores, Writer& w, std::string& out, const TabState& t) {
    // Tested before the first byte of the tab, because the seconds are cast to unsigned further
    // down: -1 would come out as 18446744073709551615, which read_tab refuses as too large.
    if (t.left.secs < 0)
        return Error(std::string(texts::kTimeBeforeEpoch));
    w.raw("{");
    w.key("workspace", true);
    w.opt_u64(t.workspace);
    w.key("title");
    // Three forms: null without a title, {"Manual":"Notes"} for a manual one, and
    // {"Agent":{"pane":1,"title":"agent"}} for one that names a pane id.
    if (!t.title) {
        w.raw("null");
    } else if (const auto* m = std::get_if<ManualTitle>(&*t.title)) {
        w.raw("{\"Manual\":");
        w.str(m->title);
        w.raw("}");
    } else {
        const auto& a = std::get<AgentTitle>(*t.title);
        w.raw("{\"Agent\":{");
        w.key("pane", true);
        w.u64(a.pane);
        w.key("title");
        w.str(a.title);
        w.raw("}}");
    }
    w.key("pinned");
    w.boolean(t.pinned);
    w.key("bar_closed");
    w.boolean(t.bar_closed);
    w.key("left");
    w.raw("{\"secs_since_epoch\":");
    w.u64(static_cast<uint64_t>(t.left.secs));
    w.raw(",\"nanos_since_epoch\":");
    w.u64(t.left.nanos);
    w.raw("}");
    w.key("idle_deadline");
    w.raw("{\"secs\":");
    w.u64(t.idle_deadline.secs);
    w.raw(",\"nanos\":");
    w.u64(t.idle_deadline.nanos);
    w.raw("}");
    w.key("stale");
    w.boolean(t.stale);
    w.key("pane_group");
    ZTRY(write_group(stores, w, out, t.pane_group));
    w.raw("}");
    return ok();
}

// ---- reading ----

Result<Path> read_path(const Json& v) {
    return Path(ZTRY(jr::read_string(v)));
}

Result<std::optional<Path>> read_opt_path(const Json* v) {
    if (!v || v->is_null())
        return std::optional<Path>();
    return std::optional<Path>(ZTRY(read_path(*v)));
}
Result<std::optional<uint32_t>> read_opt_u32(const Json* v) {
    if (!v || v->is_null())
        return std::optional<uint32_t>();
    return std::optional<uint32_t>(ZTRY(jr::read_u32(*v)));
}
Result<std::optional<uint64_t>> read_opt_u64(const Json* v) {
    if (!v || v->is_null())
        return std::optional<uint64_t>();
    return std::optional<uint64_t>(ZTRY(jr::read_u64(*v)));
}

// secs + nanos with the nanoseconds carried into the seconds.
Result<std::pair<uint64_t, uint32_t>> read_time(const Json& v, std::string_view name,
                                                std::string_view secs_key,
                                                std::string_view nanos_key) {
    // Nanoseconds of a second or more are accepted and folded in: 10 seconds with 1500000000
    // nanoseconds gives a carry of 1, so 11 seconds and 500000000. A 32-bit count of nanoseconds
    // can carry 4 seconds at the most.
    auto rec = ZTRY(jr::Record::open(v, name, 2));
    uint64_t secs = ZTRY(jr::read_u64(*ZTRY(rec.field(0, secs_key, Absent::Fails))));
    uint32_t nanos = ZTRY(jr::read_u32(*ZTRY(rec.field(1, nanos_key, Absent::Fails))));
    uint64_t carry = nanos / 1'000'000'000u;
    // Compares by subtraction, since adding first would wrap around near the 64-bit limit and give
    // a small, wrong time.
    if (secs > UINT64_MAX - carry)
        return Error("overflow in Duration::new");
    return std::pair<uint64_t, uint32_t>{secs + carry, nanos % 1'000'000'000u};
}

// Depth counts from 0 at the root and grows by one per split, so depth 200 is still read and 201
// is refused. The limit bounds how much stack this recursion can use on a deeply nested document.
Result<LayoutNode> read_node(const Json& v, uint32_t depth) {
    if (depth > kMaxReadDepth)
        return Error("recursion limit exceeded");
    auto variant = ZTRY(jr::read_variant(v, kNodeNames));
    if (variant.index == 0)
        return LayoutNode{PaneNode{ZTRY(jr::read_u32(*variant.content))}};
    const Json& s = *variant.content;
    // A split is accepted only with named keys; the array form that the plain records allow is
    // turned off.
    auto rec = ZTRY(jr::Record::open(s, "struct variant Split", 5, /*allow_array=*/false));
    // Every part is read before the split is built: leaving a brace initializer early from
    // inside ZTRY would skip destroying the children already boxed in it.
    uint32_t id = ZTRY(jr::read_u32(*ZTRY(rec.field(0, "id", Absent::Fails))));
    auto axis = static_cast<Axis>(
        ZTRY(jr::read_unit_variant(*ZTRY(rec.field(1, "axis", Absent::Fails)), kAxisNames)));
    float ratio = ZTRY(jr::read_f32(*ZTRY(rec.field(2, "ratio", Absent::Fails))));
    LayoutNode first = ZTRY(read_node(*ZTRY(rec.field(3, "first", Absent::Fails)), depth + 1));
    LayoutNode second = ZTRY(read_node(*ZTRY(rec.field(4, "second", Absent::Fails)), depth + 1));
    return LayoutNode{SplitNode{id, axis, ratio, std::move(first), std::move(second)}};
}

// Reads the form only: ids named by the layout, by the unseen list and by the panes are not
// compared with each other, and repeated ids are kept. One unreadable pane fails the whole group,
// and with it the tab.
Result<PaneGroupState> read_group(agent::AgentStores& stores, const Json& v) {
    auto rec = ZTRY(jr::Record::open(v, "struct PaneGroupState", 4));
    PaneGroupState g;
    g.directory = ZTRY(read_path(*ZTRY(rec.field(0, "directory", Absent::Fails))));
    {
        auto lay = ZTRY(
            jr::Record::open(*ZTRY(rec.field(1, "layout", Absent::Fails)), "struct Layout", 3));
        // A layout without a root is accepted, and g.layout.root then stays unset; active and
        // next_id must be given even so.
        const Json* root = ZTRY(lay.field(0, "root", Absent::IsNull));
        if (root && !root->is_null())
            g.layout.root = ZTRY(read_node(*root, 0));
        g.layout.active = ZTRY(jr::read_u32(*ZTRY(lay.field(1, "active", Absent::Fails))));
        g.layout.next_id = ZTRY(jr::read_u32(*ZTRY(lay.field(2, "next_id", Absent::Fails))));
    }
    const Json& panes = *ZTRY(rec.field(2, "panes", Absent::Fails));
    if (!panes.is_array())
        return jr::invalid_type(panes, "a sequence");
    for (const Json& entry : panes) {
        if (!entry.is_array())
            return jr::invalid_type(entry, "a tuple of size 2");
        if (entry.size() != 2)
            return Error("invalid length " + std::to_string(entry.size()) +
                         ", expected a tuple of size 2");
        uint32_t id = ZTRY(jr::read_u32(entry[0]));
        g.panes.emplace_back(id, ZTRY(read_pane_item(stores, entry[1])));
    }
    if (const Json* unseen = ZTRY(rec.field(3, "unseen", Absent::Default))) {
        if (!unseen->is_array())
            return jr::invalid_type(*unseen, "a sequence");
        for (const Json& id : *unseen)
            g.unseen.push_back(ZTRY(jr::read_u32(id)));
    }
    return g;
}

// The numbers given to rec.field are the positions of the values in the array form, so they must
// follow the written key order. Workspace and title may be missing or null, pinned and pane_group
// are required, and the rest have defaults.
Result<TabState> read_tab(agent::AgentStores& stores, const Json& v) {
    auto rec = ZTRY(jr::Record::open(v, "struct TabState", 8));
    TabState t;
    t.workspace = ZTRY(read_opt_u32(ZTRY(rec.field(0, "workspace", Absent::IsNull))));
    if (const Json* title = ZTRY(rec.field(1, "title", Absent::IsNull));
        title && !title->is_null()) {
        auto variant = ZTRY(jr::read_variant(*title, kTitleNames));
        if (variant.index == 0) {
            t.title = ManualTitle{ZTRY(jr::read_string(*variant.content))};
        } else {
            auto a = ZTRY(jr::Record::open(*variant.content, "struct variant Agent", 2, false));
            AgentTitle agent;
            agent.pane = ZTRY(jr::read_u32(*ZTRY(a.field(0, "pane", Absent::Fails))));
            agent.title = ZTRY(jr::read_string(*ZTRY(a.field(1, "title", Absent::Fails))));
            t.title = std::move(agent);
        }
    }
    t.pinned = ZTRY(jr::read_bool(*ZTRY(rec.field(2, "pinned", Absent::Fails))));
    if (const Json* b = ZTRY(rec.field(3, "bar_closed", Absent::Default)))
        t.bar_closed = ZTRY(jr::read_bool(*b));
    if (const Json* left = ZTRY(rec.field(4, "left", Absent::Default))) {
        auto [secs, nanos] =
            ZTRY(read_time(*left, "struct SystemTime", "secs_since_epoch", "nanos_since_epoch"));
        // The stored seconds are unsigned but WallTime is given signed ones. A larger value would
        // turn negative in the cast, and write_tab would then refuse to save the tab.
        if (secs > static_cast<uint64_t>(INT64_MAX))
            return Error("overflow deserializing SystemTime");
        t.left = WallTime{static_cast<int64_t>(secs), nanos};
    } else {
        // A tab without this key counts as left at the moment of reading, so reading the same text
        // twice can give two different values.
        t.left = WallTime::now();
    }
    if (const Json* d = ZTRY(rec.field(5, "idle_deadline", Absent::Default))) {
        auto [secs, nanos] = ZTRY(read_time(*d, "struct Duration", "secs", "nanos"));
        t.idle_deadline = AwakeTime{secs, nanos};
    } else {
        // 25200 seconds are 7 hours, counted from now on the awake clock.
        t.idle_deadline = awake_clock_deadline(25'200);
    }
    if (const Json* s = ZTRY(rec.field(6, "stale", Absent::Default)))
        t.stale = ZTRY(jr::read_bool(*s));
    // In the array form every earlier value must be present, so pane_group is always given.
    t.pane_group = ZTRY(read_group(stores, *ZTRY(rec.field(7, "pane_group", Absent::Fails))));
    return t;
}

// All or nothing: the first entry that fails ends the read, and the entries read before it are
// dropped. A null pointer gives an empty list, which covers keys that may be missing, but a value
// that is present and not an array is an error.
template <typename T, typename F>
Result<std::vector<T>> read_list(const Json* v, F read_one) {
    std::vector<T> out;
    if (!v)
        return out;
    if (!v->is_array())
        return jr::invalid_type(*v, "a sequence");
    out.reserve(v->size());
    for (const Json& e : *v)
        out.push_back(ZTRY(read_one(e)));
    return out;
}

Result<Workspace> read_workspace(const Json& v) {
    auto rec = ZTRY(jr::Record::open(v, "struct Workspace", 7));
    Workspace w;
    w.id = ZTRY(jr::read_u32(*ZTRY(rec.field(0, "id", Absent::Fails))));
    w.name = ZTRY(jr::read_string(*ZTRY(rec.field(1, "name", Absent::Fails))));
    w.directory = ZTRY(read_path(*ZTRY(rec.field(2, "directory", Absent::Fails))));
    w.file_tree_directory =
        ZTRY(read_opt_path(ZTRY(rec.field(3, "file_tree_directory", Absent::IsNull))));
    w.selected_tab = ZTRY(read_opt_u64(ZTRY(rec.field(4, "selected_tab", Absent::IsNull))));
    w.icon = ZTRY(read_opt_u64(ZTRY(rec.field(5, "icon", Absent::IsNull))));
    w.color = ZTRY(read_opt_u32(ZTRY(rec.field(6, "color", Absent::IsNull))));
    return w;
}

// One bad value fails the whole window, so the salvaging reader falls back to a complete default
// window and not to a mix of stored and default values.
Result<WindowState> read_window(const Json& v) {
    auto rec = ZTRY(jr::Record::open(v, "struct WindowState", 6));
    WindowState w;
    w.x = ZTRY(jr::read_f32(*ZTRY(rec.field(0, "x", Absent::Fails))));
    w.y = ZTRY(jr::read_f32(*ZTRY(rec.field(1, "y", Absent::Fails))));
    w.width = ZTRY(jr::read_f32(*ZTRY(rec.field(2, "width", Absent::Fails))));
    w.height = ZTRY(jr::read_f32(*ZTRY(rec.field(3, "height", Absent::Fails))));
    w.maximized = ZTRY(jr::read_bool(*ZTRY(rec.field(4, "maximized", Absent::Fails))));
    w.fullscreen = ZTRY(jr::read_bool(*ZTRY(rec.field(5, "fullscreen", Absent::Fails))));
    return w;
}

Result<ClosedChatState> read_closed(agent::AgentStores& stores, const Json& v) {
    auto rec = ZTRY(jr::Record::open(v, "struct ClosedChatState", 2));
    ClosedChatState c;
    c.title = ZTRY(jr::read_string(*ZTRY(rec.field(0, "title", Absent::Fails))));
    c.tab = ZTRY(read_tab(stores, *ZTRY(rec.field(1, "tab", Absent::Fails))));
    return c;
}

Result<SentState> read_sent(const Json& v) {
    auto rec = ZTRY(jr::Record::open(v, "struct SentState", 3));
    SentState s;
    s.tab = ZTRY(jr::read_u64(*ZTRY(rec.field(0, "tab", Absent::Fails))));
    s.pane = ZTRY(jr::read_u32(*ZTRY(rec.field(1, "pane", Absent::Fails))));
    s.text = ZTRY(jr::read_string(*ZTRY(rec.field(2, "text", Absent::Fails))));
    return s;
}

Result<ChatHome> read_home(const Json& v) {
    auto rec = ZTRY(jr::Record::open(v, "struct ChatHome", 3));
    ChatHome h;
    // The position of the name in kHarnessNames becomes the enum value, so that table must keep
    // the order of Harness.
    h.harness = static_cast<Harness>(ZTRY(jr::read_unit_variant(
        *ZTRY(rec.field(0, "harness", Absent::Fails)), persist::kHarnessNames)));
    h.session = ZTRY(jr::read_string(*ZTRY(rec.field(1, "session", Absent::Fails))));
    h.workspace = ZTRY(read_opt_u32(ZTRY(rec.field(2, "workspace", Absent::IsNull))));
    return h;
}

}  // namespace

// Appends to `out` without clearing it, so the caller must pass an empty string to get a document
// of its own. On failure the text written so far stays in `out` and is not valid JSON; only the
// text of an ok result may be stored. `stores` is handed down to write_pane_item and not used
// otherwise.
Result<void> SessionState::write_json(agent::AgentStores& stores, std::string& out) const {
    Writer w(out);
    w.raw("{");
    w.key("workspaces", true);
    w.raw("[");
    for (size_t i = 0; i < workspaces.size(); ++i) {
        const Workspace& ws = workspaces[i];
        if (i)
            w.raw(",");
        w.raw("{");
        w.key("id", true);
        w.u64(ws.id);
        w.key("name");
        w.str(ws.name);
        w.key("directory");
        ZTRY(w.path(ws.directory));
        w.key("file_tree_directory");
        ZTRY(w.opt_path(ws.file_tree_directory));
        w.key("selected_tab");
        w.opt_u64(ws.selected_tab);
        w.key("icon");
        w.opt_u64(ws.icon);
        w.key("color");
        w.opt_u64(ws.color);
        w.raw("}");
    }
    w.raw("]");
    w.key("active_workspace");
    w.u64(active_workspace);
    w.key("window");
    w.raw("{");
    w.key("x", true);
    w.f32(window.x);
    w.key("y");
    w.f32(window.y);
    w.key("width");
    w.f32(window.width);
    w.key("height");
    w.f32(window.height);
    w.key("maximized");
    w.boolean(window.maximized);
    w.key("fullscreen");
    w.boolean(window.fullscreen);
    w.raw("}");
    w.key("tabs");
    w.raw("[");
    // No tab is skipped and the order is kept, because drafts are stored by tab position and would
    // otherwise meet the wrong tab after a read.
    for (size_t i = 0; i < tabs.size(); ++i) {
        if (i)
            w.raw(",");
        ZTRY(write_tab(stores, w, out, tabs[i]));
    }
    w.raw("]");
    w.key("active");
    w.opt_u64(active);
    w.key("closed_chats");
    w.raw("[");
    for (size_t i = 0; i < closed_chats.size(); ++i) {
        if (i)
            w.raw(",");
        w.raw("{");
        w.key("title", true);
        w.str(closed_chats[i].title);
        w.key("tab");
        ZTRY(write_tab(stores, w, out, closed_chats[i].tab));
        w.raw("}");
    }
    w.raw("]");
    w.key("sent");
    w.raw("[");
    for (size_t i = 0; i < sent.size(); ++i) {
        if (i)
            w.raw(",");
        w.raw("{");
        w.key("tab", true);
        w.u64(sent[i].tab);
        w.key("pane");
        w.u64(sent[i].pane);
        w.key("text");
        w.str(sent[i].text);
        w.raw("}");
    }
    w.raw("]");
    w.key("chat_homes");
    w.raw("[");
    for (size_t i = 0; i < chat_homes.size(); ++i) {
        if (i)
            w.raw(",");
        w.raw("{");
        w.key("harness", true);
        w.str(persist::harness_name(chat_homes[i].harness));
        w.key("session");
        w.str(chat_homes[i].session);
        w.key("workspace");
        w.opt_u64(chat_homes[i].workspace);
        w.raw("}");
    }
    w.raw("]}");
    return ok();
}

// The strict reader: the first error at any depth ends it, and no partly filled state comes back.
// Old web panes must have passed through upgrade_old_web_panes before, because read_pane_item
// refuses a Web value that is a plain string.
Result<SessionState> SessionState::read_json(agent::AgentStores& stores, const Json& tree) {
    auto rec = ZTRY(jr::Record::open(tree, "struct SessionState", 8));
    SessionState s;
    s.workspaces =
        ZTRY(read_list<Workspace>(ZTRY(rec.field(0, "workspaces", Absent::Fails)), read_workspace));
    s.active_workspace = ZTRY(jr::read_u32(*ZTRY(rec.field(1, "active_workspace", Absent::Fails))));
    s.window = ZTRY(read_window(*ZTRY(rec.field(2, "window", Absent::Fails))));
    s.tabs = ZTRY(read_list<TabState>(ZTRY(rec.field(3, "tabs", Absent::Fails)),
                                      [&](const Json& v) { return read_tab(stores, v); }));
    s.active = ZTRY(read_opt_u64(ZTRY(rec.field(4, "active", Absent::IsNull))));
    s.closed_chats =
        ZTRY(read_list<ClosedChatState>(ZTRY(rec.field(5, "closed_chats", Absent::Default)),
                                        [&](const Json& v) { return read_closed(stores, v); }));
    s.sent = ZTRY(read_list<SentState>(ZTRY(rec.field(6, "sent", Absent::Default)), read_sent));
    s.chat_homes =
        ZTRY(read_list<ChatHome>(ZTRY(rec.field(7, "chat_homes", Absent::Default)), read_home));
    return s;
}

// Keeps what can be read: a bad entry costs only itself and a bad single value falls back to its
// default, with a line added to `notes` for what could not be read. It fails only when the root
// cannot be opened as a record, while read_json gives up at the first loss.
Result<SessionState> SessionState::read_json_salvaging(agent::AgentStores& stores, const Json& tree,
                                                       std::vector<std::string>& notes) {
    auto rec = ZTRY(jr::Record::open(tree, "struct SessionState", 8));
    SessionState s;
    auto reset = [&](std::string_view what, const Error& e) {
        notes.push_back(std::string(texts::kResetSaved) + std::string(what) + ": " + e.to_string());
    };
    // The entries of one list, each read on its own; `read_one` returns false for a loss.
    auto each = [&](size_t index, std::string_view key, Absent absent, std::string_view lost,
                    auto read_one) {
        auto field = rec.field(index, key, absent);
        if (!field.ok()) {
            reset(key, field.error());
            return;
        }
        const Json* v = *field;
        if (!v)
            return;
        if (!v->is_array()) {
            reset(key, jr::invalid_type(*v, "a sequence"));
            return;
        }
        // An Error from read_one means a loss, nullopt a kept entry. The note carries the position
        // in the stored list, not in the kept one: if entry 1 of three workspaces is lost, the
        // note says 1 although the third entry now sits at position 1.
        for (size_t i = 0; i < v->size(); ++i) {
            if (auto e = read_one((*v)[i]))
                notes.push_back(std::string(lost) + std::to_string(i) + ": " + e->to_string());
        }
    };
    // Makes the reader for lists where a lost entry is simply left out. The list is held by
    // reference and the read function by copy, so the result must not outlive `s`.
    auto keep_into = [](auto& list, auto read) {
        return [&list, read](const Json& v) -> std::optional<Error> {
            auto r = read(v);
            if (!r.ok())
                return r.error();
            list.push_back(std::move(*r));
            return std::nullopt;
        };
    };
    each(0, "workspaces", Absent::Default, texts::kLeftOutWorkspace,
         keep_into(s.workspaces, read_workspace));
    // A missing key keeps the default without a note; a value that is there and cannot be read is
    // noted. The window and `active` below follow the same pattern.
    if (auto f = rec.field(1, "active_workspace", Absent::Default); f.ok() && *f) {
        if (auto id = jr::read_u32(**f); id.ok())
            s.active_workspace = *id;
        else
            reset("active_workspace", id.error());
    }
    if (auto f = rec.field(2, "window", Absent::Default); f.ok() && *f) {
        if (auto w = read_window(**f); w.ok())
            s.window = *w;
        else
            reset("window", w.error());
    }
    // An unreadable tab holds its place as an empty tab, so that drafts stored by position still
    // find theirs; the repair takes it out.
    each(3, "tabs", Absent::Default, texts::kLeftOutTab,
         [&](const Json& v) -> std::optional<Error> {
             // The move takes the tab out of `t` but leaves `t` itself in place, so t.ok() in the
             // return still tells whether the read worked.
             auto t = read_tab(stores, v);
             s.tabs.push_back(t.ok() ? std::move(*t) : TabState{});
             return t.ok() ? std::nullopt : std::optional<Error>(t.error());
         });
    if (auto f = rec.field(4, "active", Absent::Default); f.ok() && *f) {
        if (auto a = read_opt_u64(*f); a.ok())
            s.active = *a;
        else
            reset("active", a.error());
    }
    // From here on lost entries leave no placeholder, so later ones move up.
    each(5, "closed_chats", Absent::Default, texts::kLeftOutClosedChat,
         keep_into(s.closed_chats, [&](const Json& v) { return read_closed(stores, v); }));
    each(6, "sent", Absent::Default, texts::kLeftOutSent, keep_into(s.sent, read_sent));
    each(7, "chat_homes", Absent::Default, texts::kLeftOutChatHome,
         keep_into(s.chat_homes, read_home));
    return s;
}

Result<Json> parse_session_text(std::string_view text) {
    return jr::parse(text, nullptr, kSavedJsonDepthLimit);
}

// Rewrites panes in place from {"Web":"x"} to
// {"Web":{"tabs":[{"url":"x","title":""}],"active":0}}, the form that read_pane_item takes. Values
// of an unexpected shape are passed over without an error and left for the reader to report. A
// second run changes nothing, since an upgraded pane holds an object and is skipped. It looks at
// the root's `tabs` list only.
void upgrade_old_web_panes(Json& tree) {
    if (!tree.is_object())
        return;
    auto tabs = tree.find("tabs");
    if (tabs == tree.end() || !tabs->is_array())
        return;
    static const Json::json_pointer kPanes("/pane_group/panes");
    static const Json::json_pointer kWeb("/1/Web");
    for (Json& tab : *tabs) {
        // Asked first because the non-const subscript with a pointer would create a missing value
        // in the tree.
        if (!tab.contains(kPanes))
            continue;
        Json& panes = tab[kPanes];
        if (!panes.is_array())
            continue;
        for (Json& entry : panes) {
            if (!entry.contains(kWeb))
                continue;
            Json& web = entry[kWeb];
            if (!web.is_string() && !web.is_null())
                continue;
            Json page = Json::object();
            // Copied while `web` still has the old value. A null stays null, which reads back as a
            // tab without an address.
            page["url"] = web;
            page["title"] = "";
            Json upgraded = Json::object();
            upgraded["tabs"] = Json::array({std::move(page)});
            upgraded["active"] = 0;
            web = std::move(upgraded);
        }
    }
}

}  // namespace zephrin::app_state
