/*
 * Forwards input calls to the C bridge under the stored session handle, casting enums to
 * fixed-width integers. The keyboard query reads one bit of the session's capabilities at each
 * call, so nothing is cached.
 */
#include "simulator/bridge_sink.h"

#include "simulator/simulator_bridge.h"

namespace zephrin::simulator {

void BridgeSink::touch(TouchPhase phase, double x, double y, TouchEdge edge) {
    zephrin_sim_touch(session_, static_cast<int32_t>(phase), x, y, static_cast<uint32_t>(edge));
}

void BridgeSink::scroll(ScrollPhase phase, double dx, double dy, double x, double y) {
    zephrin_sim_scroll(session_, static_cast<int32_t>(phase), dx, dy, x, y);
}

void BridgeSink::key(uint32_t usage, bool down) {
    zephrin_sim_key(session_, usage, down);
}

bool BridgeSink::keyboard() const {
    return (zephrin_sim_capabilities(session_) & 2) != 0;
}

}  // namespace zephrin::simulator
