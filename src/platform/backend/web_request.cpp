/*
 * Fetches web addresses in the background, one at a time, and reports status and body size without
 * keeping the body. Get queues a job, the Loop thread runs Fetch on it, and the result is posted
 * to the dispatcher, which runs the callback if the owner is still alive. The mutex guards the job
 * queue and the stopping flag. Destruction drops jobs that have not started.
 */
#include "platform/backend/web_request.h"

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace cagebreak::backend {

struct WebRequester::Impl {
    struct Job {
        std::string url;
        int timeoutMs;
        OwnerToken owner;
        std::function<void(const WebResult&)> done;
    };

    explicit Impl(MainThreadDispatcher& d) : dispatcher(d), thread([this] { Loop(); }) {}
    ~Impl() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        cv.notify_all();
        // Nothing aborts a Fetch in progress, so this join waits until it returns.
        thread.join();
    }

    void Loop() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                cv.wait(lock, [&] { return stopping || !jobs.empty(); });
                if (stopping) {
                    return;
                }
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            WebResult r = Fetch(job.url, job.timeoutMs);
            // The owner is checked when the dispatcher runs the task, not when it is posted, since
            // it may go away in between.
            dispatcher.Post([owner = std::move(job.owner), done = std::move(job.done), r] {
                if (owner.Alive() && done) {
                    done(r);
                }
            });
        }
    }

    static WebResult Fetch(const std::string& url, int timeoutMs) {
        WebResult r;
        size_t scheme = url.find("://");
        if (scheme == std::string::npos) {
            r.error = "not an http(s) address";
            return r;
        }
        // Starts after "://" so that its slashes are not taken for the start of the path. Without
        // a later slash the whole text is the origin and the path is "/".
        size_t slash = url.find('/', scheme + 3);
        std::string origin = slash == std::string::npos ? url : url.substr(0, slash);
        std::string path = slash == std::string::npos ? "/" : url.substr(slash);
        httplib::Client client(origin);
        if (!client.is_valid()) {
            r.error = "unsupported address";
            return r;
        }
        // Zero or negative timeouts become 1 ms.
        auto timeout = std::chrono::milliseconds(std::max(1, timeoutMs));
        client.set_connection_timeout(timeout);
        client.set_read_timeout(timeout);
        client.set_follow_location(true);
        auto res = client.Get(path.c_str());
        if (!res) {
            r.error = httplib::to_string(res.error());
            return r;
        }
        // Any HTTP answer counts as ok, a 404 included; callers tell them apart by status.
        r.ok = true;
        r.status = res->status;
        r.bytes = res->body.size();
        return r;
    }

    MainThreadDispatcher& dispatcher;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Job> jobs;
    bool stopping = false;
    // Declared last: members are initialised in this order, and Loop uses the mutex, the queue and
    // the flag as soon as the thread starts.
    std::thread thread;
};

WebRequester::WebRequester(MainThreadDispatcher& dispatcher) : impl_(std::make_unique<Impl>(dispatcher)) {}
WebRequester::~WebRequester() = default;

void WebRequester::Get(const std::string& url, int timeoutMs, OwnerToken owner,
                       std::function<void(const WebResult&)> done) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->jobs.push_back(Impl::Job{url, timeoutMs, std::move(owner), std::move(done)});
    }
    impl_->cv.notify_all();
}

} // namespace cagebreak::backend
