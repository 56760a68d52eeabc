#include "shell/main_queue.h"

#include <glib.h>

namespace vornik::shell {

bool MainQueue::post(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    work_.push_back(std::move(fn));
    if (!scheduled_) {
        scheduled_ = true;
        // Above redraws, so a burst of events does not wait behind painting.
        g_idle_add_full(G_PRIORITY_HIGH_IDLE, &MainQueue::drain_trampoline, this, nullptr);
    }
    return true;
}

void MainQueue::close() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(work_);
    }
    // Closures die outside the lock: their captures may post again (and be refused).
}

bool MainQueue::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

int MainQueue::drain_trampoline(void* self) {
    static_cast<MainQueue*>(self)->drain();
    return G_SOURCE_REMOVE;
}

void MainQueue::drain() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(work_);
        scheduled_ = false;
    }
    for (auto& fn : batch) {
        if (closed()) break;
        fn();
    }
    if (!closed() && after_batch_) after_batch_();
}

}  // namespace vornik::shell
