#include "agent/launch_recipes.h"

#include <fstream>
#include <sstream>

#include "agent/adapter_install.h"
#include "agent/child_process.h"
#include "agent/harness_status.h"
#include "agent/orvik_install.h"
#include "agent/records/strict_json.h"
#include "agent/upgrades/helper_scripts.h"
#include "base/bounded_json.h"

namespace zephrin::agent {
namespace {

std::string path_text(const std::filesystem::path& p) {
    return utf8_lossy(p.native());
}

struct InstalledPackage {
    std::string spec;
    std::string name;
    std::filesystem::path root;
    Json manifest;
};

Result<InstalledPackage> install_and_read(AgentStores& stores, std::string_view spec,
                                          const SearchPath& search_path,
                                          const ChildCancel& cancel) {
    InstalledPackage out;
    out.spec = std::string(spec);
    out.name = split_package_spec(out.spec).name;
    out.root = ZTRY(npm_install_adapter(stores, out.spec, search_path, cancel));
    auto path = adapter_package_json(out.root, out.name);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return os_error("Cannot read " + path.string(), errno ? errno : ENOENT);
    std::stringstream ss;
    ss << in.rdbuf();
    try {
        out.manifest = parse_json_bounded<Json>(ss.str());
    } catch (const std::exception& ex) {
        return Error(ex.what());
    }
    return out;
}

Result<AdapterCommand> node_package_command(AgentStores& stores, std::string_view spec,
                                            const SearchPath& search_path,
                                            const ChildCancel& cancel) {
    auto node = find_executable(search_path, "node");
    if (!node)
        return HarnessStatus::node_missing().to_error();
    auto package = ZTRY(install_and_read(stores, spec, search_path, cancel));
    auto relative = manifest_program(package.manifest);
    if (!relative)
        return Error(package.spec + " has no program");
    AdapterCommand command;
    command.program = *node;
    command.args = {path_text(package.root / "node_modules" / package.name / *relative)};
    return command;
}

Result<AdapterCommand> pi_command(AgentStores& stores, std::string_view spec,
                                  const SearchPath& search_path, const ChildCancel& cancel) {
    auto node = find_executable(search_path, "node");
    if (!node)
        return HarnessStatus::node_missing().to_error();
    AdapterCommand command;
    command.program = *node;
    command.args = {path_text(ZTRY(install_adapter_file("pi-acp", pi_acp_script())))};
    command.env["PI_ACP_DEV"] = "0";
    auto package = ZTRY(install_and_read(stores, spec, search_path, cancel));
    auto command_name = manifest_command_name(package.manifest, package.name);
    if (!command_name)
        return Error(package.spec + " has no program");
    command.env["PI_ACP_PI_COMMAND"] =
        path_text(package.root / "node_modules" / ".bin" / *command_name);
    command.env["PI_ACP_PI_EXTENSION"] = path_text(ZTRY(
        install_adapter_file("pi-refresh-models", helper_script(HelperScript::PiRefreshModels))));
    return command;
}

// A manifest's path stays inside its package: not absolute, no "..", not empty.
bool inside_package(std::string_view relative) {
    if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string::npos)
        return false;
    for (size_t start = 0; start <= relative.size();) {
        size_t end = relative.find('/', start);
        if (end == std::string_view::npos)
            end = relative.size();
        if (relative.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::optional<std::string> manifest_program(const Json& manifest) {
    auto bin = manifest.is_object() ? manifest.find("bin") : manifest.end();
    if (bin == manifest.end())
        return std::nullopt;
    std::optional<std::string> relative;
    if (bin->is_string()) {
        relative = bin->get<std::string>();
    } else if (bin->is_object()) {
        for (const auto& [name, value] : bin->items()) {
            if (value.is_string()) {
                relative = value.get<std::string>();
                break;
            }
        }
    }
    if (!relative || !inside_package(*relative))
        return std::nullopt;
    return relative;
}

std::optional<std::string> manifest_command_name(const Json& manifest,
                                                 std::string_view package_name) {
    auto bin = manifest.is_object() ? manifest.find("bin") : manifest.end();
    if (bin == manifest.end())
        return std::nullopt;
    std::string name;
    if (bin->is_string()) {
        auto slash = package_name.rfind('/');
        name = std::string(slash == std::string_view::npos ? package_name
                                                           : package_name.substr(slash + 1));
    } else if (bin->is_object() && !bin->empty()) {
        name = bin->begin().key();
    } else {
        return std::nullopt;
    }
    // npm links each command as one file of node_modules/.bin.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
        return std::nullopt;
    return name;
}

Result<AdapterCommand> adapter_launch_command(AgentStores& stores, Harness harness,
                                              std::string_view spec, const SearchPath& search_path,
                                              const ChildCancel& cancel) {
    switch (harness) {
        case Harness::Codex:
        case Harness::Claude:
            return node_package_command(stores, spec, search_path, cancel);
        case Harness::Pi:
            return pi_command(stores, spec, search_path, cancel);
        case Harness::Orvik:
            break;
    }
    return Error("The orvik harness has no adapter package");
}

Result<AdapterCommand> harness_launch_command(AgentStores& stores, Harness harness,
                                              const SearchPath& search_path,
                                              const ChildCancel& cancel) {
    switch (harness) {
        case Harness::Codex:
        case Harness::Claude:
        case Harness::Pi:
            return adapter_launch_command(stores, harness, *adapter_package_spec(harness),
                                          search_path, cancel);
        case Harness::Orvik: {
            AdapterCommand command;
            command.program = ZTRY(install_orvik_harness(stores, cancel));
            command.args = {"acp"};
            return command;
        }
    }
    return Error("Unknown harness");
}

Result<AdapterCommand> prepare_adapter_command(AgentStores& stores, Harness harness,
                                               const std::optional<std::filesystem::path>& folder,
                                               const ChildCancel& cancel) {
    auto search_path = agent_search_path();
    auto command = ZTRY(harness_launch_command(stores, harness, search_path, cancel));
    if (folder && !folder->empty()) {
        std::vector<std::string> args = {"-c", kEnterFolderScript, "sh", path_text(*folder),
                                         path_text(command.program)};
        args.insert(args.end(), command.args.begin(), command.args.end());
        command.program = "/bin/sh";
        command.args = std::move(args);
    }
    command.env["PATH"] = ZTRY(join_search_path_or_error(search_path));
    return command;
}

Result<LoginCommand> orvik_login_command(AgentStores& stores, const std::vector<std::string>& args,
                                         const ChildCancel& cancel) {
    auto search_path = agent_search_path();
    LoginCommand command;
    command.program = ZTRY(install_orvik_harness(stores, cancel));
    command.args = args;
    command.env = {{"PATH", ZTRY(join_search_path_or_error(search_path))}};
    return command;
}

}  // namespace zephrin::agent
