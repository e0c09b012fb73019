// The transport over loopback sockets: what cpp-httplib would do on its own if the server
// did not take it in hand (byte ranges, the listen backlog, a connection after a request
// it could not read).
#include "platform/backend/protocol.h"
#include "server_fixture.h"

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstring>
#include <fstream>

namespace cagebreak::server::test {
namespace {

// One plain TCP connection that reads answers itself, so nothing is hidden by a client.
class RawConnection {
public:
    explicit RawConnection(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        timeval tv{5, 0}; // only a hang reaches it
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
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
        while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
            if (!Fill()) {
                return a;
            }
        }
        std::string head = buffer_.substr(0, end + 2);
        size_t length = 0;
        for (size_t at = 0; (at = head.find("\r\n", at)) != std::string::npos;) {
            at += 2;
            if (strncasecmp(head.c_str() + at, "Content-Length:", 15) == 0) {
                length = std::stoul(head.substr(at + 15));
            }
        }
        while (buffer_.size() < end + 4 + length) {
            if (!Fill()) {
                return a;
            }
        }
        a.head = head;
        a.body = buffer_.substr(end + 4, length);
        a.status = std::stoi(head.substr(9, 3));
        buffer_.erase(0, end + 4 + length);
        return a;
    }

private:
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

const std::string kHealth = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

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
    const char* ranges[] = {"bytes=0-5",      "bytes=0-1,3-4", "bytes=5-", "bytes=-3",
                            "bytes=900-1000", "pages=1",       "garbage"};
    for (const char* range : ranges) {
        SCOPED_TRACE(range);
        httplib::Headers h{{"Range", range}, {"Authorization", "Bearer " + ticket}};
        auto time = caller.raw().Get("/v1/time", h);
        ASSERT_TRUE(time);
        EXPECT_EQ(time->status, 200);
        EXPECT_FALSE(time->has_header("Content-Range"));
        EXPECT_EQ(json::parse(time->body, nullptr, false), json({{"time", FormatUtcMillis(clock_.Now())}}));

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
        RawConnection::Answer bad = conn.Read();
        EXPECT_EQ(bad.status, c.status) << bad.head;
        EXPECT_TRUE(json::parse(bad.body, nullptr, false).contains("code")) << bad.body;
        EXPECT_NE(bad.head.find("Connection: close"), std::string::npos) << bad.head;
        // Whatever follows on that connection is never answered.
        conn.Send(kHealth);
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
    DIR* dir = opendir("/proc/self/fd");
    int found = -1;
    while (dirent* e = dir ? readdir(dir) : nullptr) {
        int fd = std::atoi(e->d_name);
        sockaddr_in addr{};
        socklen_t len = sizeof(addr);
        int listening = 0;
        socklen_t optLen = sizeof(listening);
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
    std::ifstream("/proc/sys/net/core/somaxconn") >> limit;
    // For a listening socket the kernel reports its backlog here.
    EXPECT_EQ(static_cast<int>(info.tcpi_sacked), limit);
}

} // namespace
} // namespace cagebreak::server::test
