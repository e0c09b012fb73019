/*
 * Queues tasks under a mutex and runs them in batches on the main thread.
 */
#include "platform/core/dispatcher.h"

#include "platform/core/log.h"

namespace cagebreak {

void MainThreadDispatcher::Post(Task task) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
}

int MainThreadDispatcher::RunPending() {
    if (!IsMainThread()) {
        log::Error("dispatcher: RunPending called off the main thread; ignored");
        return 0;
    }
    {
        std::lock_guard lock(mutex_);
        // Tasks run from running_ once the lock is released, so a task can call Post without
        // deadlocking.
        running_.swap(queue_);
    }
    int n = 0;
    for (Task& task : running_) {
        if (task) {
            task();
            ++n;
        }
    }
    // Otherwise the next swap would put finished tasks back in queue_.
    running_.clear();
    return n;
}

size_t MainThreadDispatcher::Pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void MainThreadDispatcher::Clear() {
    std::lock_guard lock(mutex_);
    queue_.clear();
}

} // namespace cagebreak
