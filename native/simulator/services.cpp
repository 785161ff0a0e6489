#include "simulator/services.h"

#include <spawn.h>
#include <sys/wait.h>

#include <mutex>
#include <thread>

namespace zephrin::sim_bridge {
namespace {

// This machine: the frameworks are another platform's binaries, so there is nothing to load and
// no service context; the bridge then reports the services unavailable, as for a developer
// directory without them.
class SystemServices final : public Services {
public:
    void load_frameworks(const std::vector<std::string>&) override {}
    bool has_service_context() override { return false; }
    std::shared_ptr<DeviceSet> default_device_set(const std::string&) override { return nullptr; }
    MessageFunctions message_functions(const MessageFunctionNames&) override { return {}; }
    std::shared_ptr<SerialQueue> make_queue(const std::string& label) override {
        return thread_queue(label);
    }
    bool start_process(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& environment) override {
        std::vector<std::string> arg_text{program};
        arg_text.insert(arg_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : arg_text)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_text(environment);
        std::vector<char*> envp;
        for (auto& e : env_text)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
            return false;
        // Reaped on a thread of its own: nobody waits for the program.
        std::thread([pid] {
            int status = 0;
            (void)waitpid(pid, &status, 0);
        }).detach();
        return true;
    }
    int send_mach_message(const uint8_t*, size_t) override {
        // No Mach messages here; nothing can have looked up a port to send to.
        return -1;
    }
    std::string device_chrome_folder() override { return "/Library/Developer/DeviceKit/Chrome/"; }
};

struct Installed {
    std::mutex lock;
    std::shared_ptr<Services> layer;
};

Installed& installed() {
    static Installed i;
    return i;
}

}  // namespace

std::vector<std::string> framework_paths(const std::string& developer_dir) {
    return {"/Library/Developer/PrivateFrameworks/CoreSimulator.framework/CoreSimulator",
            developer_dir + "/Library/PrivateFrameworks/CoreSimulator.framework/CoreSimulator",
            developer_dir + "/../SharedFrameworks/SimulatorKit.framework/SimulatorKit",
            developer_dir + "/Library/PrivateFrameworks/SimulatorKit.framework/SimulatorKit"};
}

std::shared_ptr<Services> system_services() {
    static const std::shared_ptr<Services> system = std::make_shared<SystemServices>();
    return system;
}

std::shared_ptr<Services> services() {
    std::lock_guard<std::mutex> guard(installed().lock);
    return installed().layer ? installed().layer : system_services();
}

void install_services(std::shared_ptr<Services> layer) {
    std::lock_guard<std::mutex> guard(installed().lock);
    installed().layer = std::move(layer);
}

}  // namespace zephrin::sim_bridge
