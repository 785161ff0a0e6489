/*
 * Holds the model choices, favourites and permission modes in maps in memory and mirrors them to a
 * SQLite file that connect opens anew for each piece of work. Changes take one of two paths. Modes
 * and favourites go through with_store, which needs available_, and reach memory after the file
 * has accepted them. Selections and recent models change memory first, are queued in the pending
 * maps and reach the file through save_selection and write_pending, so a failed write loses no
 * choice. A successful load is what makes a store available, either in open or later in
 * write_pending.
 */
#include "chat/models/chat_preferences.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>

#include "agent/harness_lookups.h"
#include "base/bounded_json.h"
#include "base/database_file.h"
#include "base/utf8.h"

namespace zephrin::chat::preferences {

namespace {

constexpr const char* kUnavailable = "Chat preferences are unavailable";

// The packaged TOML reader reaches code its authors took for unreachable when it looks at a
// character above ASCII outside a string or a comment. Valid TOML has such characters only inside
// strings and comments, where '?' is allowed too and anywhere else it is not: replacing each of
// their bytes keeps a valid file valid and an invalid one invalid, and the reader never sees one.
std::optional<std::string> ascii_toml(std::string text) {
    // This check has to come before the replacement: afterwards a malformed byte would be a plain
    // '?' like the rest, and a file that is not UTF-8 would pass as valid TOML inside a string or
    // comment.
    if (!utf8::is_valid(text))
        return std::nullopt;
    for (char& c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            c = '?';
    return text;
}

// A column of a stored row as the load takes it: text only when SQLite holds text there, a count
// only when it holds an integer. A value SQLite would convert (a blob, a real, text that is no
// number) is a row this version cannot read.
Result<std::string> text_of(const sqlite::Statement& st, int column, std::string_view table,
                            std::string_view name) {
    if (!st.is_text(column))
        return Error("A row of " + std::string(table) + " holds a " + std::string(name) +
                     " that is not text");
    return st.column_text(column);
}

Result<int64_t> integer_of(const sqlite::Statement& st, int column, std::string_view table,
                           std::string_view name) {
    if (!st.is_integer(column))
        return Error("A row of " + std::string(table) + " holds a " + std::string(name) +
                     " that is not an integer");
    return st.column_int64(column);
}

// Run on each connect, so every statement must be harmless when repeated. IF NOT EXISTS leaves an
// existing table as it is: changing a column here does not change files already made. The CHECK on
// chat_selection limits it to one row, the overall selection, while harness_selections holds one
// row per harness.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS model_favorites (harness TEXT NOT NULL, model TEXT NOT NULL, "
    "PRIMARY KEY (harness, model));"
    "CREATE TABLE IF NOT EXISTS harness_permissions (harness TEXT PRIMARY KEY NOT NULL, mode TEXT "
    "NOT NULL);"
    "CREATE TABLE IF NOT EXISTS chat_selection (id INTEGER PRIMARY KEY CHECK (id = 1), value TEXT "
    "NOT NULL);"
    "CREATE TABLE IF NOT EXISTS harness_selections (harness TEXT PRIMARY KEY NOT NULL, value TEXT "
    "NOT NULL);"
    "CREATE TABLE IF NOT EXISTS recent_models (harness TEXT NOT NULL, model TEXT NOT NULL, "
    "last_selected INTEGER NOT NULL,PRIMARY KEY (harness, model));"
    "CREATE TABLE IF NOT EXISTS model_catalogs (harness TEXT NOT NULL, directory TEXT NOT NULL, "
    "models TEXT NOT NULL,PRIMARY KEY (harness, directory));";

constexpr const char* kWriteSelection =
    "INSERT INTO chat_selection (id, value) VALUES (1, ?1)\n"
    "                     ON CONFLICT(id) DO UPDATE SET value = excluded.value";
constexpr const char* kWriteHarnessSelection =
    "INSERT INTO harness_selections (harness, value) VALUES (?1, ?2)\n"
    "                     ON CONFLICT(harness) DO UPDATE SET value = excluded.value";
// MAX keeps a stored time from going down: with 1001 in the row, writing 1000 leaves 1001, and
// writing 1002 replaces it.
constexpr const char* kWriteRecent =
    "INSERT INTO recent_models (harness, model, last_selected) VALUES (?1, ?2, ?3)\n"
    "                     ON CONFLICT(harness, model) DO UPDATE SET\n"
    "                        last_selected = MAX(recent_models.last_selected, "
    "excluded.last_selected)";
constexpr const char* kWriteMode =
    "INSERT INTO harness_permissions (harness, mode) VALUES (?1, ?2)\n"
    "             ON CONFLICT(harness) DO UPDATE SET mode = excluded.mode";

void report(const char* prefix, const std::string& error) {
    std::fprintf(stderr, "%s%s\n", prefix, error.c_str());
}

// The store beside `settings_path`, checked and with its tables, for one piece of work. A file
// removed since the last use is made again, so what follows is not written into a lost file.
Result<sqlite::Database> connect(const std::optional<std::filesystem::path>& settings_path) {
    if (!settings_path)
        return Error("Settings directory is unavailable");
    auto db = ZTRY(open_database_file(settings_path->parent_path() / "chat-preferences.sqlite3"));
    // Set before the statements below, so that the table check and the table creation already run
    // with the timeout in force.
    db.set_busy_timeout(5000);
    // The check comes before the creation, so a file that fails it is given none of these tables.
    // The names must match those in kSchema; a table added there belongs in this list too.
    ZTRY(require_known_tables(db, {"model_favorites", "harness_permissions", "chat_selection",
                                   "harness_selections", "recent_models", "model_catalogs"}));
    ZTRY(create_store_tables(db, kSchema));
    return db;
}

}  // namespace

// The order carries meaning: permission_mode falls back to the first entry, so Codex defaults to
// Auto and Claude to Default. An empty list means the harness has no permission mode at all,
// whatever a stored row says.
std::vector<PermissionMode> allowed_modes(Harness harness) {
    switch (harness) {
        case Harness::Codex:
            return {PermissionMode::Auto, PermissionMode::Workspace, PermissionMode::ReadOnly,
                    PermissionMode::FullAccess};
        case Harness::Claude:
            return {PermissionMode::Default, PermissionMode::AcceptEdits, PermissionMode::Plan,
                    PermissionMode::Auto, PermissionMode::BypassPermissions};
        default:
            return {};
    }
}

// These strings are the keys of the stored rows and of the maps in memory. Changing one would
// leave the rows written under the old key unmatched, and the harness would lose its remembered
// choices.
std::string_view harness_key(Harness harness) {
    switch (harness) {
        case Harness::Codex:
            return "Codex";
        case Harness::Claude:
            return "Claude Code";
        case Harness::Pi:
            return "Pi";
        case Harness::Orvik:
            return "orvik";
    }
    return "Codex";
}

// Gives nothing whenever the file is missing, malformed or names a mode not listed here, so the
// caller cannot tell these cases apart and falls back the same way for each. The files are opened
// for reading only.
std::optional<PermissionMode> configured_permission_mode(Harness harness,
                                                         const std::filesystem::path& home) {
    if (harness == Harness::Codex) {
        // toml::parse reports a syntax error by throwing. The empty handler lets it fall to the
        // return below, so a broken config.toml counts as one that asks for nothing.
        try {
            std::ifstream in(home / "config.toml", std::ios::binary);
            if (!in)
                return std::nullopt;
            std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            std::optional<std::string> ascii = ascii_toml(std::move(text));
            if (!ascii)
                return std::nullopt;
            auto config = toml::parse(*ascii, (home / "config.toml").string());
            // The typed read gives an empty optional both for a missing key and for a value of
            // another type, so sandbox_mode = 3 ends here as well.
            auto sandbox = config["sandbox_mode"].value<std::string>();
            if (!sandbox)
                return std::nullopt;
            if (*sandbox == "read-only")
                return PermissionMode::ReadOnly;
            if (*sandbox == "danger-full-access")
                return PermissionMode::FullAccess;
            // An absent approvals_reviewer is an empty optional, which does not equal the literal.
            // Therefore workspace-write alone gives Workspace, and just the exact value
            // auto_review turns it into Auto.
            if (*sandbox == "workspace-write")
                return config["approvals_reviewer"].value<std::string>() == "auto_review"
                           ? PermissionMode::Auto
                           : PermissionMode::Workspace;
        } catch (const std::exception&) {
        }
        return std::nullopt;
    }
    if (harness == Harness::Claude) {
        std::ifstream in(home / "settings.json", std::ios::binary);
        if (!in)
            return std::nullopt;
        // With JsonFailure::Discards a failed parse comes back as a value that is not an object,
        // so the next test covers malformed text as well as a top-level array or number.
        auto settings = parse_json_bounded(in, nullptr, JsonFailure::Discards);
        if (!settings.is_object())
            return std::nullopt;
        auto permissions = settings.find("permissions");
        if (permissions == settings.end() || !permissions->is_object())
            return std::nullopt;
        auto mode = permissions->find("defaultMode");
        if (mode == permissions->end() || !mode->is_string())
            return std::nullopt;
        const std::pair<const char*, PermissionMode> names[] = {
            {"default", PermissionMode::Default},
            {"acceptEdits", PermissionMode::AcceptEdits},
            {"plan", PermissionMode::Plan},
            {"auto", PermissionMode::Auto},
            {"bypassPermissions", PermissionMode::BypassPermissions}};
        for (const auto& [name, value] : names)
            if (mode->get<std::string>() == name)
                return value;
    }
    return std::nullopt;
}

// A failure in the load or in `also` returns the error and drops the half-filled object, so a
// caller never receives preferences that were read in part. Both use the same connection, which
// ends with this function.
Result<ChatPreferences> ChatPreferences::open(
    const std::optional<std::filesystem::path>& settings_path, const Work& also) {
    auto db = ZTRY(connect(settings_path));
    ChatPreferences prefs;
    prefs.settings_path_ = settings_path;
    ZTRY(prefs.load(db));
    if (also)
        ZTRY(also(db));
    prefs.available_ = true;
    return prefs;
}

Result<void> ChatPreferences::with_store(const Work& work) {
    // Refuses before touching the file: while the store has not loaded, its rows may be ones this
    // version cannot read, and nothing may be written over them. Unlike a selection, work refused
    // here is not queued; the caller gets the error.
    if (!available_)
        return Error(kUnavailable);
    auto db = ZTRY(connect(settings_path_));
    return work(db);
}

ChatPreferences ChatPreferences::unavailable(std::optional<std::filesystem::path> settings_path) {
    ChatPreferences prefs;
    prefs.settings_path_ = std::move(settings_path);
    return prefs;
}

// Fills the maps table by table and stops at the first bad row, leaving what was read so far in
// place. It must therefore run on an object that is thrown away on failure, as open and
// write_pending both do.
Result<void> ChatPreferences::load(sqlite::Database& db) {
    // A row this version cannot read fails the load: the store then stays unavailable and
    // writes nothing, so the row (perhaps a newer version's) is kept as it is, and the choices of
    // this run live in memory.
    {
        auto st =
            ZTRY(db.prepare("SELECT harness, mode FROM harness_permissions", sqlite::Reuse::Once));
        while (ZTRY(st.step())) {
            std::string harness = ZTRY(text_of(st, 0, "harness_permissions", "harness"));
            permission_modes_[std::move(harness)] = ZTRY(selection::read_permission_mode(
                ZTRY(text_of(st, 1, "harness_permissions", "mode"))));
        }
    }
    // Runs after the stored modes are in, since a stored mode wins over the harness's own
    // configuration. A configured mode goes into memory alone and is not saved, so a later edit of
    // that configuration is seen at the next open.
    for (Harness h : {Harness::Codex, Harness::Claude, Harness::Pi, Harness::Orvik}) {
        std::string key(harness_key(h));
        if (permission_modes_.count(key))
            continue;
        if (auto home = agent::harness_home_dir(h))
            if (auto mode = configured_permission_mode(h, *home))
                permission_modes_[key] = *mode;
    }
    {
        // Bounds the cached model lists, which this class does not read itself. The rows with the
        // 1000 highest rowids stay: of 1200 rows, the 200 with the lowest rowids are deleted.
        auto trim =
            ZTRY(db.prepare("DELETE FROM model_catalogs WHERE rowid NOT IN\n"
                            "    (SELECT rowid FROM model_catalogs ORDER BY rowid DESC LIMIT ?1)",
                            sqlite::Reuse::Once));
        trim.bind(1, 1000);
        ZTRY(trim.run());
    }
    {
        auto st =
            ZTRY(db.prepare("SELECT value FROM chat_selection WHERE id = 1", sqlite::Reuse::Once));
        if (ZTRY(st.step()))
            selection_ =
                ZTRY(selection::read_selection(ZTRY(text_of(st, 0, "chat_selection", "value"))));
    }
    {
        auto st =
            ZTRY(db.prepare("SELECT harness, model FROM model_favorites", sqlite::Reuse::Once));
        while (ZTRY(st.step())) {
            std::string harness = ZTRY(text_of(st, 0, "model_favorites", "harness"));
            favorites_.emplace(std::move(harness),
                               ZTRY(text_of(st, 1, "model_favorites", "model")));
        }
    }
    {
        auto st = ZTRY(db.prepare("SELECT harness, model, last_selected FROM recent_models",
                                  sqlite::Reuse::Once));
        while (ZTRY(st.step())) {
            std::string harness = ZTRY(text_of(st, 0, "recent_models", "harness"));
            std::string model = ZTRY(text_of(st, 1, "recent_models", "model"));
            recent_models_[{std::move(harness), std::move(model)}] =
                ZTRY(integer_of(st, 2, "recent_models", "last_selected"));
        }
    }
    {
        auto st =
            ZTRY(db.prepare("SELECT harness, value FROM harness_selections", sqlite::Reuse::Once));
        while (ZTRY(st.step())) {
            std::string harness = ZTRY(text_of(st, 0, "harness_selections", "harness"));
            harness_selections_[std::move(harness)] = ZTRY(
                selection::read_selection(ZTRY(text_of(st, 1, "harness_selections", "value"))));
        }
    }
    return {};
}

// A stored mode counts only if the harness offers it. With Default stored for Codex, the row is
// found but is not in the list, so the answer is Auto, the first entry.
std::optional<PermissionMode> ChatPreferences::permission_mode(Harness harness) const {
    auto allowed = allowed_modes(harness);
    if (allowed.empty())
        return std::nullopt;
    auto it = permission_modes_.find(std::string(harness_key(harness)));
    if (it != permission_modes_.end() &&
        std::find(allowed.begin(), allowed.end(), it->second) != allowed.end())
        return it->second;
    return allowed.front();
}

// Memory changes after the write has succeeded, so a failed call leaves the mode in use as it was.
// The mode is not compared with allowed_modes here; permission_mode does that on reading.
Result<void> ChatPreferences::set_permission_mode(Harness harness, PermissionMode mode) {
    ZTRY(with_store([&](sqlite::Database& db) -> Result<void> {
        auto st = ZTRY(db.prepare(kWriteMode));
        st.bind(1, harness_key(harness)).bind(2, selection::write_permission_mode(mode));
        return st.run();
    }));
    permission_modes_[std::string(harness_key(harness))] = mode;
    return {};
}

std::optional<std::string> ChatPreferences::lookup(Harness harness) const {
    // The overall selection answers first, even when it has no model: the result is then empty and
    // the per-harness entry is not consulted.
    if (selection_ && selection_->harness == harness)
        return selection_->model;
    auto it = harness_selections_.find(std::string(harness_key(harness)));
    if (it != harness_selections_.end())
        return it->second.model;
    return std::nullopt;
}

// Memory is updated before the write is tried, so the choice holds in this run even if saving
// fails. The pending map has one slot per harness: a second choice for the same harness replaces
// the one still waiting, and the last one is written.
void ChatPreferences::record_selection(Harness harness, std::optional<std::string> model,
                                       std::optional<std::string> reasoning) {
    Selection s{harness, std::move(model), std::move(reasoning)};
    selection_ = s;
    std::string key(harness_key(harness));
    harness_selections_[key] = s;
    pending_selections_[key] = s;
    save_selection();
}

void ChatPreferences::note_recent_model(Harness harness, const std::string& model, int64_t now_us) {
    // The floor is one above the largest known time, so the newest choice sorts last whatever the
    // clock says. With 1000 recorded and a clock at 10, the floor is 1001 and so is the stamp.
    // With no entries the floor is 1, which also lifts a zero or negative clock. A time already at
    // the int64 maximum is kept, since adding one would overflow.
    int64_t floor = 1;
    for (const auto& [_, t] : recent_models_)
        floor = std::max(floor, t == std::numeric_limits<int64_t>::max() ? t : t + 1);
    int64_t stamp = std::max(now_us, floor);
    std::pair<std::string, std::string> key{std::string(harness_key(harness)), model};
    recent_models_[key] = stamp;
    pending_recent_[key] = stamp;
    save_selection();
}

Result<void> ChatPreferences::toggle_favorite(Harness harness, const std::string& model) {
    std::pair<std::string, std::string> key{std::string(harness_key(harness)), model};
    // Memory decides whether this adds or removes. Both statements take the harness as ?1 and the
    // model as ?2, so one pair of bindings serves either, and the set changes only after the
    // statement has succeeded.
    bool present = favorites_.count(key) > 0;
    ZTRY(with_store([&](sqlite::Database& db) -> Result<void> {
        auto st = ZTRY(
            db.prepare(present ? "DELETE FROM model_favorites WHERE harness = ?1 AND model = ?2"
                               : "INSERT INTO model_favorites (harness, model) VALUES (?1, ?2)"));
        st.bind(1, key.first).bind(2, key.second);
        return st.run();
    }));
    if (present)
        favorites_.erase(key);
    else
        favorites_.insert(key);
    return {};
}

// A store unavailable so far becomes available once its file opens and loads here; what the load
// read is dropped, the choices made meanwhile stand.
Result<void> ChatPreferences::write_pending() {
    auto db = ZTRY(connect(settings_path_));
    if (!available_) {
        // Loading into a separate object tests that every row can be read without overwriting the
        // choices in memory. If it fails, the function returns before the transaction and the
        // file's rows stay as they were.
        ChatPreferences check;
        ZTRY(check.load(db));
        available_ = true;
    }
    // One transaction, so a failure partway leaves none of the pending changes in the file. The
    // caller still holds them all and can repeat the whole set.
    return sqlite::in_transaction(db, sqlite::Begin::Deferred, [&]() -> Result<void> {
        if (!pending_selections_.empty()) {
            auto st = ZTRY(db.prepare(kWriteSelection));
            // Dereferencing is sound because record_selection sets selection_ whenever it adds a
            // pending entry. The overall row is written once, with the latest choice, however many
            // harnesses are waiting.
            st.bind(1, selection::write_selection(*selection_));
            ZTRY(st.run());
            for (const auto& [key, s] : pending_selections_) {
                auto per = ZTRY(db.prepare(kWriteHarnessSelection));
                per.bind(1, key).bind(2, selection::write_selection(s));
                ZTRY(per.run());
            }
        }
        for (const auto& [key, stamp] : pending_recent_) {
            auto st = ZTRY(db.prepare(kWriteRecent));
            st.bind(1, key.first).bind(2, key.second).bind(3, stamp);
            ZTRY(st.run());
        }
        return {};
    });
}

void ChatPreferences::save_selection() {
    // Makes a repeated call cheap: with nothing waiting, the file is not even opened.
    if (!has_pending())
        return;
    if (auto written = write_pending(); !written) {
        report("Saving chat selection; will retry: ", written.error().to_string());
        return;
    }
    // Cleared only after the transaction has succeeded; clearing earlier would lose the choices
    // that the next call is meant to retry.
    pending_selections_.clear();
    pending_recent_.clear();
}

}  // namespace zephrin::chat::preferences
