// A descriptor that becomes readable when a doorbell rings, for a thread that sleeps in `poll`
// on other descriptors too.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "core/doorbell.h"

namespace vornik {

class BellDescriptor {
public:
    explicit BellDescriptor(std::shared_ptr<Doorbell> bell)
        : bell_(std::move(bell)), fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
        if (fd_ >= 0)
            hook_ = bell_->add_hook([fd = fd_] {
                const uint64_t one = 1;
                (void)!write(fd, &one, sizeof one);
            });
    }
    ~BellDescriptor() {
        if (fd_ < 0) return;
        bell_->remove_hook(hook_);
        close(fd_);
    }
    BellDescriptor(const BellDescriptor&) = delete;
    BellDescriptor& operator=(const BellDescriptor&) = delete;

    // -1 when the system gave no descriptor.
    int fd() const { return fd_; }
    // Takes what rang so far, so that the next `poll` waits for a new ring.
    void drain() {
        uint64_t rung = 0;
        (void)!read(fd_, &rung, sizeof rung);
    }

private:
    std::shared_ptr<Doorbell> bell_;
    int fd_;
    uint64_t hook_ = 0;
};

}  // namespace vornik
