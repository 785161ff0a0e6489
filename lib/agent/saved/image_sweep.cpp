/*
 * Gathers the image names that the chat input store, the conversation store and the saved session
 * mention, then deletes old files of the image folder that fall outside that set. The gathering
 * comes first and gives up at the first failed read, so a deletion only follows a full set of
 * names. Records are scanned as plain text, not parsed, so a name counts wherever it stands in a
 * record.
 */
#include "agent/saved/image_sweep.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <optional>

#include "agent/child_process.h"
#include "agent/journal/chat_input_store.h"
#include "agent/records/image_attachment.h"
#include "agent/saved/conversation_store.h"
#include "agent/state_dir.h"

namespace zephrin::agent {
namespace {

Result<void> scan_rows(sqlite::Database& db, const char* sql, std::set<std::string>& names) {
    auto statement = ZTRY(db.prepare(sql));
    while (ZTRY(statement.step())) {
        // A value of another type fails the scan, which stops the whole sweep rather than silently
        // leaving names out.
        if (!statement.is_text(0))
            return Error("A stored record is not text");
        scan_image_names(statement.column_text(0), names);
    }
    return {};
}

}  // namespace

void scan_image_names(std::string_view text, std::set<std::string>& names) {
    size_t i = 0;
    while (i < text.size()) {
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        size_t start = i;
        while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])))
            ++i;
        // The run is taken whole before its length is checked, so 65 digits give no name instead
        // of their first 64.
        if (i - start == 64)
            names.insert(std::string(text.substr(start, 64)));
    }
}

void sweep_image_store(AgentStores& stores, const std::optional<std::string>& session_json,
                       std::chrono::system_clock::time_point now) {
    if (!session_json)
        return;
    auto state = agent_state_dir();
    if (!state.ok())
        return;
    std::filesystem::path folder = *state / "images";
    std::set<std::string> names;
    bool read = with_chat_input_store(stores, [&](sqlite::Database& db) -> Result<void> {
                    ZTRY(scan_rows(db, "SELECT queue FROM chat_queues", names));
                    return scan_rows(db, "SELECT state FROM chat_drafts", names);
                }).ok();
    if (!read)
        return;
    read = with_conversation_store(stores, [&](sqlite::Database& db) -> Result<void> {
               return scan_rows(db, "SELECT state FROM chat_transcripts", names);
           }).ok();
    if (!read)
        return;
    scan_image_names(*session_json, names);

    const auto cutoff = std::chrono::system_clock::to_time_t(now - kImageSweepAge);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    // The descriptor belongs to `dir` and closes with it, so it needs no close of its own.
    int dir_fd = ::dirfd(dir);
    while (struct dirent* entry = ::readdir(dir)) {
        std::string_view raw(entry->d_name);
        if (raw == "." || raw == "..")
            continue;
        struct stat st {};
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // Whole seconds are compared, and a file dated exactly at the cutoff stays.
        if (st.st_mtim.tv_sec >= cutoff)
            continue;
        std::string name = utf8_lossy(raw);
        static constexpr std::string_view kPartial = ".partial";
        // A leftover is judged by the image it was meant for: `NAME.partial` stays while a record
        // names `NAME`. The suffix is stripped as often as it occurs, but the deletion below uses
        // the entry's raw name.
        while (name.size() >= kPartial.size() &&
               name.compare(name.size() - kPartial.size(), kPartial.size(), kPartial) == 0)
            name.resize(name.size() - kPartial.size());
        if (names.count(name))
            continue;
        // A record held in memory may name it again without writing the file: spared.
        if (image_known_live(stores, folder, name))
            continue;
        // A folder refuses; the listing goes on either way.
        (void)::unlinkat(dir_fd, entry->d_name, 0);
    }
    ::closedir(dir);
}

}  // namespace zephrin::agent
