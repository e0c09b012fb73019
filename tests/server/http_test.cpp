// The transport over loopback sockets: byte ranges, the listen backlog, a connection after
// a request it could not read, deadlines, the per-address cap, and clients that hold
// connections open (slowly sent heads, thousands of connects) while others are served.
#include "platform/backend/protocol.h"
#include "server_fixture.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace cagebreak::server::test {
namespace {

// One plain TCP connection that reads answers itself, so nothing is hidden by a client.
class RawConnection {
public:
    // `source`: the local address to connect from (all of 127.0.0.0/8 is loopback).
    explicit RawConnection(int port, const char* source = nullptr) {
        // Setup errors are not reported one by one; a connection that could not be made shows in
        // connected().
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        timeval tv{5, 0}; // only a hang reaches it
        // With this timeout a silent server makes recv fail after five seconds, which Fill reports
        // just like a close. Read then returns status 0 instead of blocking the test.
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        if (source) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            // The port of the local address stays 0, so the system picks one. The bind has to come
            // before connect, which would otherwise choose the source address itself.
            inet_pton(AF_INET, source, &local.sin_addr);
            (void)bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local));
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    }
    ~RawConnection() { close(fd_); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }
    void Send(const std::string& bytes) {
        // MSG_NOSIGNAL: a connection the server has closed must fail the read, not kill the test.
        (void)send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

    struct Answer {
        int status = 0; // 0: the connection ended (or nothing came) before a whole answer
        std::string head;
        std::string body;
    };
    // Reads one answer with a Content-Length body.
    Answer Read() {
        Answer a;
        size_t end;
        // The buffer may already hold this answer from an earlier recv, in which case nothing is
        // read from the socket.
        while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
            if (!Fill()) {
                return a;
            }
        }
        // Two of the four end bytes are kept so that the last header line also ends in CRLF and
        // the loop below, which steps from one CRLF to the next, reaches every header.
        std::string head = buffer_.substr(0, end + 2);
        size_t length = 0;
        for (size_t at = 0; (at = head.find("\r\n", at)) != std::string::npos;) {
            at += 2;
            // Header names are compared without regard to case. 15 is the length of the name with
            // its colon, and stoul skips the space after it.
            if (strncasecmp(head.c_str() + at, "Content-Length:", 15) == 0) {
                length = std::stoul(head.substr(at + 15));
            }
        }
        // An answer without Content-Length, such as a 100, leaves length at 0 and ends with its
        // head.
        while (buffer_.size() < end + 4 + length) {
            if (!Fill()) {
                return a;
            }
        }
        a.head = head;
        a.body = buffer_.substr(end + 4, length);
        // In "HTTP/1.1 200 OK" the code is the three characters from offset 9. It is set only once
        // the whole body is there, so a cut answer keeps status 0.
        a.status = std::stoi(head.substr(9, 3));
        // Only this answer is removed; the start of a pipelined next one stays for the following
        // Read.
        buffer_.erase(0, end + 4 + length);
        return a;
    }

    // Everything the server sends until it closes the connection (or `waitMs` pass with
    // nothing new): true when it closed.
    bool ReadToClose(std::string& all, int waitMs = 5000) {
        // The result replaces what the caller's string held, and begins with bytes an earlier Read
        // received but did not use.
        all = buffer_;
        buffer_.clear();
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            // The wait starts anew after each chunk, so waitMs limits the silence and not the
            // total time.
            if (poll(&p, 1, waitMs) <= 0) {
                return false;
            }
            char chunk[4096];
            ssize_t n = recv(fd_, chunk, sizeof(chunk), 0);
            // Zero is an orderly close and a negative result an error such as a reset; both count
            // as closed.
            if (n <= 0) {
                return true;
            }
            all.append(chunk, static_cast<size_t>(n));
        }
    }

private:
    // Appends whatever one recv brings, which may be part of an answer or several. False covers a
    // close, an error and the receive timeout alike.
    bool Fill() {
        char chunk[4096];
        ssize_t n = recv(fd_, chunk, sizeof(chunk), 0);
        if (n <= 0) {
            return false;
        }
        buffer_.append(chunk, static_cast<size_t>(n));
        return true;
    }
    int fd_ = -1;
    bool connected_ = false;
    std::string buffer_;
};

// HTTP/1.1 without a Connection header asks for the connection to stay open, so a close after this
// request is the server's decision.
const std::string kHealth = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// Gives each test its own server and database. Members are destroyed in reverse order, so server_
// must stay last: it uses the clock and the file in dir_ until it is gone.
class HttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = StartServer("sqlite:" + dir_.File("http.sqlite"), ApiOptions{}, &clock_);
        ASSERT_TRUE(server_);
    }
    TempDir dir_;
    TestClock clock_;
    std::unique_ptr<ServerUnderTest> server_;
};

TEST_F(HttpTest, ARangeHeaderNeverCutsAnAnswer) {
    Caller caller(server_->Port());
    Reply login = caller.Login("default", Unique("device"), true);
    ASSERT_EQ(login.status, 200);
    std::string ticket = login.body.at("session_ticket");
    std::string dataPath = "/v1/players/" + login.body.at("player_id").get<std::string>() + "/data";
    const std::string patch = R"({"data":{"coin":"12345"}})";
    // Covers a plain range, several ranges, an open end, a suffix, one past the end of a short
    // answer, an unknown unit and plain nonsense. All of them must be ignored alike.
    const char* ranges[] = {"bytes=0-5",      "bytes=0-1,3-4", "bytes=5-", "bytes=-3",
                            "bytes=900-1000", "pages=1",       "garbage"};
    for (const char* range : ranges) {
        SCOPED_TRACE(range);
        httplib::Headers h{{"Range", range}, {"Authorization", "Bearer " + ticket}};
        auto time = caller.raw().Get("/v1/time", h);
        ASSERT_TRUE(time);
        EXPECT_EQ(time->status, 200);
        EXPECT_FALSE(time->has_header("Content-Range"));
        // A body cut to bytes 0-5 would be {"time, which is not JSON. With false as its third
        // argument parse then returns a discarded value instead of throwing, and the comparison
        // fails normally.
        EXPECT_EQ(json::parse(time->body, nullptr, false), json({{"time", FormatUtcMillis(clock_.Now())}}));

        // A write is checked too: its answer must be whole, and the read after it must show the
        // stored value.
        auto data = caller.raw().Patch(dataPath.c_str(), h, patch, "application/json");
        ASSERT_TRUE(data);
        EXPECT_EQ(data->status, 200) << data->body;
        EXPECT_TRUE(json::parse(data->body, nullptr, false).contains("version")) << data->body;
        auto read = caller.raw().Get(dataPath.c_str(), h);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->status, 200);
        EXPECT_EQ(json::parse(read->body, nullptr, false).value("data", json()), json({{"coin", "12345"}}));
    }
}

TEST_F(HttpTest, AfterARequestItCannotReadTheServerClosesTheConnection) {
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    const Case cases[] = {
        {"no request line", "GARBAGE\r\n\r\n", 400},
        {"no version", "GET /health\r\n\r\n", 400},
        {"address too long", "GET /" + std::string(9000, 'x') + " HTTP/1.1\r\n\r\n", 414},
        {"body too large",
         "PUT /v1/admin/titles/t/data HTTP/1.1\r\nContent-Length: 1100000\r\n\r\n" + std::string(1100000, 'x'), 413},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawConnection conn(server_->Port());
        ASSERT_TRUE(conn.connected());
        conn.Send(c.request);
        // Read stops at Content-Length and not at the close, so the error answer must carry a
        // correct length even though the connection ends after it.
        RawConnection::Answer bad = conn.Read();
        EXPECT_EQ(bad.status, c.status) << bad.head;
        EXPECT_TRUE(json::parse(bad.body, nullptr, false).contains("code")) << bad.body;
        EXPECT_NE(bad.head.find("Connection: close"), std::string::npos) << bad.head;
        // Whatever follows on that connection is never answered.
        conn.Send(kHealth);
        // Status 0 is the pass here: the connection ended without a second answer.
        EXPECT_EQ(conn.Read().status, 0);
    }
    // A connection whose requests are fine stays open for the next one.
    RawConnection fine(server_->Port());
    for (int i = 0; i < 3; ++i) {
        fine.Send(kHealth);
        EXPECT_EQ(fine.Read().status, 200);
    }
}

// The listening socket of `port` in this process, found among its open descriptors.
int ListeningSocket(int port) {
    // The server runs inside the test process, so its descriptors are listed here. If the
    // directory cannot be opened the loop does not run and the result is -1.
    DIR* dir = opendir("/proc/self/fd");
    int found = -1;
    while (dirent* e = dir ? readdir(dir) : nullptr) {
        int fd = std::atoi(e->d_name);
        sockaddr_in addr{};
        socklen_t len = sizeof(addr);
        int listening = 0;
        socklen_t optLen = sizeof(listening);
        // getsockname fails for descriptors that are not sockets. Accepted connections have the
        // same local port as the listener, so SO_ACCEPTCONN is what tells them apart.
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && addr.sin_family == AF_INET &&
            ntohs(addr.sin_port) == port && getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &optLen) == 0 &&
            listening) {
            found = fd;
        }
    }
    if (dir) {
        closedir(dir);
    }
    return found;
}

TEST_F(HttpTest, TheListenBacklogIsTheSystemsLimit) {
    int fd = ListeningSocket(server_->Port());
    ASSERT_GE(fd, 0);
    tcp_info info{};
    socklen_t len = sizeof(info);
    ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len), 0);
    int limit = SOMAXCONN;
    // If the file cannot be opened the extraction leaves limit untouched, at SOMAXCONN.
    std::ifstream("/proc/sys/net/core/somaxconn") >> limit;
    // For a listening socket the kernel reports its backlog here.
    EXPECT_EQ(static_cast<int>(info.tcpi_sacked), limit);
}

// The attacks below come from 127.0.0.2 so that the per-address cap never refuses the
// probes, which come from 127.0.0.1.
constexpr const char* kAttacker = "127.0.0.2";

// Opens a connection from the given source address and hands the descriptor to the caller, who
// must close it; -1 means failure. A non-blocking one is returned while its handshake may still be
// running, so the caller has to check later whether it succeeded.
int ConnectFrom(const char* source, int port, bool blocking) {
    int fd = socket(AF_INET, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0) {
        return -1;
    }
    int yes = 1;
    // Thousands of sockets on one source address: take the port at connect, not at bind.
    setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &yes, sizeof(yes));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // EINPROGRESS is the normal result of a non-blocking connect, not a failure.
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 && errno != EINPROGRESS)) {
        close(fd);
        return -1;
    }
    return fd;
}

// True while the server has neither answered nor closed `fd`.
bool StillWaiting(int fd) {
    pollfd p{fd, POLLIN, 0};
    // With a zero timeout poll returns at once. Data, a close and a reset all make the descriptor
    // ready, so only a result of 0 means that nothing has happened.
    return poll(&p, 1, 0) == 0;
}

// Asks /health on a new connection from 127.0.0.1 until `attackDone`, then a little
// longer; every probe must be answered, and quickly.
struct Probes {
    int count = 0;
    int failed = 0;
    double worstMs = 0;
};
Probes ProbeHealthUntil(int port, const std::atomic<bool>& attackDone) {
    Probes p;
    // The largest time point means the end is not fixed yet. The first pass that sees attackDone
    // replaces it with a real deadline, and later passes leave that alone.
    auto extra = std::chrono::steady_clock::time_point::max();
    while (std::chrono::steady_clock::now() < extra) {
        if (attackDone && extra == std::chrono::steady_clock::time_point::max()) {
            extra = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        }
        auto start = std::chrono::steady_clock::now();
        // A fresh connection per probe makes the measured time include connecting and being
        // accepted, not just the answer.
        RawConnection probe(port);
        probe.Send(kHealth);
        int status = probe.Read().status;
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ++p.count;
        // A probe that got no whole answer has status 0 and so counts as failed.
        p.failed += status == 200 ? 0 : 1;
        p.worstMs = std::max(p.worstMs, ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return p;
}

void ExpectLive(const Probes& p, const char* attack) {
    std::printf("%s: %d /health probes, worst %.1f ms\n", attack, p.count, p.worstMs);
    // Without a minimum count the checks below would pass when no probe had run at all, since
    // failed and worstMs start at 0.
    EXPECT_GT(p.count, 5);
    EXPECT_EQ(p.failed, 0);
    // Generous on purpose: a loaded two-core machine; unloaded it is a few milliseconds.
    EXPECT_LT(p.worstMs, 2000.0);
}

// Unlike HttpTest this has no SetUp: each test picks its own limits and calls Serve before it
// connects. server_ is again last, so that it goes before the clock and the directory.
class HttpAttackTest : public ::testing::Test {
protected:
    void Serve(const HttpOptions& http) {
        server_ =
            StartServer("sqlite:" + dir_.File("attack.sqlite"), ApiOptions{}, &clock_, TestStorageOptions(), http);
        ASSERT_TRUE(server_);
    }
    TempDir dir_;
    TestClock clock_;
    std::unique_ptr<ServerUnderTest> server_;
};

TEST_F(HttpAttackTest, SlowHeadsOnManyConnectionsDoNotHoldUpOtherClients) {
    HttpOptions http = TestHttpOptions();
    http.readTimeoutSec = 60; // the attack must still be running while the probes go
    http.keepAliveTimeoutSec = 60;
    Serve(http);
    std::vector<int> attackers;
    for (int i = 0; i < 200; ++i) {
        int fd = ConnectFrom(kAttacker, server_->Port(), true);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        attackers.push_back(fd);
    }
    // Only the first four bytes, "GET ", are ever sent, so no head is completed and the server has
    // nothing to answer.
    const std::string head = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: 1\r\n";
    std::atomic<bool> done{false};
    // The thread reads attackers without a lock. That holds because the vector is filled before it
    // starts and the descriptors are closed only after the join.
    std::thread dribble([&] {
        // One byte of the head per connection about every second, for four seconds.
        for (size_t i = 0; i < 4; ++i) {
            for (int fd : attackers) {
                (void)send(fd, &head[i], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        // Ends the probing: ProbeHealthUntil goes on for another half second and returns.
        done = true;
    });
    Probes p = ProbeHealthUntil(server_->Port(), done);
    dribble.join();
    ExpectLive(p, "200 slow heads");
    // The server kept every slow connection open, unanswered: it was not refusing them.
    int waiting = 0;
    for (int fd : attackers) {
        // Each descriptor is looked at before it is closed, since a closed number could be reused.
        waiting += StillWaiting(fd) ? 1 : 0;
        close(fd);
    }
    EXPECT_EQ(waiting, 200);
}

TEST_F(HttpAttackTest, ThousandsOfOpenConnectionsDoNotHoldUpOtherClients) {
    constexpr int kConnections = 5000;
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    // Both ends of every connection live in this process.
    const rlim_t need = 2 * kConnections + 512;
    if (old.rlim_max != RLIM_INFINITY && old.rlim_max < need) {
        GTEST_SKIP() << "needs " << need << " descriptors, the hard limit is " << old.rlim_max;
    }
    rlimit raised = old;
    // The soft limit may be raised up to the hard one without special rights, and it is never
    // lowered here.
    raised.rlim_cur = std::max<rlim_t>(old.rlim_cur, need);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);

    HttpOptions http = TestHttpOptions();
    http.keepAliveTimeoutSec = 60;
    // Room for the whole load from one address, so that the per-address cap does not close some of
    // the connections and spoil the count.
    http.maxConnectionsPerAddress = kConnections + 10;
    Serve(http);
    std::vector<int> attackers;
    std::atomic<bool> done{false};
    // While this thread runs it alone touches attackers; the main thread reads the vector after
    // the join. The connects do not block, so they come as fast as the loop can make them.
    std::thread connect([&] {
        for (int i = 0; i < kConnections; ++i) {
            int fd = ConnectFrom(kAttacker, server_->Port(), false);
            if (fd >= 0) {
                // A failed attempt is left out here and shows later as connected falling short of
                // kConnections.
                attackers.push_back(fd);
            }
        }
        done = true;
    });
    Probes p = ProbeHealthUntil(server_->Port(), done);
    connect.join();
    ExpectLive(p, "5,000 connects");

    // Every connect completed and the server holds each one open, idle.
    int connected = 0;
    int waiting = 0;
    for (int fd : attackers) {
        pollfd w{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof(err);
        // A socket becomes writable when its connect has finished, whether it worked or not.
        // SO_ERROR tells the two apart: 0 means connected.
        if (poll(&w, 1, 2000) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
            ++connected;
        }
    }
    // Accepting 5,000 may still be under way for the last few; give it a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int fd : attackers) {
        waiting += StillWaiting(fd) ? 1 : 0;
    }
    EXPECT_EQ(connected, kConnections);
    EXPECT_EQ(waiting, kConnections);
    // A new client must still be served while the whole load is open, not just while it builds up.
    RawConnection after(server_->Port());
    after.Send(kHealth);
    EXPECT_EQ(after.Read().status, 200);
    for (int fd : attackers) {
        close(fd);
    }
    // The server gives up its own 5,000 ends before the limit returns to its old value, so it does
    // not have to work under a limit it already exceeds.
    server_.reset();
    setrlimit(RLIMIT_NOFILE, &old);
}

TEST_F(HttpAttackTest, OneAddressHoldsAtMostItsShareOfConnections) {
    HttpOptions http = TestHttpOptions();
    http.maxConnectionsPerAddress = 3;
    http.keepAliveTimeoutSec = 30;
    Serve(http);
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<RawConnection>(server_->Port(), kAttacker));
        held.back()->Send(kHealth);
        // Waiting for the answer makes sure the server has accepted and counted this connection
        // before the next one arrives.
        ASSERT_EQ(held.back()->Read().status, 200);
    }
    // One more from that address is closed unanswered; another address is still served.
    RawConnection refused(server_->Port(), kAttacker);
    refused.Send(kHealth);
    std::string answer;
    // The system completes the handshake before the server sees the connection, so a refusal
    // appears as a close and not as a failed connect.
    EXPECT_TRUE(refused.ReadToClose(answer));
    EXPECT_EQ(answer, "");
    RawConnection other(server_->Port());
    other.Send(kHealth);
    EXPECT_EQ(other.Read().status, 200);

    // A closed connection frees its place.
    held.pop_back();
    int status = 0;
    // The server learns of the close in its own time, so an early attempt may still be refused.
    // Fifty attempts 20 ms apart allow at least a second.
    for (int attempt = 0; attempt < 50 && status != 200; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        RawConnection again(server_->Port(), kAttacker);
        again.Send(kHealth);
        status = again.Read().status;
    }
    EXPECT_EQ(status, 200);
}

TEST_F(HttpAttackTest, EveryPhaseOfAConnectionHasADeadline) {
    HttpOptions http = TestHttpOptions();
    http.keepAliveTimeoutSec = 1;
    http.readTimeoutSec = 1;
    http.bodyTimeoutSec = 1;
    Serve(http);
    struct Case {
        const char* what;
        std::string first;   // sent at once
        std::string dribble; // then a byte every 200 ms, which must not keep it open
        bool answered;       // `first` gets an answer before the connection ends
    };
    // The two slow cases would take far longer than the deadline: 1,000 body bytes at 200 ms are
    // 200 seconds. They pass only if the limit covers the whole phase, as one restarted by each
    // byte would never run out.
    const Case cases[] = {
        {"nothing sent", "", "", false},
        {"idle after an answer", kHealth, "", true},
        {"a head sent a byte at a time", "", "GET /health HTTP/1.1\r\nX-Slow: " + std::string(200, 'x'), false},
        {"a body sent a byte at a time", "PUT /v1/admin/titles/t/data HTTP/1.1\r\nContent-Length: 1000\r\n\r\n",
         std::string(1000, 'x'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawConnection conn(server_->Port());
        conn.Send(c.first);
        if (c.answered) {
            EXPECT_EQ(conn.Read().status, 200);
        }
        bool closed = false;
        std::string got;
        // Well past every deadline (1 s), yet bounded.
        for (size_t i = 0; i < 40 && !closed; ++i) {
            if (i < c.dribble.size()) {
                conn.Send(c.dribble.substr(i, 1));
            }
            std::string part;
            // The 200 ms wait also sets the pace of the bytes. ReadToClose overwrites part, so
            // what arrives is gathered in got.
            closed = conn.ReadToClose(part, 200);
            got += part;
        }
        EXPECT_TRUE(closed);
        // The connection must end without a word, not even an error answer. The reply in the idle
        // case was already taken by Read above.
        EXPECT_EQ(got, "");
    }
}

TEST_F(HttpTest, AnUnreadableRequestGetsOneAnswerWhateverFollowsIt) {
    std::string headers;
    // These padding lines are well-formed headers. A server that went on reading after the bad
    // first line might take each for a new request and answer it.
    for (int i = 0; headers.size() < 5000; ++i) {
        headers += "X-Pad-" + std::to_string(i) + ": " + std::string(60, 'p') + "\r\n";
    }
    std::string huge;
    // 70 KiB is 71,680 bytes, past the 65,536 of a 64 KiB limit.
    while (huge.size() < 70 * 1024) {
        huge += "X-Huge: " + std::string(100, 'h') + "\r\n";
    }
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    const Case cases[] = {
        {"bad method, 5 KiB of headers", "G@T /health HTTP/1.1\r\n" + headers + "\r\n", 400},
        {"no version, 5 KiB of headers", "GET /health\r\n" + headers + "\r\n", 400},
        {"garbage line, 5 KiB of headers", "GARBAGE\r\n" + headers + "\r\n", 400},
        {"bad version", "GET /health HTTP/9.x\r\n" + headers + "\r\n", 400},
        {"a head past 64 KiB", "GET /health HTTP/1.1\r\n" + huge + "\r\n", 431},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawConnection conn(server_->Port());
        // A well-formed request smuggled after the bad one must not be answered.
        conn.Send(c.request + kHealth + kHealth);
        std::string all;
        // Much of the input may be unread when the server decides to close. Closing a TCP socket
        // with unread bytes can send a reset that costs the client the answer, so this also checks
        // that the answer arrives.
        EXPECT_TRUE(conn.ReadToClose(all));
        size_t answers = 0;
        // Counts status lines; 9 is the length of the text searched for.
        for (size_t at = 0; (at = all.find("HTTP/1.1 ", at)) != std::string::npos; at += 9) {
            ++answers;
        }
        EXPECT_EQ(answers, 1u) << all;
        EXPECT_EQ(all.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << all;
        EXPECT_NE(all.find("Connection: close"), std::string::npos) << all;
    }
}

TEST_F(HttpTest, RequestsOnOneConnectionAreAnsweredInOrder) {
    // The same login is sent several times below. The first creates the account and the later ones
    // find it, so each expects 200.
    const std::string login =
        json{{"title_id", "default"}, {"custom_id", Unique("device")}, {"create_account", true}}.dump();
    // The last header line is left without its CRLF so that a case can add another header or end
    // the head with "\r\n\r\n".
    const std::string loginHead =
        "POST /v1/login HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(login.size());
    // Pipelined: three requests in one write, answered in turn.
    {
        RawConnection conn(server_->Port());
        // The middle request asks for the time, so its different body shows that the answers came
        // in the order of the requests.
        conn.Send(kHealth + "GET /v1/time HTTP/1.1\r\n\r\n" + kHealth);
        EXPECT_EQ(conn.Read().status, 200);
        RawConnection::Answer time = conn.Read();
        EXPECT_EQ(time.status, 200);
        EXPECT_TRUE(json::parse(time.body, nullptr, false).contains("time")) << time.body;
        EXPECT_EQ(conn.Read().status, 200);
    }
    // HEAD: the GET's status and length, no body, and the next answer is intact.
    {
        RawConnection conn(server_->Port());
        // Read cannot be used for HEAD: it would wait for the body that Content-Length announces
        // and that never follows. The second request asks for a close, so everything can be read
        // to the end instead.
        conn.Send("HEAD /health HTTP/1.1\r\n\r\nGET /health HTTP/1.1\r\nConnection: close\r\n\r\n");
        std::string all;
        EXPECT_TRUE(conn.ReadToClose(all));
        // Searching from position 1 skips the first status line, at 0.
        size_t second = all.find("HTTP/1.1 200", 1);
        ASSERT_NE(second, std::string::npos) << all;
        EXPECT_EQ(all.substr(0, 12), "HTTP/1.1 200");
        EXPECT_EQ(all.substr(second - 4, 4), "\r\n\r\n") << all; // the HEAD answer ends at its head
        EXPECT_EQ(json::parse(all.substr(all.find("\r\n\r\n", second) + 4), nullptr, false), json({{"status", "ok"}}));
    }
    // "Expect: 100-continue": told to go on, then answered.
    {
        RawConnection conn(server_->Port());
        conn.Send(loginHead + "\r\nExpect: 100-continue\r\n\r\n");
        // The login body is held back until this arrives. The interim answer has no
        // Content-Length, so Read ends with its head.
        EXPECT_EQ(conn.Read().status, 100);
        conn.Send(login);
        RawConnection::Answer a = conn.Read();
        EXPECT_EQ(a.status, 200) << a.body;
        EXPECT_TRUE(json::parse(a.body, nullptr, false).contains("session_ticket")) << a.body;
    }
    // A body in chunks, and one split across writes.
    {
        RawConnection conn(server_->Port());
        // A chunk starts with its size in hexadecimal: a body of 90 bytes is announced as 5a. The
        // chunk of size 0 ends the body.
        conn.Send("POST /v1/login HTTP/1.1\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" +
                  (std::stringstream() << std::hex << login.size()).str() + "\r\n" + login + "\r\n0\r\n\r\n");
        EXPECT_EQ(conn.Read().status, 200);
        // Sent on the same connection, so it also shows that the chunked body was consumed to its
        // last byte. The pause lets the server see ten bytes before the rest comes.
        conn.Send(loginHead + "\r\n\r\n" + login.substr(0, 10));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        conn.Send(login.substr(10));
        EXPECT_EQ(conn.Read().status, 200);
    }
}

// Storage whose player-data reads wait until the test lets them go.
class GatedStorage final : public Storage {
public:
    // Takes over the inner storage, which does the real work; the gate starts open.
    explicit GatedStorage(std::unique_ptr<Storage> inner) : inner_(std::move(inner)) {}
    void Close() {
        std::lock_guard lock(mutex_);
        // No notification is needed, as nobody waits for the gate to close.
        closed_ = true;
    }
    void Open() {
        {
            std::lock_guard lock(mutex_);
            closed_ = false;
        }
        // Wakes the readers held in GetPlayerData, which check closed_ again under the lock.
        changed_.notify_all();
    }
    bool WaitUntilEntered() {
        std::unique_lock lock(mutex_);
        // False if no read has arrived within ten seconds. entered_ never goes down, so a read
        // that came before this call counts as well.
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return entered_ > 0; });
    }

    // The calls other than GetPlayerData pass straight through, so logins and session checks work
    // while the gate is closed.
    std::string Describe() const override { return inner_->Describe(); }
    LoginOutcome Login(const std::string& t, const std::string& c, bool create, const std::string& ticket,
                       int64_t expires, int64_t now) override {
        return inner_->Login(t, c, create, ticket, expires, now);
    }
    std::optional<SessionInfo> FindSession(const std::string& t) override { return inner_->FindSession(t); }
    NameOutcome SetDisplayName(int64_t id, const std::string& n, const std::string& f) override {
        return inner_->SetDisplayName(id, n, f);
    }
    std::optional<Profile> GetProfile(int64_t id) override { return inner_->GetProfile(id); }
    PlayerData GetPlayerData(int64_t id) override {
        {
            std::unique_lock lock(mutex_);
            ++entered_;
            // The test and the held readers wait on the same condition variable for different
            // things, so all are woken and each checks its own condition.
            changed_.notify_all();
            // The wait gives up the mutex, which lets Open change closed_. If the gate is open it
            // returns at once.
            changed_.wait(lock, [this] { return !closed_; });
        }
        // Called after the lock is released, so the gate does not force reads to run one at a
        // time.
        return inner_->GetPlayerData(id);
    }
    UpdateOutcome UpdatePlayerData(int64_t id, const KeyValues& c, size_t maxKeys, const WriteOrigin& o,
                                   const DataCheck& check) override {
        return inner_->UpdatePlayerData(id, c, maxKeys, o, check);
    }
    std::vector<HistoryEntry> GetPlayerHistory(int64_t id) override { return inner_->GetPlayerHistory(id); }
    RestoreOutcome RestorePlayerData(int64_t id, int64_t at, const WriteOrigin& o) override {
        return inner_->RestorePlayerData(id, at, o);
    }
    int64_t PurgeHistory(int64_t before) override { return inner_->PurgeHistory(before); }
    KeyValues GetTitleData(const std::string& t) override { return inner_->GetTitleData(t); }
    void ReplaceTitleData(const std::string& t, const KeyValues& d) override { inner_->ReplaceTitleData(t, d); }
    void SetTitleValue(const std::string& t, const std::string& k, const std::string& v) override {
        inner_->SetTitleValue(t, k, v);
    }
    int64_t PurgeExpiredSessions(int64_t now) override { return inner_->PurgeExpiredSessions(now); }
    int SchemaVersion() override { return inner_->SchemaVersion(); }

private:
    std::unique_ptr<Storage> inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false;
    int entered_ = 0;
};

TEST(HttpStopTest, StopFinishesTheRequestsInFlightAndClosesTheRest) {
    TempDir dir;
    std::string error;
    auto inner = OpenStorage("sqlite:" + dir.File("stop.sqlite"), TestStorageOptions(), &error);
    ASSERT_TRUE(inner) << error;
    // The storage is declared before the Api that refers to it, and the Api before the server, so
    // destruction runs the other way round.
    GatedStorage storage(std::move(inner));
    Api api(storage, ApiOptions{});
    HttpOptions http = TestHttpOptions();
    http.keepAliveTimeoutSec = 30;
    http.readTimeoutSec = 30;
    HttpServer server(api, http);
    // Bind comes before Start and reports a failure through error.
    ASSERT_TRUE(server.Bind(&error)) << error;
    server.Start();

    Caller caller(server.Port());
    Reply login = caller.Login("default", Unique("device"), true);
    ASSERT_EQ(login.status, 200);
    const std::string path = "/v1/players/" + login.body.at("player_id").get<std::string>() + "/data";
    RawConnection inFlight(server.Port());
    RawConnection idle(server.Port());
    RawConnection halfHead(server.Port());
    idle.Send(kHealth);
    // Once its answer has been read, this connection is between requests, which is the state Stop
    // may close at once.
    ASSERT_EQ(idle.Read().status, 200);
    halfHead.Send("GET /health HTTP/1.1\r\nX-Half");

    // The gate closes only now, when the login is done, so the next player-data read is the one
    // held.
    storage.Close();
    inFlight.Send("GET " + path + " HTTP/1.1\r\nAuthorization: Bearer " +
                  login.body.at("session_ticket").get<std::string>() + "\r\n\r\n");
    // Without this wait Stop might run before the request had reached the storage, and the test
    // would not show a request in flight.
    ASSERT_TRUE(storage.WaitUntilEntered());
    std::atomic<bool> stopped{false};
    // Stop blocks until the held request is done, so it runs on its own thread while this one
    // checks the connections and opens the gate.
    std::thread stopper([&] {
        server.Stop();
        stopped = true;
    });
    // Connections between answers close at once; Stop waits for the request in flight.
    std::string rest;
    // The timeouts are 30 seconds and ReadToClose gives up after 5, so a pass means that Stop
    // closed the connection and not a deadline.
    EXPECT_TRUE(idle.ReadToClose(rest));
    EXPECT_EQ(rest, "");
    EXPECT_TRUE(halfHead.ReadToClose(rest));
    EXPECT_EQ(rest, "");
    EXPECT_FALSE(stopped);
    // This must come before the join: Stop waits for the held read, and the read waits for the
    // gate.
    storage.Open();
    RawConnection::Answer answer = inFlight.Read();
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_TRUE(json::parse(answer.body, nullptr, false).contains("version")) << answer.body;
    // The request did not ask for a close; the stopping server has to announce it so that the
    // client sends nothing more here.
    EXPECT_NE(answer.head.find("Connection: close"), std::string::npos) << answer.head;
    stopper.join();
    EXPECT_TRUE(stopped);
    // Nothing listens any more.
    RawConnection late(server.Port());
    // Port is still asked after Stop and must name the old port, where the connect is now refused.
    EXPECT_FALSE(late.connected());
}

} // namespace
} // namespace cagebreak::server::test
