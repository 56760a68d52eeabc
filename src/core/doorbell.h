// A bell that whoever changes what a run's check reads rings (a control request, the user's
// input, the focus, the target's window, the corner stop), so that the run thread can sleep
// until its next deadline instead of looking every few milliseconds.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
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
        }
        rung_.notify_all();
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
};

}  // namespace vornik
