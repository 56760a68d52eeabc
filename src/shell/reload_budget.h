#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace vornik::shell {

// A page whose web process keeps dying (no EGL display, a broken driver) would be reloaded for
// ever and burn a core: a few reloads within a stretch are allowed, then the page stays down.
class ReloadBudget {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kReloads = 3;
    static constexpr std::chrono::seconds kWithin{60};

    // Whether the page may be loaded again now; counts the reload when it may.
    bool allow(Clock::time_point now) {
        while (!recent_.empty() && now - recent_.front() >= kWithin) recent_.pop_front();
        if (recent_.size() >= kReloads) return false;
        recent_.push_back(now);
        return true;
    }

private:
    std::deque<Clock::time_point> recent_;
};

}  // namespace vornik::shell
