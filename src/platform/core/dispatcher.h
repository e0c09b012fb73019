#pragma once
// Main-thread dispatcher: any thread posts a continuation; the frame loop runs them,
// in posting order, at the start of the next frame on the main thread.

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace cagebreak {

class MainThreadDispatcher {
public:
    using Task = std::function<void()>;

    MainThreadDispatcher() : mainThread_(std::this_thread::get_id()) {}

    // Thread-safe. Work posted while RunPending runs waits for the next call.
    void Post(Task task);

    // Main thread only. Returns how many tasks ran.
    int RunPending();

    // Number of tasks waiting (any thread).
    size_t Pending() const;

    bool IsMainThread() const { return std::this_thread::get_id() == mainThread_; }
    // The thread that created the dispatcher is the main thread; a test may rebind it.
    void BindToCurrentThread() { mainThread_ = std::this_thread::get_id(); }

    // Drops every waiting task without running it.
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<Task> queue_;
    std::vector<Task> running_;
    std::thread::id mainThread_;
};

} // namespace cagebreak
