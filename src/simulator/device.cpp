/*
 * Turns the JSON device list into a sorted list of usable iOS simulators, and writes and reads
 * back the saved record of one device. The list reader collects runtimes and device types first,
 * because device records refer to both by identifier, then walks the devices, filters them and
 * sorts what is left. Both readers go through Record, which checks keys and words the errors. The
 * first bad record ends the read with its error, so a caller gets a whole list or none.
 */
#include "simulator/device.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/bounded_json.h"

namespace zephrin::simulator {
namespace {

using nlohmann::json;

constexpr std::string_view kIosRuntimePrefix = "com.apple.CoreSimulator.SimRuntime.iOS-";

// Reading one record: each key's presence and type, with the record's name in the message.
struct Record {
    // A reference, not a copy: the JSON value has to outlive the Record.
    const json& value;
    const char* kind;

    // Called before the field readers. On a value that is not an object, find() gives end(), so
    // without this check a wrongly typed record would be reported as a missing field.
    Result<void> check_object() const {
        if (!value.is_object())
            return Error(std::string("invalid type: expected ") + kind);
        return ok();
    }
    Result<std::string> string(const char* key) const {
        auto it = value.find(key);
        if (it == value.end())
            return Error(std::string("missing field `") + key + "` in " + kind);
        if (!it->is_string())
            return Error(std::string("invalid type for `") + key + "` in " + kind +
                         ": expected a string");
        return it->get<std::string>();
    }
    // A missing key and an explicit null both give a successful, empty optional; a value of
    // another type is an error.
    Result<std::optional<std::string>> optional_string(const char* key) const {
        auto it = value.find(key);
        if (it == value.end() || it->is_null())
            return std::optional<std::string>();
        if (!it->is_string())
            return Error(std::string("invalid type for `") + key + "` in " + kind +
                         ": expected a string or null");
        return std::optional<std::string>(it->get<std::string>());
    }
    // Only a missing key gives the empty string. A null is present, so it goes on to string() and
    // fails there.
    Result<std::string> string_or_empty(const char* key) const {
        if (!value.contains(key))
            return std::string();
        return string(key);
    }
    // A missing key counts as false, which for `isAvailable` means that the device is left out of
    // the list. A null or a string is an error.
    Result<bool> flag_or_false(const char* key) const {
        auto it = value.find(key);
        if (it == value.end())
            return false;
        if (!it->is_boolean())
            return Error(std::string("invalid type for `") + key + "` in " + kind +
                         ": expected a boolean");
        return it->get<bool>();
    }
};

struct ListRuntime {
    std::string name;
    std::string version;
    std::optional<std::string> platform;
    std::string identifier;
};

struct ListDeviceType {
    std::string identifier;
    std::string bundle_path;
};

// Pairs a device with its parsed runtime version for the sort, since the device itself carries
// only the runtime's display name.
struct Collected {
    SimulatorDevice device;
    std::vector<uint32_t> version;
};

Result<void> check_udid(const std::string& udid) {
    // A NUL would cut the identifier short where it is handed to the system as a C string.
    if (udid.find('\0') != std::string::npos)
        return Error(std::string(kInvalidIdentifier));
    return ok();
}

// Later versions first; a key that extends another comes before it.
bool newer(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    // The first differing number decides. For 17.5.1 against 17.5 the shared {17, 5} is equal, so
    // the length decides and the longer key comes first. Equal keys give false both ways, as
    // sorting requires.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            return a[i] > b[i];
    return a.size() > b.size();
}

}  // namespace

std::vector<uint32_t> version_key(std::string_view version) {
    std::vector<uint32_t> key;
    size_t start = 0;
    // The `<=` also visits the empty piece of an empty text or after a trailing dot. It adds
    // nothing, and start then becomes size + 1, which ends the loop.
    while (start <= version.size()) {
        size_t end = version.find('.', start);
        if (end == std::string_view::npos)
            end = version.size();
        std::string_view piece = version.substr(start, end - start);
        // from_chars accepts no plus sign, so one is removed here: "+3" reads as 3, while "++3"
        // still fails the digit test.
        if (!piece.empty() && piece.front() == '+')
            piece.remove_prefix(1);
        uint32_t number = 0;
        // With digits only, the failure left for from_chars is overflow: 4294967296 does not fit
        // and is skipped. Skipped pieces leave no gap in the key, so "1..2" gives {1, 2} and
        // "16.x" gives {16}.
        if (!piece.empty() &&
            std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), number);
            if (ec == std::errc() && ptr == piece.data() + piece.size())
                key.push_back(number);
        }
        start = end + 1;
    }
    return key;
}

Result<std::vector<SimulatorDevice>> read_device_list(std::string_view text) {
    // A failed parse comes back as a discarded value. Only then is the text parsed a second time,
    // in the form that throws, to obtain the message.
    json doc = parse_json_bounded(text, nullptr, JsonFailure::Discards);
    if (doc.is_discarded()) {
        // The reader's own message says where the document broke.
        try {
            [[maybe_unused]] const json again = parse_json_bounded(text);
        } catch (const json::exception& e) {
            return Error(e.what());
        }
        return Error("invalid JSON");
    }
    Record top{doc, "struct List"};
    if (auto c = top.check_object(); !c)
        return c.error();
    std::vector<ListRuntime> runtimes;
    // The three sections are optional. Without runtimes the device records are still checked, but
    // none can be matched, so the result is empty.
    if (auto it = doc.find("runtimes"); it != doc.end()) {
        if (!it->is_array())
            return Error("invalid type for `runtimes` in struct List: expected an array");
        for (const auto& value : *it) {
            Record r{value, "struct ListRuntime"};
            if (auto c = r.check_object(); !c)
                return c.error();
            auto name = r.string("name");
            if (!name)
                return name.error();
            // A runtime without a version gets an empty key, which sorts after every runtime that
            // has version numbers.
            auto version = r.string_or_empty("version");
            if (!version)
                return version.error();
            auto platform = r.optional_string("platform");
            if (!platform)
                return platform.error();
            auto identifier = r.string("identifier");
            if (!identifier)
                return identifier.error();
            runtimes.push_back({*name, *version, *platform, *identifier});
        }
    }
    std::vector<ListDeviceType> types;
    if (auto it = doc.find("devicetypes"); it != doc.end()) {
        if (!it->is_array())
            return Error("invalid type for `devicetypes` in struct List: expected an array");
        for (const auto& value : *it) {
            Record r{value, "struct ListDeviceType"};
            if (auto c = r.check_object(); !c)
                return c.error();
            auto identifier = r.string("identifier");
            if (!identifier)
                return identifier.error();
            auto bundle = r.string("bundlePath");
            if (!bundle)
                return bundle.error();
            types.push_back({*identifier, *bundle});
        }
    }
    std::vector<Collected> collected;
    if (auto it = doc.find("devices"); it != doc.end()) {
        if (!it->is_object())
            return Error("invalid type for `devices` in struct List: expected an object");
        // The key is a runtime identifier. A json object iterates in key order, not document
        // order, and that is the order in which devices are collected.
        for (const auto& [key, list] : it->items()) {
            if (!list.is_array())
                return Error("invalid type for `devices` in struct List: expected arrays");
            // Every record is read, also those of runtimes that are dropped.
            std::vector<std::pair<SimulatorDevice, bool>> devices;
            for (const auto& value : list) {
                Record d{value, "struct ListDevice"};
                if (auto c = d.check_object(); !c)
                    return c.error();
                auto udid = d.string("udid");
                if (!udid)
                    return udid.error();
                if (auto c = check_udid(*udid); !c)
                    return c.error();
                auto name = d.string("name");
                if (!name)
                    return name.error();
                auto state = d.string("state");
                if (!state)
                    return state.error();
                auto available = d.flag_or_false("isAvailable");
                if (!available)
                    return available.error();
                auto type = d.optional_string("deviceTypeIdentifier");
                if (!type)
                    return type.error();
                SimulatorDevice device;
                device.udid = *udid;
                device.name = *name;
                // The comparison is exact; any other state counts as not booted.
                device.booted = *state == "Booted";
                // A type that matches no entry leaves device_type empty and is not an error. The
                // first star reads the Result, the second the optional inside it.
                if (*type) {
                    auto t = std::find_if(types.begin(), types.end(), [&](const ListDeviceType& x) {
                        return x.identifier == **type;
                    });
                    if (t != types.end())
                        device.device_type = t->bundle_path;
                }
                devices.emplace_back(std::move(device), *available);
            }
            auto runtime = std::find_if(runtimes.begin(), runtimes.end(),
                                        [&](const ListRuntime& r) { return r.identifier == key; });
            if (runtime == runtimes.end())
                continue;
            // Either sign is enough. An absent platform compares unequal to "iOS", so the
            // identifier prefix decides; it also admits a runtime whose platform is some other
            // text.
            bool ios = runtime->platform == "iOS" || (key.size() >= kIosRuntimePrefix.size() &&
                                                      key.starts_with(kIosRuntimePrefix));
            if (!ios)
                continue;
            // Parsed once per runtime and copied to each of its devices.
            auto version = version_key(runtime->version);
            for (auto& [device, available] : devices) {
                if (!available)
                    continue;
                device.runtime = runtime->name;
                // The device is moved out of the list local to this key, so its runtime name has
                // to be set before this line.
                collected.push_back({std::move(device), version});
            }
        }
    }
    // Booted outranks version: a booted device on 17.5 comes before a shut down one on 17.5.1.
    // Names compare by bytes, so capitals precede small letters. Devices equal in all three keep
    // the order in which they were collected.
    std::stable_sort(collected.begin(), collected.end(),
                     [](const Collected& a, const Collected& b) {
                         if (a.device.booted != b.device.booted)
                             return a.device.booted;
                         if (a.version != b.version)
                             return newer(a.version, b.version);
                         return a.device.name < b.device.name;
                     });
    std::vector<SimulatorDevice> out;
    out.reserve(collected.size());
    for (auto& c : collected)
        out.push_back(std::move(c.device));
    return out;
}

std::string save_device(const SimulatorDevice& device) {
    // Written by hand so the keys keep their order.
    json udid = device.udid, name = device.name, runtime = device.runtime;
    // An absent type is written as null, which optional_string reads back as absent. The dump()
    // calls add the quotes and escape what is inside them.
    json type = device.device_type ? json(*device.device_type) : json(nullptr);
    return "{\"udid\":" + udid.dump() + ",\"name\":" + name.dump() +
           ",\"runtime\":" + runtime.dump() + ",\"device_type\":" + type.dump() + "}";
}

// Reads what save_device writes and ignores further keys. Unlike the list reader, it gives a fixed
// message for unreadable text and does not parse again for the detail.
Result<SimulatorDevice> restore_device(std::string_view text) {
    json doc = parse_saved_json(text, JsonFailure::Discards);
    if (doc.is_discarded())
        return Error("invalid JSON");
    Record r{doc, "struct SimulatorDevice"};
    if (auto c = r.check_object(); !c)
        return c.error();
    auto udid = r.string("udid");
    if (!udid)
        return udid.error();
    if (auto c = check_udid(*udid); !c)
        return c.error();
    auto name = r.string("name");
    if (!name)
        return name.error();
    auto runtime = r.string("runtime");
    if (!runtime)
        return runtime.error();
    auto type = r.optional_string("device_type");
    if (!type)
        return type.error();
    // The values follow the field order of SimulatorDevice. The booted flag starts as false
    // because the saved record says nothing about it.
    return SimulatorDevice{*udid, *name, *runtime, *type, false};
}

}  // namespace zephrin::simulator
