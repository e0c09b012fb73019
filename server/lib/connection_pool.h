#pragma once
// A bounded pool of connections handed out first come, first served. A thread that finds
// none free joins a queue; a released connection goes straight to the queue's oldest
// thread (woken alone), so a newcomer can never take it first and no waiter is passed
// over again and again under load.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace cagebreak::server {

template <class T> class FifoPool {
public:
    using Factory = std::function<std::unique_ptr<T>()>;

    FifoPool(size_t capacity, Factory open) : capacity_(capacity < 1 ? 1 : capacity), open_(std::move(open)) {}

    // A connection made before the pool, counted as one of its own.
    void Adopt(std::unique_ptr<T> item) {
        std::lock_guard lock(mutex_);
        ++opened_;
        idle_.push_back(std::move(item));
    }

    // Blocks until a connection is free or may be opened. Throws what opening throws.
    std::unique_ptr<T> Acquire() {
        std::unique_lock lock(mutex_);
        if (waiters_.empty()) {
            if (!idle_.empty()) {
                auto item = std::move(idle_.back());
                idle_.pop_back();
                return item;
            }
            if (opened_ < capacity_) {
                ++opened_;
                lock.unlock();
                return OpenInSlot();
            }
        }
        Waiter me;
        waiters_.push_back(&me);
        me.cv.wait(lock, [&] { return me.handed; });
        if (me.item) {
            return std::move(me.item);
        }
        // Handed the slot of a connection that broke: open its replacement.
        lock.unlock();
        return OpenInSlot();
    }

    // Gives a connection back; null when it broke, so its slot is opened anew.
    void Release(std::unique_ptr<T> item) {
        std::lock_guard lock(mutex_);
        if (!waiters_.empty()) {
            Waiter* next = waiters_.front();
            waiters_.pop_front();
            next->item = std::move(item);
            next->handed = true;
            // Under the lock: once it sees `handed` the waiter may return and end.
            next->cv.notify_one();
            return;
        }
        if (item) {
            idle_.push_back(std::move(item));
        } else {
            --opened_;
        }
    }

    size_t Waiting() const {
        std::lock_guard lock(mutex_);
        return waiters_.size();
    }
    size_t Opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }

private:
    struct Waiter {
        std::condition_variable cv;
        std::unique_ptr<T> item;
        bool handed = false;
    };

    std::unique_ptr<T> OpenInSlot() {
        try {
            return open_();
        } catch (...) {
            Release(nullptr); // the slot passes on: the next waiter tries in turn
            throw;
        }
    }

    const size_t capacity_;
    Factory open_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<T>> idle_;
    std::deque<Waiter*> waiters_;
    size_t opened_ = 0;
};

} // namespace cagebreak::server
