/*
 * Finds the file in which a chat's harness recorded its session, going from the session id to a
 * path or a message for the user. The id is vetted first, then the harness's home is looked up,
 * and only then is the disk searched. Orvik has two fixed places that are tried in order; the
 * others need a walk through a folder tree for the newest file with a matching end.
 */
#include "agent/history/native_session.h"

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

#include "agent/child_process.h"
#include "agent/harness_lookups.h"

namespace zephrin::agent {

bool is_plain_session_id(std::string_view id) {
    if (id.empty())
        return false;
    for (char c : id) {
        // Written as ASCII ranges, so no locale can widen the set; the UTF-8 bytes of an accented
        // letter fail them all.
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

std::optional<std::filesystem::path> newest_file_ending_with(const std::filesystem::path& root,
                                                             std::string_view name) {
    // An explicit stack: a deep tree costs heap, not call depth.
    std::vector<std::filesystem::path> folders{root};
    std::optional<std::filesystem::path> best;
    struct timespec best_time {};
    while (!folders.empty()) {
        std::filesystem::path folder = std::move(folders.back());
        folders.pop_back();
        DIR* dir = ::opendir(folder.c_str());
        // A folder that cannot be opened is passed over, so a missing root ends the loop with
        // nothing found.
        if (!dir)
            continue;
        while (struct dirent* entry = ::readdir(dir)) {
            std::string_view entry_name(entry->d_name);
            if (entry_name == "." || entry_name == "..")
                continue;
            std::filesystem::path path = folder / std::string(entry_name);
            struct stat st {};
            // lstat describes a link itself, so a link to a folder is not S_ISDIR and is not put
            // on the stack, which also keeps link loops out of the walk.
            if (::lstat(path.c_str(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                folders.push_back(std::move(path));
                continue;
            }
            std::string text = utf8_lossy(path.native());
            if (text.size() < name.size() ||
                text.compare(text.size() - name.size(), name.size(), name) != 0)
                continue;
            struct timespec time = st.st_mtim;
            // Nanoseconds only break a tie in whole seconds: 1000 s and 5 ns beats 1000 s and 0
            // ns. On a full tie the earlier find stays.
            bool newer = !best || time.tv_sec > best_time.tv_sec ||
                         (time.tv_sec == best_time.tv_sec && time.tv_nsec > best_time.tv_nsec);
            if (newer) {
                best = std::move(path);
                best_time = time;
            }
        }
        ::closedir(dir);
    }
    return best;
}

Result<std::filesystem::path> native_session_path(const ChatState& chat) {
    if (!chat.session)
        return Error("This chat has not started yet");
    const std::string& id = *chat.session;
    // Checked before any path is built from it.
    if (!is_plain_session_id(id))
        return Error("Invalid session id");
    auto home = harness_home_dir(chat.harness);
    if (!home)
        return Error("The harness's sessions are unavailable");
    Error unavailable("Chat transcript is unavailable");
    if (chat.harness == Harness::Orvik) {
        for (const auto& candidate : {*home / "sessions" / "v2" / id / "log.jsonl",
                                      *home / "sessions" / id / "events.jsonl"}) {
            std::error_code ec;
            // With the error_code overload a failed lookup counts as no file and does not throw.
            if (std::filesystem::is_regular_file(candidate, ec))
                return candidate;
        }
        return unavailable;
    }
    std::filesystem::path root =
        *home / (chat.harness == Harness::Claude ? "projects" : "sessions");
    if (auto found = newest_file_ending_with(root, id + ".jsonl"))
        return *found;
    return unavailable;
}

}  // namespace zephrin::agent
