/*
 * Turns the raw output of git's status, branch and stash listings into owned structs. The three
 * parsers are independent and keep no state between calls: each cuts records off the front of a
 * view over the output and copies what it keeps, so a result outlives the text it came from. A
 * record that breaks the expected layout fails the whole parse, so a caller gets no partial list.
 * File paths keep their raw bytes, while branch names and stash messages are made valid UTF-8 for
 * display.
 */
#include "git/status_parse.h"

#include "agent/child_process.h"
#include "base/utf8.h"

namespace zephrin::git {
namespace {

// Splits `record` at single spaces into at most `count` fields, the last taking the rest.
std::optional<std::vector<std::string_view>> fields_of(std::string_view record, size_t count) {
    std::vector<std::string_view> fields;
    // Stopping one short of `count` keeps spaces in a path: "? new file.txt" with a count of 2
    // gives "?" and "new file.txt".
    while (fields.size() + 1 < count) {
        size_t space = record.find(' ');
        if (space == std::string_view::npos)
            break;
        fields.push_back(record.substr(0, space));
        record.remove_prefix(space + 1);
    }
    fields.push_back(record);
    if (fields.size() < count)
        return std::nullopt;
    return fields;
}

// The next NUL-ended piece of `rest`, which is then past it.
std::string_view next_record(std::string_view& rest) {
    size_t end = rest.find('\0');
    // Without a NUL, `end` is npos and the whole tail is the record, so an unterminated last piece
    // is still returned.
    std::string_view record = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return record;
}

}  // namespace

bool valid_utf8(std::string_view bytes) {
    return utf8::is_valid(bytes);
}

Result<ParsedStatus> parse_status(std::string_view output) {
    ParsedStatus parsed;
    std::string_view rest = output;
    while (!rest.empty()) {
        std::string_view record = next_record(rest);
        if (record.empty())
            continue;
        if (record.starts_with("# branch.head ")) {
            std::string_view name = record.substr(14);
            // Checked on the raw bytes, since the lossy copy below is valid either way.
            parsed.head_undecodable = !valid_utf8(name);
            parsed.head = agent::utf8_lossy(name);
            continue;
        }
        if (record.starts_with("# branch.oid ")) {
            parsed.head_oid_text = agent::utf8_lossy(record.substr(13));
            continue;
        }
        if (record.front() == '#')
            continue;
        // The number of space-separated fields for each record type, counting the type itself and
        // the path.
        size_t count = 0;
        switch (record.front()) {
            case '1':
                count = 9;
                break;
            case '2':
                count = 10;
                break;
            case 'u':
                count = 11;
                break;
            case '?':
                count = 2;
                break;
            default:
                return Error(std::string(kUnrecognizedRecord));
        }
        auto fields = fields_of(record, count);
        if (!fields)
            return Error(std::string(kIncompleteRecord));
        FileStatus file;
        file.path = std::string(fields->back());
        if (record.front() == '?') {
            file.index_status = '?';
            file.worktree_status = '?';
            file.untracked = true;
        } else {
            std::string_view codes = (*fields)[1];
            // One letter for the index, then one for the working tree: "MM" is a file staged and
            // then changed again.
            if (codes.size() != 2)
                return Error(std::string(kInvalidFileStatus));
            file.index_status = codes[0];
            file.worktree_status = codes[1];
        }
        // A rename's old path is a NUL-ended piece of its own after the record. It has to be taken
        // here, or the next round would read it as a new record.
        if (record.front() == '2') {
            if (rest.empty())
                return Error(std::string(kMissingRenameSource));
            file.rename_source = std::string(next_record(rest));
        }
        file.unmerged = record.front() == 'u';
        parsed.files.push_back(std::move(file));
    }
    return parsed;
}

Result<std::vector<Branch>> parse_branches(std::string_view output) {
    std::vector<Branch> branches;
    std::string_view rest = output;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.empty())
            continue;
        size_t a = line.find('\0');
        size_t b = a == std::string_view::npos ? a : line.find('\0', a + 1);
        // A line holds exactly two NULs. "refs/heads/main\0*\0" has them at 15 and 17, giving the
        // ref, "*" and an empty symref.
        if (b == std::string_view::npos || line.find('\0', b + 1) != std::string_view::npos)
            return Error(std::string(kInvalidBranchRecord));
        std::string_view ref = line.substr(0, a);
        std::string_view head = line.substr(a + 1, b - a - 1);
        std::string_view symref = line.substr(b + 1);
        // A remote's HEAD points at one of its branches: it is no branch of its own.
        if (!symref.empty())
            continue;
        Branch branch;
        if (ref.starts_with("refs/heads/")) {
            branch.name = agent::utf8_lossy(ref.substr(11));
        } else if (ref.starts_with("refs/remotes/")) {
            branch.name = agent::utf8_lossy(ref.substr(13));
            branch.remote = true;
        } else {
            continue;
        }
        branch.undecodable = !valid_utf8(ref);
        branch.current = head == "*";
        branches.push_back(std::move(branch));
    }
    return branches;
}

Result<std::vector<Stash>> parse_stashes(std::string_view output) {
    std::vector<Stash> stashes;
    std::string_view rest = output;
    while (true) {
        // Has to be found before `next_record` moves `rest` past the NUL.
        const bool last = rest.find('\0') == std::string_view::npos;
        std::string_view oid = next_record(rest);
        if (!valid_utf8(oid))
            return Error(std::string(kInvalidUtf8));
        // Drops line ends left between entries, which would otherwise become part of the next oid.
        while (!oid.empty() && oid.front() == '\n')
            oid.remove_prefix(1);
        while (!oid.empty() && oid.back() == '\n')
            oid.remove_suffix(1);
        // Nothing but line ends: the end of the list if no more text follows, else an empty piece
        // to skip.
        if (oid.empty()) {
            if (last || rest.empty())
                return stashes;
            continue;
        }
        // An oid with no NUL after it has no message.
        if (last)
            return Error(std::string(kIncompleteStash));
        std::string_view message = next_record(rest);
        stashes.push_back({std::string(oid), agent::utf8_lossy(message)});
        if (rest.empty())
            return stashes;
    }
}

}  // namespace zephrin::git
