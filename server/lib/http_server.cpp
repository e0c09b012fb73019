#include "lib/http_server.h"

#include "platform/backend/protocol.h"
#include "platform/core/log.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace cagebreak::server {
namespace code = protocol::code;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// No API request needs a head this large; one that is gets 431 and the connection ends.
constexpr size_t kMaxHeadBytes = 64 * 1024;
// The longest request target read; a longer one gets 414.
constexpr size_t kMaxTargetBytes = 8192;
constexpr size_t kHeadReadBytes = 4096;
constexpr size_t kBodyReadBytes = 64 * 1024;
// How often each I/O thread looks for connections past their deadline.
constexpr auto kSweepEvery = std::chrono::milliseconds(100);
// After an error answer the server stops writing but reads (and drops) what the client
// still sends for this long, so the client reads the answer instead of a reset.
constexpr auto kLingerFor = std::chrono::seconds(2);
constexpr size_t kLingerMaxBytes = 4 * 1024 * 1024;
// Out of descriptors: accepting waits this long before it tries again.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);

int SystemBacklog() {
    int limit = 0;
    std::ifstream in("/proc/sys/net/core/somaxconn");
    if (in >> limit && limit > 0) {
        return limit;
    }
    return SOMAXCONN;
}

int DefaultIoThreads() {
    unsigned hw = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(hw, 1u, 8u));
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The path of a request target: before the query, %XX decoded ('+' stays a plus sign).
// A '%' not followed by two hex digits is kept as it is.
std::string DecodePath(std::string_view target) {
    target = target.substr(0, target.find('?'));
    std::string out;
    out.reserve(target.size());
    for (size_t i = 0; i < target.size(); ++i) {
        if (target[i] == '%' && i + 2 < target.size() && HexDigit(target[i + 1]) >= 0 && HexDigit(target[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexDigit(target[i + 1]) * 16 + HexDigit(target[i + 2])));
            i += 2;
        } else {
            out.push_back(target[i]);
        }
    }
    return out;
}

// A whole answer in HTTP/1.1 framing.
std::string Serialize(const ApiReply& reply, bool withBody, bool close, int keepAliveSec, int requestsLeft) {
    std::string_view reason = http::obsolete_reason(static_cast<http::status>(reply.status));
    std::string out;
    out.reserve(160 + reply.contentType.size() + (withBody ? reply.body.size() : 0));
    out += "HTTP/1.1 ";
    out += std::to_string(reply.status);
    out += ' ';
    out += reason;
    out += "\r\nCache-Control: no-store\r\nContent-Type: ";
    out += reply.contentType;
    out += "\r\nContent-Length: ";
    out += std::to_string(reply.body.size());
    if (close) {
        out += "\r\nConnection: close\r\n\r\n";
    } else {
        out += "\r\nConnection: Keep-Alive\r\nKeep-Alive: timeout=";
        out += std::to_string(keepAliveSec);
        out += ", max=";
        out += std::to_string(requestsLeft);
        out += "\r\n\r\n";
    }
    if (withBody) {
        out += reply.body;
    }
    return out;
}

class Connection;

// A bounded queue of requests and the threads that run them against the Api.
class WorkerPool {
public:
    WorkerPool(size_t threads, size_t maxQueued) : threads_(threads), maxQueued_(maxQueued) {}
    ~WorkerPool() { Stop(); }

    void Start() {
        std::lock_guard lock(mutex_);
        stopping_ = false;
        for (size_t i = 0; i < threads_; ++i) {
            workers_.emplace_back([this] { Work(); });
        }
    }
    // False when the queue is full.
    bool Submit(std::shared_ptr<Connection> c) {
        {
            std::lock_guard lock(mutex_);
            if (queue_.size() >= maxQueued_ || stopping_) {
                return false;
            }
            queue_.push_back(std::move(c));
        }
        ready_.notify_one();
        return true;
    }
    // Runs what is queued, then joins the workers.
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (auto& w : workers_) {
            w.join();
        }
        workers_.clear();
    }

private:
    void Work();

    size_t threads_;
    size_t maxQueued_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::shared_ptr<Connection>> queue_;
    std::vector<std::thread> workers_;
    bool stopping_ = false;
};

// One I/O thread: its io_context and the connections it owns. Only that thread touches
// `connections`.
struct IoThread {
    asio::io_context context{1};
    asio::steady_timer sweep{context};
    std::unordered_set<Connection*> connections;
    std::thread thread;
};

} // namespace

class HttpTransport {
public:
    HttpTransport(Api& api, HttpOptions options);

    bool Bind(std::string* error, int* port);
    void Run();
    void Start();
    void Stop();

    Api& api;
    const HttpOptions options;
    WorkerPool pool;
    std::atomic<bool> stopping{false};
    std::atomic<int> live{0};

    // Per-address connection counts, shared by every I/O thread.
    bool AdmitAddress(const std::string& address);
    void ReleaseAddress(const std::string& address);

private:
    void Accept();
    void Sweep(IoThread& io);
    void SweepNow(IoThread& io);

    std::vector<std::unique_ptr<IoThread>> io_;
    tcp::acceptor acceptor_;
    asio::steady_timer acceptRetry_;
    size_t nextIo_ = 0;

    std::mutex addressMutex_;
    std::unordered_map<std::string, int> perAddress_;

    std::mutex runMutex_;
    std::condition_variable runChanged_;
    bool running_ = false;
    bool ran_ = false;
    bool stopped_ = false;
    std::thread thread_;
};

namespace {

// One accepted connection, owned by the I/O thread it was handed to. It reads a request,
// hands it to a worker, writes the answer and waits for the next one; `deadline_` bounds
// every phase and the I/O thread's sweep closes the connection once it passes.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(HttpTransport& server, IoThread& io, tcp::socket socket, std::string address)
        : server_(server), io_(io), socket_(std::move(socket)), address_(std::move(address)) {}

    void Begin() {
        io_.connections.insert(this);
        registered_ = true;
        NewRequest();
        Read();
    }

    // From the sweep: past its deadline, or the server is stopping and it is between
    // answers. Closing the socket ends the pending read or write, whose handler cleans up.
    void Sweep(Clock::time_point now, bool stopping) {
        bool between = phase_ == Phase::Idle || phase_ == Phase::Head || phase_ == Phase::Body;
        if (now >= deadline_ || (stopping && between)) {
            boost::system::error_code ignored;
            socket_.close(ignored);
        }
    }

    // On a worker thread (or inline, see readsOnIoThreads): the request is complete and
    // nothing else touches it until the answer is written.
    void Process() {
        const auto& msg = parser_->get();
        ApiRequest in;
        bool head = msg.method() == http::verb::head;
        in.method = head ? std::string_view("GET") : msg.method_string();
        std::string path = DecodePath(msg.target());
        in.path = path;
        in.body = msg.body();
        in.authorization = msg[http::field::authorization];
        auto admin = msg.find(protocol::kAdminKeyHeader);
        if (admin != msg.end()) {
            in.adminKey = admin->value();
            in.hasAdminKey = true;
        }
        in.remoteAddr = address_;
        in.adminListener = server_.options.adminListener;
        ApiReply out;
        try {
            out = server_.api.Handle(in);
        } catch (const std::exception& e) {
            // The Api answers its own failures; this keeps a stray one from ending the process.
            log::Error(std::string("http: request failed: ") + e.what());
            out = Api::Error(500, code::kInternal, "Internal error");
        }
        ++served_;
        int left = server_.options.keepAliveMaxRequests - served_;
        closeAfter_ = !msg.keep_alive() || left <= 0 || server_.stopping;
        out_ = Serialize(out, !head, closeAfter_, server_.options.keepAliveTimeoutSec, left);
    }
    void ProcessOnWorker() {
        Process();
        asio::post(socket_.get_executor(), [self = shared_from_this()] { self->Write(); });
    }

private:
    enum class Phase { Idle, Head, Body, Processing, Writing, Lingering };

    void SetPhase(Phase p, int seconds) {
        phase_ = p;
        deadline_ = Clock::now() + std::chrono::seconds(seconds);
    }

    void NewRequest() {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(kMaxHeadBytes));
        // The Api applies the per-route limits; this bound only stops the transport from
        // buffering anything larger than the largest route allows.
        parser_->body_limit(server_.api.options().limits.maxAdminBodyBytes + 1);
        headChecked_ = false;
        headBytes_ = 0;
        if (buffer_.size() == 0 && buffer_.capacity() > 2 * kHeadReadBytes) {
            buffer_.shrink_to_fit(); // after a large body
        }
        SetPhase(Phase::Idle, server_.options.keepAliveTimeoutSec);
    }

    void Read() {
        // Small reads while a head comes (an idle connection holds little memory), large
        // ones for a body.
        size_t chunk = phase_ == Phase::Body ? kBodyReadBytes : kHeadReadBytes;
        socket_.async_read_some(buffer_.prepare(chunk), [self = shared_from_this()](const boost::system::error_code& ec,
                                                                                    size_t n) { self->OnRead(ec, n); });
    }

    void OnRead(const boost::system::error_code& ec, size_t n) {
        if (ec) {
            Close();
            return;
        }
        buffer_.commit(n);
        if (phase_ == Phase::Idle) {
            SetPhase(Phase::Head, server_.options.readTimeoutSec);
        }
        Parse();
    }

    // Feeds what is buffered to the parser: dispatches a complete request, answers an
    // unreadable one, or reads on.
    void Parse() {
        while (buffer_.size() > 0 && !parser_->is_done()) {
            boost::system::error_code ec;
            bool inHead = !parser_->is_header_done();
            size_t used = parser_->put(buffer_.data(), ec);
            buffer_.consume(used);
            if (inHead) {
                // The parser takes the head a line at a time and limits only what it has
                // not parsed yet, so the whole head is counted here.
                headBytes_ += used;
                size_t pending = parser_->is_header_done() ? 0 : buffer_.size();
                if (headBytes_ + pending > kMaxHeadBytes) {
                    ec = http::error::header_limit;
                }
            }
            if (ec == http::error::need_more) {
                break;
            }
            if (ec) {
                Refuse(ec);
                return;
            }
            if (parser_->is_header_done() && !headChecked_) {
                headChecked_ = true;
                if (!CheckHead()) {
                    return;
                }
                if (continueWritten_) {
                    return; // reading resumes once "100 Continue" is out
                }
            }
        }
        if (parser_->is_done()) {
            Dispatch();
            return;
        }
        if (phase_ == Phase::Idle && buffer_.size() > 0) {
            SetPhase(Phase::Head, server_.options.readTimeoutSec);
        }
        Read();
    }

    // The head is complete: refuse what the body or target rules out before the body is read.
    bool CheckHead() {
        const auto& msg = parser_->get();
        if (msg.target().size() > kMaxTargetBytes) {
            Fail(Api::Error(414, code::kBadRequest, "Malformed request"));
            return false;
        }
        if (msg.method() == http::verb::unknown) {
            Fail(Api::Error(400, code::kBadRequest, "Malformed request"));
            return false;
        }
        auto length = parser_->content_length();
        if (length && *length > server_.api.options().limits.maxAdminBodyBytes + 1) {
            Fail(Api::Error(413, code::kPayloadTooLarge, "The body is too large"));
            return false;
        }
        if (!parser_->is_done()) {
            SetPhase(Phase::Body, server_.options.bodyTimeoutSec);
            auto expect = msg.find(http::field::expect);
            if (expect != msg.end() && beast::iequals(expect->value(), "100-continue")) {
                continueWritten_ = true;
                static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
                asio::async_write(socket_, asio::buffer(kContinue),
                                  [self = shared_from_this()](const boost::system::error_code& ec, size_t) {
                                      self->continueWritten_ = false;
                                      if (ec) {
                                          self->Close();
                                          return;
                                      }
                                      self->Parse();
                                  });
            }
        }
        return true;
    }

    void Refuse(const boost::system::error_code& ec) {
        if (ec == http::error::header_limit) {
            Fail(Api::Error(431, code::kBadRequest, "The request head is too large"));
        } else if (ec == http::error::body_limit) {
            Fail(Api::Error(413, code::kPayloadTooLarge, "The body is too large"));
        } else {
            Fail(Api::Error(400, code::kBadRequest, "Malformed request"));
        }
    }

    void Dispatch() {
        SetPhase(Phase::Processing, 0);
        deadline_ = Clock::time_point::max(); // a worker has it; storage bounds its own waits
        http::verb method = parser_->get().method();
        if (server_.options.readsOnIoThreads && (method == http::verb::get || method == http::verb::head)) {
            Process();
            Write();
            return;
        }
        if (!server_.pool.Submit(shared_from_this())) {
            ++served_;
            int left = server_.options.keepAliveMaxRequests - served_;
            closeAfter_ = !parser_->get().keep_alive() || left <= 0 || server_.stopping;
            out_ = Serialize(Api::Error(503, code::kUnavailable, "Service unavailable"), true, closeAfter_,
                             server_.options.keepAliveTimeoutSec, left);
            Write();
        }
    }

    void Write() {
        SetPhase(Phase::Writing, server_.options.writeTimeoutSec);
        asio::async_write(
            socket_, asio::buffer(out_),
            [self = shared_from_this()](const boost::system::error_code& ec, size_t) { self->OnWritten(ec); });
    }

    void OnWritten(const boost::system::error_code& ec) {
        if (ec || closeAfter_ || server_.stopping) {
            if (!ec && failed_) {
                Linger();
            } else {
                Close();
            }
            return;
        }
        out_.clear();
        NewRequest();
        Parse(); // a pipelined request may already be buffered
    }

    // An answer the request could not be read for; nothing after it on this connection
    // can be trusted, so it is the last.
    void Fail(const ApiReply& reply) {
        closeAfter_ = true;
        failed_ = true;
        out_ = Serialize(reply, true, true, server_.options.keepAliveTimeoutSec, 0);
        buffer_.clear();
        Write();
    }

    // Half-closes and drops what still arrives, bounded in time and bytes, then closes.
    void Linger() {
        boost::system::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        phase_ = Phase::Lingering;
        deadline_ = Clock::now() + kLingerFor;
        Drain();
    }

    void Drain() {
        socket_.async_read_some(asio::buffer(drain_),
                                [self = shared_from_this()](const boost::system::error_code& ec, size_t n) {
                                    self->drained_ += n;
                                    if (ec || self->drained_ > kLingerMaxBytes) {
                                        self->Close();
                                        return;
                                    }
                                    self->Drain();
                                });
    }

    void Close() {
        boost::system::error_code ignored;
        socket_.close(ignored);
        if (registered_) {
            registered_ = false;
            io_.connections.erase(this);
            server_.ReleaseAddress(address_);
            server_.live.fetch_sub(1);
        }
    }

    HttpTransport& server_;
    IoThread& io_;
    tcp::socket socket_;
    std::string address_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::string out_;
    std::array<char, 4096> drain_{};
    size_t drained_ = 0;
    size_t headBytes_ = 0;
    Phase phase_ = Phase::Idle;
    Clock::time_point deadline_{};
    int served_ = 0;
    bool registered_ = false;
    bool headChecked_ = false;
    bool closeAfter_ = false;
    bool failed_ = false;
    bool continueWritten_ = false;
};

void WorkerPool::Work() {
    for (;;) {
        std::shared_ptr<Connection> next;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) {
                return;
            }
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        next->ProcessOnWorker();
    }
}

} // namespace

HttpTransport::HttpTransport(Api& a, HttpOptions o)
    : api(a), options(std::move(o)), pool(static_cast<size_t>(std::max(1, options.threads)),
                                          static_cast<size_t>(std::max(1, options.maxQueuedRequests))),
      io_([this] {
          std::vector<std::unique_ptr<IoThread>> io;
          int n = options.ioThreads > 0 ? options.ioThreads : DefaultIoThreads();
          for (int i = 0; i < n; ++i) {
              io.push_back(std::make_unique<IoThread>());
          }
          return io;
      }()),
      acceptor_(io_[0]->context), acceptRetry_(io_[0]->context) {}

bool HttpTransport::Bind(std::string* error, int* port) {
    auto fail = [&](const std::string& what, const boost::system::error_code& ec) {
        if (error) {
            *error = what + ": " + ec.message();
        }
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        return false;
    };
    boost::system::error_code ec;
    auto address = asio::ip::make_address(options.host == "localhost" ? "127.0.0.1" : options.host, ec);
    if (ec) {
        return fail("cannot listen on " + options.host + ":" + std::to_string(options.port), ec);
    }
    tcp::endpoint at(address, static_cast<unsigned short>(options.port));
    acceptor_.open(at.protocol(), ec);
    if (!ec) {
        acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
    }
    if (!ec) {
        acceptor_.bind(at, ec);
    }
    if (ec) {
        return fail("cannot listen on " + options.host + ":" + std::to_string(options.port), ec);
    }
    int backlog = options.listenBacklog > 0 ? options.listenBacklog : SystemBacklog();
    acceptor_.listen(backlog, ec);
    if (ec) {
        return fail("cannot set the listen backlog", ec);
    }
    *port = acceptor_.local_endpoint().port();
    return true;
}

bool HttpTransport::AdmitAddress(const std::string& address) {
    std::lock_guard lock(addressMutex_);
    int& n = perAddress_[address];
    if (n >= std::max(1, options.maxConnectionsPerAddress)) {
        if (n == 0) {
            perAddress_.erase(address);
        }
        return false;
    }
    ++n;
    return true;
}

void HttpTransport::ReleaseAddress(const std::string& address) {
    std::lock_guard lock(addressMutex_);
    auto it = perAddress_.find(address);
    if (it != perAddress_.end() && --it->second <= 0) {
        perAddress_.erase(it);
    }
}

void HttpTransport::Accept() {
    if (!acceptor_.is_open()) {
        return;
    }
    IoThread& target = *io_[nextIo_];
    nextIo_ = (nextIo_ + 1) % io_.size();
    acceptor_.async_accept(target.context, [this, &target](const boost::system::error_code& ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || stopping) {
            return;
        }
        if (ec) {
            // Out of descriptors (or a connection gone before it was taken): the queued
            // clients wait in the backlog until a descriptor is free again.
            if (ec == asio::error::no_descriptors || ec.value() == ENFILE || ec == asio::error::no_buffer_space) {
                log::Warning("http: cannot accept (" + ec.message() + "), retrying");
                acceptRetry_.expires_after(kAcceptBackoff);
                acceptRetry_.async_wait([this](const boost::system::error_code& e) {
                    if (!e && !stopping) {
                        Accept();
                    }
                });
                return;
            }
            Accept();
            return;
        }
        boost::system::error_code e;
        tcp::endpoint peer = socket.remote_endpoint(e);
        std::string address = e ? std::string() : peer.address().to_string();
        if (e || !AdmitAddress(address)) {
            socket.close(e);
            Accept();
            return;
        }
        socket.set_option(tcp::no_delay(true), e); // replies are small and written at once
        live.fetch_add(1);
        asio::post(target.context, [this, &target, s = std::move(socket), a = std::move(address)]() mutable {
            std::make_shared<Connection>(*this, target, std::move(s), std::move(a))->Begin();
        });
        Accept();
    });
}

void HttpTransport::Sweep(IoThread& io) {
    io.sweep.expires_after(kSweepEvery);
    io.sweep.async_wait([this, &io](const boost::system::error_code& ec) {
        if (ec) {
            return;
        }
        SweepNow(io);
        Sweep(io);
    });
}

void HttpTransport::SweepNow(IoThread& io) {
    auto now = Clock::now();
    bool stop = stopping;
    // Closing only cancels the pending operation; its handler unregisters, later.
    for (Connection* c : io.connections) {
        c->Sweep(now, stop);
    }
}

void HttpTransport::Run() {
    {
        std::lock_guard lock(runMutex_);
        if (stopped_ || running_ || ran_) {
            return;
        }
        running_ = true;
    }
    runChanged_.notify_all();
    pool.Start();
    for (auto& io : io_) {
        Sweep(*io);
    }
    asio::post(io_[0]->context, [this] { Accept(); });
    for (size_t i = 1; i < io_.size(); ++i) {
        IoThread& io = *io_[i];
        io.thread = std::thread([&io] { io.context.run(); });
    }
    io_[0]->context.run();
    for (size_t i = 1; i < io_.size(); ++i) {
        io_[i]->thread.join();
    }
    pool.Stop();
    {
        std::lock_guard lock(runMutex_);
        running_ = false;
        ran_ = true;
    }
    runChanged_.notify_all();
}

void HttpTransport::Start() {
    thread_ = std::thread([this] { Run(); });
    // Stop() before the loop runs would be lost, so return only once it serves.
    std::unique_lock lock(runMutex_);
    runChanged_.wait(lock, [this] { return running_ || ran_ || stopped_; });
}

void HttpTransport::Stop() {
    bool wasRunning;
    {
        std::lock_guard lock(runMutex_);
        if (stopped_) {
            return;
        }
        stopped_ = true;
        wasRunning = running_;
    }
    if (wasRunning) {
        stopping = true;
        asio::post(io_[0]->context, [this] {
            boost::system::error_code ignored;
            acceptor_.close(ignored);
            acceptRetry_.cancel();
        });
        for (auto& io : io_) {
            asio::post(io->context, [this, &io = *io] { SweepNow(io); });
        }
        // Connections between answers close at the next sweep; those with a request in
        // flight close once it is answered (or its write times out).
        auto bound = Clock::now() + std::chrono::seconds(std::max(1, options.writeTimeoutSec) + 30);
        while (live.load() > 0 && Clock::now() < bound) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (auto& io : io_) {
            io->context.stop();
        }
        std::unique_lock lock(runMutex_);
        runChanged_.wait(lock, [this] { return !running_; });
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

HttpServer::HttpServer(Api& api, HttpOptions options)
    : transport_(std::make_unique<HttpTransport>(api, std::move(options))) {}

HttpServer::~HttpServer() {
    Stop();
}

bool HttpServer::Bind(std::string* error) {
    return transport_->Bind(error, &port_);
}

void HttpServer::Run() {
    transport_->Run();
}

void HttpServer::Start() {
    transport_->Start();
}

void HttpServer::Stop() {
    transport_->Stop();
}

} // namespace cagebreak::server
