/*
 * Reads saved machines from a JSON file, checks them, and turns a machine id into the label shown
 * to the user. MachineRegistry::load tests the size, then the syntax, the records, the count and
 * at last the rules on each machine; it returns the first error, so a caller gets a fully checked
 * list or none. machine_label searches such a list, and computer_name supplies the local name from
 * /etc/machine-info or the host name.
 */
#include "machines/machine_registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "base/utf8.h"
#include "machines/texts.h"
#include "persist/json_read.h"
#include "persist/regular_file.h"

namespace zephrin::machines {

namespace {

namespace jr = persist::json_read;

constexpr size_t kMaxBytes = 1048576;
constexpr size_t kMaxMachines = 1000;

// The limit counts code points, not bytes: 60 ASCII letters and 60 two-byte characters are 180
// bytes, yet pass at exactly 120. Control characters are refused in both ranges, up to U+001F and
// from U+007F to U+009F.
bool valid_name(std::string_view name) {
    auto cps = utf8::decode_all(name);
    if (cps.empty() || cps.size() > 120)
        return false;
    for (char32_t c : cps)
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F))
            return false;
    return true;
}

// ssh takes an argument that starts with a hyphen as an option, so such a destination is refused.
// The allowed characters cover user@host, aliases and bracketed IPv6 addresses, but no space,
// slash or equals sign.
bool valid_destination(std::string_view d) {
    if (d.empty() || d.size() > 255 || d.front() == '-')
        return false;
    for (char c : d) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '.' || c == '_' || c == ':' || c == '@' || c == '[' || c == ']';
        if (!ok)
            return false;
    }
    return true;
}

// The standard hyphenated form only: 8-4-4-4-12 hexadecimal digits, either case.
Result<void> check_uuid(const std::string& id) {
    // `ok` is also the loop's condition, so a wrong length skips the loop and the first bad
    // character ends it.
    bool ok = id.size() == 36;
    for (size_t i = 0; ok && i < id.size(); ++i) {
        char c = id[i];
        if (i == 8 || i == 13 || i == 18 || i == 23)
            ok = c == '-';
        else
            ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }
    // The id is cut to 64 bytes so that a huge value cannot flood the error text.
    if (!ok)
        return Error("invalid UUID: `" + id.substr(0, 64) + "`");
    return {};
}

Result<Machine> read_machine(const jr::Json& value) {
    // The numbers are the positions in the array form of a machine, so ["<id>", "Box", "box"]
    // loads like an object with the three keys. Renumbering them would change which files load.
    auto record = ZTRY(jr::Record::open(value, "struct Machine", 3));
    Machine m;
    m.id = ZTRY(jr::read_string(*ZTRY(record.field(0, "id", jr::Absent::Fails))));
    m.name = ZTRY(jr::read_string(*ZTRY(record.field(1, "name", jr::Absent::Fails))));
    m.destination = ZTRY(jr::read_string(*ZTRY(record.field(2, "destination", jr::Absent::Fails))));
    return m;
}

}  // namespace

Result<std::vector<Machine>> MachineRegistry::load(const std::filesystem::path& path) {
    struct stat st {};
    // Only ENOENT counts as having no saved machines; a failure such as a denied directory is
    // returned as an error.
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return std::vector<Machine>{};
        return persist::system_error(errno);
    }
    int fd = ZTRY(persist::open_regular_file(path));
    // Nothing may return between here and close(), because `fd` is a plain int that no destructor
    // closes. Errors are therefore held in `text` and returned afterwards.
    struct stat opened {};
    bool too_large = ::fstat(fd, &opened) == 0 && static_cast<uint64_t>(opened.st_size) > kMaxBytes;
    // The size at open time is only a hint: the read itself stops one byte past the limit, so a
    // file that grows meanwhile still cannot make it unbounded.
    Result<std::string> text = too_large ? Result<std::string>(Error(std::string(texts::kTooLarge)))
                                         : persist::read_up_to(fd, kMaxBytes + 1);
    ::close(fd);
    if (!text)
        return text.error();
    if (text->size() > kMaxBytes)
        return Error(std::string(texts::kTooLarge));

    auto json = ZTRY(jr::parse(*text, [](size_t, std::string_view) { return true; }));
    if (!json.is_array())
        return jr::invalid_type(json, "a sequence");
    std::vector<Machine> machines;
    machines.reserve(std::min(json.size(), kMaxMachines));
    for (const auto& element : json) {
        machines.push_back(ZTRY(read_machine(element)));
    }
    // The records are already read here, so a malformed one is reported ahead of the count.
    if (machines.size() > kMaxMachines)
        return Error(std::string(texts::kTooMany));
    // Compares each id with those before it, at most 1000 * 999 / 2 = 499500 pairs thanks to the
    // count check above. The comparison is by bytes, so ids that differ only in letter case both
    // load.
    for (size_t i = 0; i < machines.size(); ++i) {
        const Machine& m = machines[i];
        ZTRY(check_uuid(m.id));
        if (!valid_name(m.name))
            return Error(std::string(texts::kBadName));
        if (!valid_destination(m.destination))
            return Error(std::string(texts::kBadDestination));
        for (size_t j = 0; j < i; ++j)
            if (machines[j].id == m.id)
                return Error(std::string(texts::kDuplicate));
    }
    return machines;
}

MachineLabel machine_label(const std::optional<std::string>& id, const MachineRegistry& registry,
                           std::string_view computer_name) {
    if (!id) {
        return MachineLabel{
            computer_name.empty() ? std::string(texts::kThisComputer) : std::string(computer_name),
            std::nullopt, MachineState::ThisComputer};
    }
    // A saved machine and an unknown id both come out as Unreachable and keep their id; only the
    // label tells them apart.
    for (const Machine& m : registry.machines())
        if (m.id == *id)
            return MachineLabel{m.name, m.id, MachineState::Unreachable};
    return MachineLabel{std::string(texts::kUnavailable), *id, MachineState::Unreachable};
}

std::string pretty_hostname_from_machine_info(std::string_view text) {
    std::istringstream lines{std::string(text)};
    std::string line;
    std::string result;
    // There is no break after a match, so the last matching line wins. The key must open the line:
    // an indented or commented one is passed over.
    while (std::getline(lines, line)) {
        constexpr std::string_view key = "PRETTY_HOSTNAME=";
        if (line.rfind(key, 0) != 0)
            continue;
        std::string value = line.substr(key.size());
        // Values may be shell-quoted; only simple quoting and backslash escapes occur here.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            char quote = value.front();
            std::string unquoted;
            // Walks the characters between the quotes. Inside double quotes a backslash is dropped
            // and the next character taken as it is, so "say \"hi\"" gives say "hi". The i + 2
            // test keeps a backslash that stands right before the closing quote, which must not be
            // pulled into the value.
            for (size_t i = 1; i + 1 < value.size(); ++i) {
                if (quote == '"' && value[i] == '\\' && i + 2 < value.size())
                    ++i;
                unquoted += value[i];
            }
            value = unquoted;
        }
        result = value;
    }
    return result;
}

const std::string& computer_name() {
    // The static runs the lambda once, even when several threads call at the same time. Each
    // return has to be a std::string, because the lambda's return type is deduced from all of
    // them.
    static const std::string name = [] {
        std::ifstream in("/etc/machine-info");
        if (in) {
            std::stringstream buffer;
            buffer << in.rdbuf();
            std::string pretty = pretty_hostname_from_machine_info(buffer.str());
            if (!pretty.empty())
                return pretty;
        }
        // gethostname() may leave a name that was cut without a terminator; the zeroed buffer and
        // the size less one keep a final zero.
        char host[256] = {};
        if (::gethostname(host, sizeof host - 1) == 0)
            return std::string(host);
        return std::string();
    }();
    return name;
}

}  // namespace zephrin::machines
