// Work for the main thread from any thread, run in the order it was posted.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace vornik::shell {

class MainQueue {
public:
    // `after_batch` runs on the main thread after every batch of work (the event flush).
    explicit MainQueue(std::function<void()> after_batch) : after_batch_(std::move(after_batch)) {}

    // False once closed: the main loop is gone and `fn` will never run.
    bool post(std::function<void()> fn);
    // Refuses all later posts; work already posted is dropped.
    void close();
    bool closed() const;

private:
    static int drain_trampoline(void* self);
    void drain();

    mutable std::mutex mutex_;
    std::deque<std::function<void()>> work_;
    bool scheduled_ = false;
    bool closed_ = false;
    std::function<void()> after_batch_;
};

}  // namespace vornik::shell
