/*
 * Plays the simulator side of the bridge from one in-memory World of devices, displays, switches
 * and a call log. Tests change it through the C functions; the service, device and client objects
 * given to the bridge read it or append to its log. Frames go the other way: emitting puts a new
 * surface on each display, then runs the registered callbacks on their own queues. Install comes
 * first, because without a World the other C functions do nothing or answer empty.
 */
#include "simulator/test_support/fake_simulator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "simulator/capture.h"
#include "simulator/services.h"
#include "simulator/simulator_bridge.h"

namespace zephrin::sim_bridge {
namespace {

class FakeSurface final : public Surface {
public:
    FakeSurface(int32_t width, int32_t height, uint64_t phase) : width_(width), height_(height) {
        pixels_.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        // Vertical bars whose phase moves with every frame.
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                uint8_t* p = &pixels_[(static_cast<size_t>(y) * width + x) * 4];
                // Bars are 8 pixels wide. With phase 0, x 0 to 7 is a bar and 8 to 15 a gap; with
                // phase 1, x = 7 gives 8 / 8 = 1 and is already a gap, so the pattern moves one
                // pixel left per frame and repeats after 16.
                const bool bar = ((x + static_cast<int64_t>(phase)) / 8) % 2 == 0;
                // Bytes go blue, green, red, alpha: a bar has full blue, a gap full red, and green
                // carries the row number, starting again at 0 on row 256.
                p[0] = bar ? 255 : 0;
                p[1] = static_cast<uint8_t>(y);
                p[2] = bar ? 0 : 255;
                p[3] = 255;
            }
    }
    int64_t width() const override { return width_; }
    int64_t height() const override { return height_; }
    uint32_t seed() const override { return 1; }
    uint32_t pixel_format() const override { return ZEPHRIN_SIM_PIXEL_FORMAT_BGRA; }
    int64_t bytes_per_row() const override { return int64_t{width_} * 4; }
    const uint8_t* base() const override { return pixels_.data(); }

private:
    int32_t width_;
    int32_t height_;
    std::vector<uint8_t> pixels_;
};

// The queue is held weakly, so a registration left behind does not keep it alive and is skipped
// once the queue is gone.
struct Registration {
    std::weak_ptr<SerialQueue> queue;
    ScreenCallback frame;
};

// Shared by the World and the descriptors made for it, so a descriptor handed out earlier sees new
// surfaces and can still unregister after a reset has dropped the device.
struct FakeDisplay {
    int32_t width{0};
    int32_t height{0};
    std::shared_ptr<Surface> surface;
    std::map<std::string, Registration> registrations;
};

// The fake's world, behind one lock: the bridge reaches it from its queues and the closing
// threads, the tests from their own.
struct World {
    std::mutex lock;
    // Adding a device default-constructs this, so `displays` has one entry from the start and is
    // later appended to, not shortened. That is why `front()` is used without a check for empty.
    struct DeviceState {
        bool input{true};
        bool booted{true};
        uint64_t frames{0};
        std::optional<std::string> device_type;
        // The first is the one `zephrin_sim_fake_add_device` sizes.
        std::vector<std::shared_ptr<FakeDisplay>> displays{std::make_shared<FakeDisplay>()};
    };
    std::map<std::string, DeviceState> devices;
    std::vector<std::string> log;
    std::vector<std::weak_ptr<SerialQueue>> queues;
    bool keyboard{true};
    bool fail_screenshots{false};
    std::string chrome_folder{"/Library/Developer/DeviceKit/Chrome/"};

    // Takes the lock itself, so a caller must not hold it: the mutex is not recursive.
    void record(std::string line) {
        std::lock_guard<std::mutex> guard(lock);
        log.push_back(std::move(line));
    }
};

class FakeDescriptor final : public Descriptor {
public:
    FakeDescriptor(std::shared_ptr<World> world, std::shared_ptr<FakeDisplay> display)
        : world_(std::move(world)), display_(std::move(display)) {}
    bool answers_surface() const override { return true; }
    // Hands out a shared reference taken under the lock, so the caller keeps its frame while the
    // next emit replaces the display's. Null before the first frame.
    std::shared_ptr<Surface> framebuffer_surface() override {
        std::lock_guard<std::mutex> guard(world_->lock);
        return display_->surface;
    }
    bool answers_register() const override { return true; }
    // Keeps the frame callback and drops the other two. Registering again under the same `uuid`
    // replaces the earlier entry.
    void register_callbacks(const std::string& uuid, std::shared_ptr<SerialQueue> queue,
                            ScreenCallback frame, ScreenCallback, ScreenCallback) override {
        std::lock_guard<std::mutex> guard(world_->lock);
        display_->registrations[uuid] = Registration{queue, std::move(frame)};
    }
    bool answers_unregister() const override { return true; }
    void unregister_callbacks(const std::string& uuid) override {
        std::lock_guard<std::mutex> guard(world_->lock);
        display_->registrations.erase(uuid);
    }

private:
    std::shared_ptr<World> world_;
    std::shared_ptr<FakeDisplay> display_;
};

class FakePort final : public Port {
public:
    explicit FakePort(std::shared_ptr<Descriptor> descriptor)
        : descriptor_(std::move(descriptor)) {}
    std::optional<std::string> identifier() override { return kDisplayPortIdentifier; }
    std::shared_ptr<Descriptor> descriptor() override { return descriptor_; }

private:
    std::shared_ptr<Descriptor> descriptor_;
};

class FakeIO final : public DisplayIO {
public:
    // The port list is fixed when the device is listed, which leaves `update_ports` nothing to do;
    // a display added later shows up in the next listing.
    explicit FakeIO(std::vector<std::shared_ptr<Port>> ports) : ports_(std::move(ports)) {}
    void update_ports() override {}
    std::optional<std::vector<std::shared_ptr<Port>>> ports() override { return ports_; }

private:
    std::vector<std::shared_ptr<Port>> ports_;
};

// A message of the fake's message functions: the line the client records.
struct Message {
    // Holds 95 characters and the terminator; `snprintf` cuts off a longer line.
    char line[96];
};

// Allocates with `malloc` because `send` releases the message with `free` when told to; until then
// the caller owns it.
HidMessage message(const char* format, auto... values) {
    auto* m = static_cast<Message*>(std::malloc(sizeof(Message)));
    std::snprintf(m->line, sizeof m->line, format, values...);
    return m;
}

class FakeClient final : public HidClient {
public:
    explicit FakeClient(std::shared_ptr<World> world) : world_(std::move(world)) {}
    bool answers_send(const std::string&) const override { return true; }
    void send(HidMessage m, bool free_when_done) override {
        world_->record(static_cast<Message*>(m)->line);
        if (free_when_done)
            std::free(m);
    }

private:
    std::shared_ptr<World> world_;
};

class FakeDevice final : public Device {
public:
    // Runs while `devices()` holds the World's lock, so nothing here may take it.
    FakeDevice(std::shared_ptr<World> world, std::string udid,
               const std::vector<std::shared_ptr<FakeDisplay>>& displays,
               std::optional<std::string> device_type)
        : world_(std::move(world)), udid_(std::move(udid)), device_type_(std::move(device_type)) {
        std::vector<std::shared_ptr<Port>> ports;
        for (const auto& display : displays)
            ports.push_back(
                std::make_shared<FakePort>(std::make_shared<FakeDescriptor>(world_, display)));
        io_ = std::make_shared<FakeIO>(std::move(ports));
    }
    std::optional<std::string> udid() override { return udid_; }
    // Looked up by udid on each call, so a device object made earlier follows later changes, and
    // answers none once a reset has removed the device. The device type, by contrast, is the copy
    // taken at listing.
    std::optional<std::string> state() override {
        std::lock_guard<std::mutex> guard(world_->lock);
        auto it = world_->devices.find(udid_);
        if (it == world_->devices.end())
            return std::nullopt;
        return std::string(it->second.booted ? "Booted" : "Shutdown");
    }
    std::shared_ptr<DisplayIO> io() override { return io_; }
    std::optional<std::string> device_type_bundle_path() override { return device_type_; }
    std::shared_ptr<HidClient> make_hid_client(const std::string&) override {
        std::lock_guard<std::mutex> guard(world_->lock);
        auto it = world_->devices.find(udid_);
        if (it == world_->devices.end() || !it->second.input)
            return nullptr;
        return std::make_shared<FakeClient>(world_);
    }
    bool answers_lookup() const override { return true; }
    uint32_t lookup(const std::string& service) override {
        return service == "PurpleWorkspacePort" ? 0x1303 : 0;
    }

private:
    std::shared_ptr<World> world_;
    std::string udid_;
    std::optional<std::string> device_type_;
    std::shared_ptr<DisplayIO> io_;
};

class FakeDeviceSet final : public DeviceSet {
public:
    explicit FakeDeviceSet(std::shared_ptr<World> world) : world_(std::move(world)) {}
    std::optional<std::vector<std::shared_ptr<Device>>> devices() override {
        std::lock_guard<std::mutex> guard(world_->lock);
        std::vector<std::shared_ptr<Device>> out;
        for (const auto& [udid, state] : world_->devices)
            out.push_back(
                std::make_shared<FakeDevice>(world_, udid, state.displays, state.device_type));
        return out;
    }

private:
    std::shared_ptr<World> world_;
};

class FakeServices final : public Services {
public:
    std::shared_ptr<World> world{std::make_shared<World>()};

    void load_frameworks(const std::vector<std::string>&) override {}
    bool has_service_context() override { return true; }
    std::shared_ptr<DeviceSet> default_device_set(const std::string&) override {
        return std::make_shared<FakeDeviceSet>(world);
    }
    MessageFunctions message_functions(const MessageFunctionNames&) override {
        MessageFunctions f;
        // Type, first point and edge reach the log; the other arguments are ignored. `%.4g` keeps
        // four significant digits, so 0.123456 is logged as 0.1235.
        f.mouse = [](const double point[2], const double*, uint32_t, int32_t type, double, double,
                     uint32_t edge) {
            return message("mouse %d %.4g %.4g %u", type, point[0], point[1], edge);
        };
        f.button = [](int32_t source, int32_t direction, int32_t target) {
            return message("button %d %d %d", source, direction, target);
        };
        f.arbitrary = [](uint32_t target, uint32_t page, uint32_t usage, uint32_t direction) {
            return message("hid %u %u %u %u", target, page, usage, direction);
        };
        // The switch is read here, so changing it affects functions asked for later, not a set
        // already handed out.
        std::lock_guard<std::mutex> guard(world->lock);
        if (world->keyboard)
            f.keyboard = [](uint32_t usage, uint32_t direction) {
                return message("key %u %u", usage, direction);
            };
        return f;
    }
    std::shared_ptr<SerialQueue> make_queue(const std::string& label) override {
        auto queue = thread_queue(label);
        std::lock_guard<std::mutex> guard(world->lock);
        // Drops queues that no longer exist, so the list does not grow with each session; its weak
        // entries keep no queue alive.
        std::erase_if(world->queues, [](const auto& q) { return q.expired(); });
        world->queues.push_back(queue);
        return queue;
    }
    bool start_process(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& environment) override {
        std::string line = "launch " + program;
        for (const auto& a : args)
            line += " " + a;
        // `rfind` at position 0 is a starts-with test; other variables stay out of the log.
        for (const auto& e : environment)
            if (e.rfind("DEVELOPER_DIR=", 0) == 0)
                line += " " + e;
        world->record(std::move(line));
        return true;
    }
    int send_mach_message(const uint8_t* bytes, size_t size) override {
        // The value occupies bytes 76 to 79, hence the minimum of 80; a shorter message fails and
        // is not recorded.
        if (size < 80)
            return -1;
        uint32_t value = 0;
        std::memcpy(&value, bytes + 76, 4);
        world->record("orient " + std::to_string(value));
        return 0;
    }
    std::string device_chrome_folder() override {
        std::lock_guard<std::mutex> guard(world->lock);
        return world->chrome_folder;
    }
    bool screenshot_allowed(int32_t mode, int32_t quarter_turns) override {
        // Recorded before the lock is taken, since `record` locks too; a refused screenshot is in
        // the log as well.
        world->record("screenshot " + std::to_string(mode) + " " + std::to_string(quarter_turns));
        std::lock_guard<std::mutex> guard(world->lock);
        return !world->fail_screenshots;
    }
};

std::mutex g_lock;
std::shared_ptr<FakeServices> g_fake;

// Returns a shared reference, so the World outlives a concurrent uninstall for as long as the
// caller uses it. Null when nothing is installed.
std::shared_ptr<World> world() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_fake ? g_fake->world : nullptr;
}

// Runs what is queued on the bridge's queues, so their work so far has happened.
void settle(World& w) {
    // Strong references are collected under the lock and waited on after it is released: queued
    // work may record a line, and would otherwise wait for this thread while this thread waits for
    // it.
    std::vector<std::shared_ptr<SerialQueue>> live;
    {
        std::lock_guard<std::mutex> guard(w.lock);
        for (const auto& q : w.queues)
            if (auto queue = q.lock())
                live.push_back(std::move(queue));
    }
    for (const auto& queue : live)
        queue->sync([] {});
}

}  // namespace

}  // namespace zephrin::sim_bridge

using namespace zephrin::sim_bridge;

extern "C" {

// Each install starts with a new World, without the earlier devices and log. The pointer is set
// before the services are handed over, so the C functions already see the World the bridge will
// use.
void zephrin_sim_fake_install(bool on) {
    std::shared_ptr<FakeServices> fake = on ? std::make_shared<FakeServices>() : nullptr;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_fake = fake;
    }
    install_services(fake);
}

void zephrin_sim_fake_add_device(const char* udid, int32_t width, int32_t height, bool input) {
    if (auto w = world()) {
        std::lock_guard<std::mutex> guard(w->lock);
        // A known udid keeps its surface, extra displays, device type and frame count; its first
        // display's size, its input and its booted state are set anew.
        auto& d = w->devices[udid];
        d.displays.front()->width = width;
        d.displays.front()->height = height;
        d.input = input;
        d.booted = true;
    }
}

void zephrin_sim_fake_add_display(const char* udid, int32_t width, int32_t height) {
    if (auto w = world()) {
        std::lock_guard<std::mutex> guard(w->lock);
        if (auto it = w->devices.find(udid); it != w->devices.end()) {
            auto display = std::make_shared<FakeDisplay>();
            display->width = width;
            display->height = height;
            it->second.displays.push_back(std::move(display));
        }
    }
}

void zephrin_sim_fake_set_device_type(const char* udid, const char* bundle_path) {
    if (auto w = world()) {
        std::lock_guard<std::mutex> guard(w->lock);
        if (auto it = w->devices.find(udid); it != w->devices.end())
            it->second.device_type = bundle_path;
    }
}

void zephrin_sim_fake_set_keyboard(bool present) {
    if (auto w = world()) {
        std::lock_guard<std::mutex> guard(w->lock);
        w->keyboard = present;
    }
}

void zephrin_sim_fake_set_booted(const char* udid, bool booted) {
    if (auto w = world()) {
        std::lock_guard<std::mutex> guard(w->lock);
        if (auto it = w->devices.find(udid); it != w->devices.end())
            it->second.booted = booted;
    }
}

void zephrin_sim_fake_emit_frames(void) {
    auto w = world();
    if (!w)
        return;
    // Copied out so the callbacks run without the lock, which a callback that fetches the surface
    // needs. A callback already copied can still run if it is unregistered in the meantime.
    std::vector<Registration> told;
    {
        std::lock_guard<std::mutex> guard(w->lock);
        for (auto& [udid, d] : w->devices) {
            // A new surface each time, so a frame still drawn is never written to.
            for (const auto& display : d.displays) {
                display->surface =
                    std::make_shared<FakeSurface>(display->width, display->height, d.frames);
                for (const auto& [uuid, r] : display->registrations)
                    told.push_back(r);
            }
            // Counted after the device's displays are done, so they share one phase; the first
            // frame has phase 0.
            ++d.frames;
        }
    }
    for (const auto& r : told)
        if (auto queue = r.queue.lock()) {
            // The empty `sync` waits for the callback just queued, so it has run before the next
            // one is told.
            queue->async(r.frame);
            queue->sync([] {});
        }
}

char* zephrin_sim_fake_calls(void) {
    std::string text;
    if (auto w = world()) {
        settle(*w);
        std::lock_guard<std::mutex> guard(w->lock);
        for (const auto& line : w->log)
            text += line + "\n";
    }
    // `strdup` allocates with `malloc`, which matches the caller's `free`. With no World or an
    // empty log the text is empty, not null.
    return strdup(text.c_str());
}

int32_t zephrin_sim_fake_open_sessions(void) {
    auto w = world();
    if (!w)
        return 0;
    std::lock_guard<std::mutex> guard(w->lock);
    int32_t open = 0;
    for (const auto& [udid, d] : w->devices)
        open += static_cast<int32_t>(d.displays.front()->registrations.size());
    return open;
}

// Registrations go with the devices, so the open count falls to 0. The chrome folder and the list
// of queues are kept, so a later `settle` still waits for queues made before the reset.
void zephrin_sim_fake_reset(void) {
    if (auto w = world()) {
        std::lock_guard<std::mutex> guard(w->lock);
        w->devices.clear();
        w->log.clear();
        w->keyboard = true;
        w->fail_screenshots = false;
    }
}

void zephrin_sim_fake_set_chrome_folder(const char* folder) {
    if (auto w = world()) {
        std::lock_guard<std::mutex> guard(w->lock);
        w->chrome_folder = folder;
    }
}

void zephrin_sim_fake_fail_screenshots(bool fail) {
    if (auto w = world()) {
        std::lock_guard<std::mutex> guard(w->lock);
        w->fail_screenshots = fail;
    }
}

}  // extern "C"
