#pragma once

// The input mapping's calls sent to an open bridge session.

#include "simulator/input_mapping.h"

namespace zephrin::simulator {

class BridgeSink final : public InputSink {
public:
    // `session`: a handle from `zephrin_sim_open`, kept open by its owner while this is used.
    explicit BridgeSink(void* session) : session_(session) {}

    void touch(TouchPhase phase, double x, double y, TouchEdge edge) override;
    void scroll(ScrollPhase phase, double dx, double dy, double x, double y) override;
    void key(uint32_t usage, bool down) override;
    // Whether the device takes keyboard input.
    bool keyboard() const;

private:
    void* session_;
};

}  // namespace zephrin::simulator
