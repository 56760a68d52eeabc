// A bell that whoever changes what a run's check reads rings (a control request, the user's
// input, the focus, the target's window, the corner stop), so that the run thread can sleep
// until its next deadline instead of looking every few milliseconds.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "core/time.h"

namespace vornik {

class Doorbell {
public:
    static constexpr Duration kLongestWait = from_s(3600);

    void ring() {
        {
            std::lock_guard lock(mutex_);
            ++rings_;
            for (auto& [id, hook] : hooks_) hook();
        }
        rung_.notify_all();
    }
    // Called at every ring from then on, by the ringing thread, until taken off: a thread that
    // sleeps in `poll` for other things too learns of the news through a descriptor of its own.
    // The hook must be quick and must not ring.
    uint64_t add_hook(std::function<void()> hook) {
        std::lock_guard lock(mutex_);
        hooks_.emplace(++last_hook_, std::move(hook));
        return last_hook_;
    }
    void remove_hook(uint64_t id) {
        std::lock_guard lock(mutex_);
        hooks_.erase(id);
    }
    // How often it rang so far.
    uint64_t rings() const {
        std::lock_guard lock(mutex_);
        return rings_;
    }
    // Sleeps until it has rung more than `seen` times, at most `d`; gives the count then.
    uint64_t wait(uint64_t seen, Duration d) {
        // Bounded so that no duration overflows the clock's signed count.
        const auto most = std::chrono::microseconds(std::min(d, kLongestWait));
        std::unique_lock lock(mutex_);
        rung_.wait_for(lock, most, [&] { return rings_ != seen; });
        return rings_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable rung_;
    uint64_t rings_ = 0;
    std::map<uint64_t, std::function<void()>> hooks_;
    uint64_t last_hook_ = 0;
};

}  // namespace vornik
