#pragma once

// What the bridge needs of the developer tools' simulator services, as a layer of its own: the
// device set and its devices, a device's display ports with their surfaces and screen callbacks,
// its HID client and the message functions, its Mach port lookup, and the platform's queues,
// process start and Mach messages. The bridge's own steps (which device, which port, which
// surface, which messages, in which order) are written over this layer; the layer only answers.
//
// The services are private frameworks of the developer tools for another platform; nothing on
// this machine can load them. The system layer therefore answers as a developer directory without
// them does (no service context), and starts processes with posix_spawn. Tests install a fake
// layer (test_support/fake_simulator.h) that plays a device.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "simulator/serial_queue.h"

namespace zephrin::sim_bridge {

// A display surface: pixels the simulator draws into, whose seed changes with their content.
class Surface {
public:
    virtual ~Surface() = default;
    virtual int64_t width() const = 0;
    virtual int64_t height() const = 0;
    virtual uint32_t seed() const = 0;
    // A four-character code; 'BGRA' (0x42475241) for 32-bit little-endian BGRA.
    virtual uint32_t pixel_format() const = 0;
    virtual int64_t bytes_per_row() const = 0;
    // The pixel memory, rows top to bottom; null when it cannot be mapped. It stays where it is
    // for the surface's life.
    virtual const uint8_t* base() const = 0;
};

using ScreenCallback = std::function<void()>;

// The framebuffer descriptor of a display port.
class Descriptor {
public:
    virtual ~Descriptor() = default;
    virtual bool answers_surface() const = 0;
    // The display's current surface, or none.
    virtual std::shared_ptr<Surface> framebuffer_surface() = 0;
    virtual bool answers_register() const = 0;
    // The callbacks run on `queue` until unregistered; what they are called with is not read.
    virtual void register_callbacks(const std::string& uuid, std::shared_ptr<SerialQueue> queue,
                                    ScreenCallback frame, ScreenCallback surfaces_changed,
                                    ScreenCallback properties_changed) = 0;
    virtual bool answers_unregister() const = 0;
    virtual void unregister_callbacks(const std::string& uuid) = 0;
};

class Port {
public:
    virtual ~Port() = default;
    // The text form of the port's identifier, when it answers one.
    virtual std::optional<std::string> identifier() = 0;
    // Its descriptor, when it answers one.
    virtual std::shared_ptr<Descriptor> descriptor() = 0;
};

// A device's IO object.
class DisplayIO {
public:
    virtual ~DisplayIO() = default;
    virtual void update_ports() = 0;
    // The value for "deviceIOPorts"; none unless it is a list of objects.
    virtual std::optional<std::vector<std::shared_ptr<Port>>> ports() = 0;
};

// A HID message, allocated with the C allocator by one of the message functions.
using HidMessage = void*;

// The symbol names of the message functions.
struct MessageFunctionNames {
    std::string mouse;
    std::string button;
    std::string arbitrary;
    std::string keyboard;
};

// The message functions, found by symbol name; an empty one was not found.
struct MessageFunctions {
    std::function<HidMessage(const double point[2], const double* second, uint32_t target,
                             int32_t event_type, double a, double b, uint32_t edge)>
        mouse;
    std::function<HidMessage(int32_t source, int32_t direction, int32_t target)> button;
    std::function<HidMessage(uint32_t target, uint32_t page, uint32_t usage, uint32_t direction)>
        arbitrary;
    std::function<HidMessage(uint32_t usage, uint32_t direction)> keyboard;
};

// The HID client bound to one device.
class HidClient {
public:
    virtual ~HidClient() = default;
    // Whether the client has an implementation of the send selector.
    virtual bool answers_send(const std::string& selector) const = 0;
    // Hands a message over; with `free_when_done` the client frees it.
    virtual void send(HidMessage message, bool free_when_done) = 0;
};

class Device {
public:
    virtual ~Device() = default;
    // The standard (upper-case) text of the device's UUID, when its "UDID" value is one.
    virtual std::optional<std::string> udid() = 0;
    // "stateString", when it is a text.
    virtual std::optional<std::string> state() = 0;
    // The IO object, when the device answers one.
    virtual std::shared_ptr<DisplayIO> io() = 0;
    // The device type's "bundlePath", when the device answers a device type.
    virtual std::optional<std::string> device_type_bundle_path() = 0;
    // A HID client of the named class made for the device, or none when it cannot be made.
    virtual std::shared_ptr<HidClient> make_hid_client(const std::string& class_name) = 0;
    virtual bool answers_lookup() const = 0;
    // The Mach port name of a service of the device, 0 for none.
    virtual uint32_t lookup(const std::string& service) = 0;
};

class DeviceSet {
public:
    virtual ~DeviceSet() = default;
    // The value for "devices"; none unless it is a list of objects.
    virtual std::optional<std::vector<std::shared_ptr<Device>>> devices() = 0;
};

class Services {
public:
    virtual ~Services() = default;
    // Loads the frameworks at these paths, in order, ignoring every result.
    virtual void load_frameworks(const std::vector<std::string>& paths) = 0;
    // Whether the service context class can be found.
    virtual bool has_service_context() = 0;
    virtual std::shared_ptr<DeviceSet> default_device_set(const std::string& developer_dir) = 0;
    // The message functions among the process's loaded symbols.
    virtual MessageFunctions message_functions(const MessageFunctionNames& names) = 0;
    virtual std::shared_ptr<SerialQueue> make_queue(const std::string& label) = 0;
    // Starts a program without waiting for it; false when it could not start.
    virtual bool start_process(const std::string& program, const std::vector<std::string>& args,
                               const std::vector<std::string>& environment) = 0;
    // Sends a Mach message; 0 when it was sent.
    virtual int send_mach_message(const uint8_t* bytes, size_t size) = 0;
    // The folder of the device chrome bundles, ending in a separator.
    virtual std::string device_chrome_folder() = 0;
    // Whether a screenshot asked for in this mode and turn may be taken; a layer that plays a
    // device may refuse it to show the failure.
    virtual bool screenshot_allowed(int32_t /*mode*/, int32_t /*quarter_turns*/) { return true; }
};

// The frameworks to load for a developer directory, in order.
std::vector<std::string> framework_paths(const std::string& developer_dir);

// The layer in use: the one installed, else this machine's.
std::shared_ptr<Services> services();
// Installs a layer for the rest of the process; null goes back to this machine's.
void install_services(std::shared_ptr<Services> layer);

// This machine's layer.
std::shared_ptr<Services> system_services();

}  // namespace zephrin::sim_bridge
