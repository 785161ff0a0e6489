#pragma once

// The three flags behind the idle clock and how session events move them.

namespace zephrin::native {

struct SessionState {
    bool active = false;
    bool locked = true;
};

class IdleFlags {
public:
    bool value() const { return awake_ && active_ && !locked_; }

    void resign_active() { active_ = false; }
    void will_sleep() { awake_ = false; }
    // After a wake the lock and console state are read afresh.
    void did_wake(SessionState now) {
        awake_ = true;
        refresh(now);
    }
    void became_active(SessionState now) { refresh(now); }
    void set_locked(bool locked) { locked_ = locked; }
    void refresh(SessionState now) {
        active_ = now.active;
        locked_ = now.locked;
    }

    bool awake() const { return awake_; }
    bool active() const { return active_; }
    bool locked() const { return locked_; }

private:
    bool awake_ = true;
    bool active_ = false;
    bool locked_ = true;
};

}  // namespace zephrin::native
