/*
 * Looks after the folders that earlier runs left beside the current session folder.
 * check_previous_crash takes that folder's parent as the root, deletes outdated folders, finds the
 * newest remaining report and opens its folder unless `last-opened` already names it. Deletion
 * relies on the start time and process id parsed from a folder's name, while the search for
 * reports accepts any directory whose name begins with "session-". Directory scans use error
 * codes, so an unreadable root yields an empty result instead of an exception.
 */
#include "diagnostics/previous_crash.h"

#include <signal.h>

#include <algorithm>
#include <climits>
#include <system_error>

#include "diagnostics/report.h"

namespace zephrin::diagnostics {
namespace {

constexpr size_t kKeptNewest = 10;
constexpr uint64_t kMaxAgeMs = 1'209'600'000;  // 14 days

bool process_alive(int32_t pid) {
    // Signal 0 only tests whether the process exists. The check for a positive pid comes first
    // because kill takes 0 and negative numbers as process groups.
    return pid > 0 && ::kill(pid, 0) == 0;
}

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Gives nothing for empty text, for any character that is not a digit and for a number beyond 128
// bits.
std::optional<unsigned __int128> parse_digits(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    unsigned __int128 value = 0;
    const unsigned __int128 max = ~static_cast<unsigned __int128>(0);
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        auto digit = static_cast<unsigned>(c - '0');
        // Tests before multiplying, since the product itself could wrap. If the maximum were 255,
        // then after 25 the digit 5 would pass, as (255 - 5) / 10 is 25, but 6 would not, as (255
        // - 6) / 10 is 24.
        if (value > (max - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<unsigned __int128> parse_unsigned(std::string_view text) {
    // One leading plus is accepted; a minus is left in place and fails as a non-digit.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    return parse_digits(text);
}

std::optional<int32_t> parse_signed(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    auto magnitude = parse_digits(text);
    if (!magnitude)
        return std::nullopt;
    // The negative range reaches one further: 2147483648 is accepted only with a minus. The 64-bit
    // step below lets it be negated without overflow.
    auto limit = static_cast<unsigned __int128>(INT32_MAX) + (negative ? 1 : 0);
    if (*magnitude > limit)
        return std::nullopt;
    auto m = static_cast<int64_t>(*magnitude);
    return static_cast<int32_t>(negative ? -m : m);
}

}  // namespace

std::optional<SessionFolder> parse_session_folder_name(std::string_view name) {
    constexpr std::string_view kPrefix = "session-";
    if (!starts_with(name, kPrefix))
        return std::nullopt;
    name.remove_prefix(kPrefix.size());
    // Splits at the first dash, so in "session-1--7" the second dash stays with the pid and gives
    // -7, while "session--1-2" has an empty start and is refused.
    auto dash = name.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    auto start = parse_unsigned(name.substr(0, dash));
    auto pid = parse_signed(name.substr(dash + 1));
    if (!start || !pid)
        return std::nullopt;
    // The path stays empty here; session_folders fills it in.
    return SessionFolder{{}, *start, *pid};
}

std::vector<SessionFolder> session_folders(const std::filesystem::path& root) {
    std::vector<SessionFolder> folders;
    std::error_code ec;
    std::filesystem::directory_iterator it(root, ec), end;
    // An error while advancing ends the scan, and the folders found so far are still returned.
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_directory(type_ec))
            continue;
        auto parsed = parse_session_folder_name(it->path().filename().string());
        if (!parsed)
            continue;
        parsed->path = it->path();
        folders.push_back(std::move(*parsed));
    }
    return folders;
}

void tidy_session_folders(const std::filesystem::path& root, const std::filesystem::path& current) {
    auto folders = session_folders(root);
    std::stable_sort(
        folders.begin(), folders.end(),
        [](const SessionFolder& a, const SessionFolder& b) { return a.start_ms > b.start_ms; });
    uint64_t now = unix_millis();
    // Guards the unsigned subtraction against wrapping. With a limit of 0 no start time lies below
    // it, so nothing is removed.
    unsigned __int128 limit = now > kMaxAgeMs ? now - kMaxAgeMs : 0;
    // The list is sorted newest first, so starting at index 10 spares the ten newest whatever
    // their age. Of 12 folders only the two oldest are considered.
    for (size_t i = kKeptNewest; i < folders.size(); ++i) {
        const auto& f = folders[i];
        if (f.start_ms >= limit || process_alive(f.pid) || f.path == current)
            continue;
        std::error_code ec;
        // The error is dropped so that one folder that cannot be removed does not keep the others
        // from being tidied.
        std::filesystem::remove_all(f.path, ec);
    }
}

std::optional<std::filesystem::path> newest_report(const std::filesystem::path& root,
                                                   const std::filesystem::path& current) {
    std::optional<std::filesystem::path> best;
    std::filesystem::file_time_type best_time{};
    std::error_code ec;
    std::filesystem::directory_iterator it(root, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        auto name = it->path().filename().string();
        // is_directory follows links, so linked folders need the second test to be left out.
        if (!it->is_directory(type_ec) || it->is_symlink(type_ec))
            continue;
        if (name.size() < 8 || !starts_with(name, "session-") || it->path() == current)
            continue;
        std::error_code inner_ec;
        std::filesystem::directory_iterator files(it->path(), inner_ec);
        for (; !inner_ec && files != end; files.increment(inner_ec)) {
            std::error_code file_ec;
            auto file_name = files->path().filename().string();
            // Looks at the entry itself rather than a link's target, so a link named like a report
            // is passed over.
            if (files->symlink_status(file_ec).type() != std::filesystem::file_type::regular) {
                continue;
            }
            if (!(starts_with(file_name, "panic-") || starts_with(file_name, "crash-")) ||
                !ends_with(file_name, ".txt")) {
                continue;
            }
            auto time = files->last_write_time(file_ec);
            if (file_ec)
                continue;
            // Only a strictly later time replaces the best, so among equal times the first one met
            // stays.
            if (!best || time > best_time) {
                best = files->path();
                best_time = time;
            }
        }
    }
    return best;
}

void check_previous_crash(const std::optional<std::filesystem::path>& session_folder) {
    if (!session_folder)
        return;
    auto root = session_folder->parent_path();
    // A bare relative name has an empty parent, and a root directory is its own parent; neither
    // gives a folder to scan.
    if (root.empty() || root == *session_folder)
        return;
    // Tidying comes first, so a report is not chosen from a folder that is about to be deleted.
    tidy_session_folders(root, *session_folder);
    auto report = newest_report(root, *session_folder);
    if (!report)
        return;
    auto relative = report->lexically_relative(root).string();
    // If the marker cannot be read, as before the first report was ever shown, the report counts
    // as new.
    auto last = read_text_prefix(root / "last-opened", 4096);
    if (last.ok() && *last == relative)
        return;
    // Reading one byte checks that the report can be read before its folder is opened.
    if (!read_text_prefix(*report, 1).ok())
        return;
    (void)open_crash_folder(*report);
}

}  // namespace zephrin::diagnostics
