// Two cagebreak-server processes on one PostgreSQL database behind nginx, all on loopback,
// configured from the files an operator starts from: packaging/server.conf.example's
// settings and packaging/nginx-cagebreak.conf.example with its placeholders filled in.
// nginx and PostgreSQL are part of the test machine, so a missing one fails the test.
#include "platform/backend/protocol.h"
#include "server_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace cagebreak::server::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kServerBinary = std::string(CAGEBREAK_BINARY_DIR) + "/server/cagebreak-server";
const std::string kTemplate = std::string(CAGEBREAK_SOURCE_DIR) + "/packaging/nginx-cagebreak.conf.example";
const std::string kAdminKey = "balancer-test-admin-key";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// A loopback port free right now. nginx needs a number up front; a start that loses the
// port to another process is retried with a new one.
int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    if (fd >= 0) {
        close(fd);
    }
    return port;
}

// A child process with its output in a file. It gets SIGKILL when dropped, and also when
// this test process dies first (parent-death signal), so nothing outlives a failed run.
class Child {
public:
    // `runAs` (only when this process is root): the unprivileged user the child becomes.
    Child(std::vector<std::string> args, const std::string& logFile, const passwd* runAs = nullptr) {
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        int out = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls between fork and exec.
            if (out >= 0) {
                dup2(out, 1);
                dup2(out, 2);
            }
            if (runAs && (setgroups(0, nullptr) != 0 || setgid(runAs->pw_gid) != 0 || setuid(runAs->pw_uid) != 0)) {
                _exit(126);
            }
            // After the uid change, which clears it.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) {
                _exit(125);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (out >= 0) {
            close(out);
        }
        if (pid_ < 0) {
            ADD_FAILURE() << "cannot start " << args[0];
        }
    }
    ~Child() { Kill(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void Kill() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    // False once the process has exited (it is then reaped).
    bool Alive() {
        if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
        }
        return pid_ > 0;
    }

private:
    pid_t pid_ = -1;
};

// Runs a command to its end; its exit status, or -1.
int RunToEnd(std::vector<std::string> args, const std::string& logFile) {
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int out = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    pid_t pid = fork();
    if (pid == 0) {
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (out >= 0) {
        close(out);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string FindNginx() {
    if (const char* env = std::getenv("CAGEBREAK_NGINX"); env && *env) {
        return env;
    }
    for (const char* p : {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"}) {
        if (access(p, X_OK) == 0) {
            return p;
        }
    }
    return "";
}

// A PostgreSQL server: the suite's (CAGEBREAK_TEST_PG_URL), else a throwaway one of our own.
class PgServer {
public:
    PgServer() {
        if (PgUrl()) {
            url_ = PgUrl();
            return;
        }
        const std::string script = std::string(CAGEBREAK_SOURCE_DIR) + "/tools/pg-test-server.sh";
        FILE* p = popen((script + " start 2>&1").c_str(), "r");
        std::string out;
        char buf[512];
        size_t n;
        while (p && (n = fread(buf, 1, sizeof(buf), p)) > 0) {
            out.append(buf, n);
        }
        int status = p ? pclose(p) : -1;
        for (const std::string& line : Lines(out)) {
            for (auto [prefix, target] : {std::pair{"export CAGEBREAK_TEST_PG_URL=", &url_},
                                          std::pair{"export CAGEBREAK_TEST_PG_DIR=", &ownDir_}}) {
                if (line.rfind(prefix, 0) == 0) {
                    *target = line.substr(std::string(prefix).size());
                }
            }
        }
        if (status != 0 || url_.empty()) {
            error_ =
                "no PostgreSQL: CAGEBREAK_TEST_PG_URL is not set and tools/pg-test-server.sh start failed:\n" + out;
            url_.clear();
        }
    }
    ~PgServer() {
        if (!ownDir_.empty()) {
            std::system(
                (std::string(CAGEBREAK_SOURCE_DIR) + "/tools/pg-test-server.sh stop " + ownDir_ + " 2>/dev/null")
                    .c_str());
        }
    }
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    const std::string& url() const { return url_; }
    const std::string& error() const { return error_; }

private:
    std::string url_, ownDir_, error_;
};

// Runs one statement on the database at `url`; an empty string, or the error.
std::string Exec(const std::string& url, const std::string& sql) {
    PGconn* conn = PQconnectdb(url.c_str());
    std::string error;
    if (PQstatus(conn) != CONNECTION_OK) {
        error = PQerrorMessage(conn);
    } else {
        PGresult* res = PQexec(conn, sql.c_str());
        if (PQresultStatus(res) != PGRES_COMMAND_OK) {
            error = PQresultErrorMessage(res);
        }
        PQclear(res);
    }
    PQfinish(conn);
    return error;
}

// The URL of another database on the same server: the part after the last '/'.
std::string WithDatabase(const std::string& url, const std::string& db) {
    size_t slash = url.rfind('/');
    size_t query = url.find('?', slash);
    return url.substr(0, slash + 1) + db + (query == std::string::npos ? "" : url.substr(query));
}

// One line of the balancer's access log, in the template's `cagebreak` format.
struct Logged {
    std::string request; // "GET /health"
    int status = 0;
    std::vector<std::string> upstreams; // the servers tried, in order
    std::string upstreamStatus;
};

std::optional<Logged> ParseLogged(const std::string& line) {
    Logged l;
    size_t q1 = line.find('"'), q2 = line.find('"', q1 + 1);
    size_t up = line.find(" upstream="), us = line.find(" upstream_status=");
    if (q1 == std::string::npos || q2 == std::string::npos || up == std::string::npos || us == std::string::npos) {
        return std::nullopt;
    }
    l.request = line.substr(q1 + 1, q2 - q1 - 1);
    l.status = std::atoi(line.c_str() + q2 + 2);
    std::string addrs = line.substr(up + 10, us - up - 10);
    std::istringstream in(ReplaceAll(addrs, ",", " "));
    for (std::string a; in >> a;) {
        l.upstreams.push_back(a);
    }
    l.upstreamStatus = line.substr(us + 17);
    return l;
}

// Two servers on a fresh database of their own, and nginx in front of them.
class BalancerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        ASSERT_TRUE(pg_.error().empty()) << pg_.error();
        nginx_ = FindNginx();
        ASSERT_TRUE(!nginx_.empty() && access(nginx_.c_str(), X_OK) == 0)
            << "nginx is not installed (tools/setup.sh installs nginx-light; CAGEBREAK_NGINX names another)";

        database_ = "lb_" + Unique("t");
        ASSERT_EQ(Exec(pg_.url(), "CREATE DATABASE " + database_), "");
        dbUrl_ = WithDatabase(pg_.url(), database_);

        // Migrate once before the first start, as an operator would.
        WriteServerConfig("a");
        WriteServerConfig("b");
        ASSERT_EQ(RunToEnd({kServerBinary, "migrate", "--config", dir_.File("a.conf")}, dir_.File("migrate.log")), 0)
            << ReadAll(dir_.File("migrate.log"));
        for (const char* name : {"a", "b"}) {
            servers_.push_back(StartServer(name));
            ASSERT_TRUE(servers_.back().process) << "server " << name << " did not start";
        }
        StartNginx();
    }

    void TearDown() override {
        nginxProcess_.reset();
        servers_.clear();
        if (!database_.empty() && pg_.error().empty()) {
            Exec(pg_.url(), "DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
        }
        if (HasFailure()) {
            for (const char* log :
                 {"a.log", "b.log", "nginx.log", "nginx/logs/error.log", "nginx/logs/cagebreak-access.log"}) {
                std::printf("---- %s\n%s", log, ReadAll(dir_.File(log)).c_str());
            }
        }
    }

    // The multi-server settings of packaging/server.conf.example and docs/deploy.md; the
    // port is picked by the system and written to a file, the only change for loopback.
    void WriteServerConfig(const std::string& name) {
        std::ofstream(dir_.File(name + ".conf")) << "db = " << dbUrl_ << "\n"
                                                 << "listen = 127.0.0.1:0\n"
                                                 << "port-file = " << dir_.File(name + ".port") << "\n"
                                                 << "threads = 8\n"
                                                 << "history-days = 90\n"
                                                 << "rate-limits = off\n"
                                                 << "admin-key = " << kAdminKey << "\n"
                                                 << "custom-id-key = balancer-test-shared-id-key\n";
    }

    struct Server {
        std::unique_ptr<Child> process;
        int port = 0;
        std::string Address() const { return "127.0.0.1:" + std::to_string(port); }
    };

    Server StartServer(const std::string& name) {
        Server s;
        s.process = std::make_unique<Child>(
            std::vector<std::string>{kServerBinary, "--config", dir_.File(name + ".conf")}, dir_.File(name + ".log"));
        for (auto deadline = Clock::now() + std::chrono::seconds(10); Clock::now() < deadline;) {
            std::ifstream in(dir_.File(name + ".port"));
            if (in >> s.port && s.port > 0) {
                return s;
            }
            if (!s.process->Alive()) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "server " << name << " did not start:\n" << ReadAll(dir_.File(name + ".log"));
        s.process.reset();
        return s;
    }

    // nginx as an unprivileged process with everything under its own prefix: the main
    // context is the test's, the http part is the packaged template. One process
    // (master_process off), so killing it leaves no workers behind.
    void StartNginx() {
        const std::string prefix = dir_.File("nginx");
        fs::create_directories(prefix + "/logs");
        fs::create_directories(prefix + "/tmp");
        const passwd* runAs = nullptr;
        if (getuid() == 0) {
            runAs = getpwnam("nobody");
            ASSERT_NE(runAs, nullptr) << "running as root and there is no user nobody to run nginx as";
            for (const auto& p :
                 {fs::path(dir_.path()), fs::path(prefix), fs::path(prefix + "/logs"), fs::path(prefix + "/tmp")}) {
                ASSERT_EQ(chown(p.c_str(), runAs->pw_uid, runAs->pw_gid), 0) << p;
            }
        }
        const std::string tmpl = ReadAll(kTemplate);
        ASSERT_FALSE(tmpl.empty()) << "cannot read " << kTemplate;

        for (int attempt = 0; attempt < 3; ++attempt) {
            port_ = FreePort();
            std::string site = ReplaceAll(tmpl, "@SERVER_A@", servers_[0].Address());
            site = ReplaceAll(site, "@SERVER_B@", servers_[1].Address());
            site = ReplaceAll(site, "@LISTEN@", "127.0.0.1:" + std::to_string(port_));
            site = ReplaceAll(site, "@LOG_DIR@", prefix + "/logs");
            ASSERT_FALSE(std::regex_search(site, std::regex("@[A-Z_]+@"))) << "a placeholder is left:\n" << site;
            std::ofstream(prefix + "/cagebreak.conf") << site;
            std::ofstream(prefix + "/nginx.conf")
                << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
                << "pid " << prefix << "/logs/nginx.pid;\nerror_log " << prefix << "/logs/error.log info;\n"
                << "events { worker_connections 256; }\n"
                << "http {\n"
                << "    client_body_temp_path " << prefix << "/tmp/body;\n"
                << "    proxy_temp_path " << prefix << "/tmp/proxy;\n"
                << "    fastcgi_temp_path " << prefix << "/tmp/fastcgi;\n"
                << "    uwsgi_temp_path " << prefix << "/tmp/uwsgi;\n"
                << "    scgi_temp_path " << prefix << "/tmp/scgi;\n"
                << "    include " << prefix << "/cagebreak.conf;\n"
                << "}\n";
            nginxProcess_ = std::make_unique<Child>(std::vector<std::string>{nginx_, "-p", prefix + "/", "-c",
                                                                             prefix + "/nginx.conf", "-e",
                                                                             prefix + "/logs/error.log"},
                                                    dir_.File("nginx.log"), runAs);
            for (auto deadline = Clock::now() + std::chrono::seconds(5); Clock::now() < deadline;) {
                if (!nginxProcess_->Alive()) {
                    break;
                }
                httplib::Client probe("127.0.0.1", port_);
                probe.set_connection_timeout(0, 200000);
                if (probe.Get("/health")) {
                    logged_ = 1; // the probe's own line
                    balancer_ = std::make_unique<Caller>(port_);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            const std::string errors = ReadAll(prefix + "/logs/error.log") + ReadAll(dir_.File("nginx.log"));
            nginxProcess_.reset();
            if (errors.find("Address already in use") == std::string::npos) {
                FAIL() << "nginx did not start:\n" << errors;
            }
        }
        FAIL() << "nginx found no free port";
    }

    // Every access-log line so far, once it holds at least `count` (nginx writes a line
    // just after the answer, so it may come a moment after the reply).
    std::vector<Logged> AccessLog(size_t count) {
        std::vector<Logged> out;
        for (auto deadline = Clock::now() + std::chrono::seconds(5); Clock::now() < deadline;) {
            out.clear();
            for (const std::string& line : Lines(ReadAll(dir_.File("nginx/logs/cagebreak-access.log")))) {
                if (auto l = ParseLogged(line)) {
                    out.push_back(*l);
                }
            }
            if (out.size() >= count) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return out;
    }

    // One request through nginx, and the access-log line nginx wrote for it.
    std::pair<Reply, Logged> Through(const std::string& method, const std::string& path, const std::string& body = "",
                                     const std::string& ticket = "") {
        Reply r = balancer_->Call(method, path, body, ticket);
        std::vector<Logged> log = AccessLog(++logged_);
        EXPECT_EQ(log.size(), logged_) << method << " " << path;
        return {r, log.empty() ? Logged{} : log.back()};
    }

    // A request count of one server's route, from its own metrics.
    int64_t Served(const Server& s, const std::string& route) {
        Caller direct(s.port);
        Reply r = direct.Call("GET", std::string(protocol::kMetricsPath), "", "",
                              {{std::string(protocol::kAdminKeyHeader), kAdminKey}});
        int64_t total = 0;
        for (const std::string& line : Lines(r.text)) {
            if (line.rfind("cagebreak_http_requests_total{route=\"" + route + "\"", 0) == 0) {
                total += std::stoll(line.substr(line.rfind(' ') + 1));
            }
        }
        return total;
    }

    Player SignIn(const std::string& title, const std::string& device) {
        auto [r, l] = Through("POST", std::string(protocol::kLoginPath),
                              json{{"title_id", title}, {"custom_id", device}, {"create_account", true}}.dump());
        EXPECT_EQ(r.status, 200) << r.text;
        if (r.status != 200) {
            return {};
        }
        return {r.body.at("player_id"), r.body.at("session_ticket")};
    }

    TempDir dir_;
    PgServer pg_;
    std::string nginx_, database_, dbUrl_;
    std::vector<Server> servers_;
    std::unique_ptr<Child> nginxProcess_;
    int port_ = 0;
    size_t logged_ = 0;
    std::unique_ptr<Caller> balancer_;
    const std::string title_ = Unique("t");
};

TEST_F(BalancerTest, PlayerAndTitleRoutesWorkThroughTheBalancerAndBothServersShareTheDatabase) {
    auto [health, healthLog] = Through("GET", std::string(protocol::kHealthPath));
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body.value("status", ""), "ok") << health.text;

    // The same device signs in to the same account on either server: they share the
    // database and the identifier key.
    const std::string device = Unique("device");
    Player p = SignIn(title_, device);
    ASSERT_FALSE(p.ticket.empty());
    std::set<std::string> signIns = {AccessLog(logged_).back().upstreams.back()};
    for (int i = 0; i < 6 && signIns.size() < 2; ++i) {
        EXPECT_EQ(SignIn(title_, device).id, p.id);
        signIns.insert(AccessLog(logged_).back().upstreams.back());
    }
    EXPECT_EQ(signIns.size(), 2u);
    auto [first, firstLog] = Through("PATCH", p.DataPath(), R"({"data":{"coin":"250","heroes":"1-0"}})", p.ticket);
    ASSERT_EQ(first.status, 200) << first.text;
    // A partial write changes only its keys.
    auto [second, secondLog] = Through("PATCH", p.DataPath(), R"({"data":{"coin":"300","diamond":"7"}})", p.ticket);
    ASSERT_EQ(second.status, 200) << second.text;
    const json stored = {{"coin", "300"}, {"diamond", "7"}, {"heroes", "1-0"}};

    // Reads until both servers have answered one: each sees the last write, whichever
    // server took it, with no state of its own to go stale.
    std::set<std::string> readers;
    for (int i = 0; i < 6 && readers.size() < 2; ++i) {
        auto [r, l] = Through("GET", p.DataPath(), "", p.ticket);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body.value("data", json()), stored) << "read through " << l.upstreams.back();
        readers.insert(l.upstreams.back());
    }
    EXPECT_EQ(readers.size(), 2u) << "one server answered every read";
    ASSERT_EQ(secondLog.upstreams.size(), 1u);
    EXPECT_TRUE(readers.count(servers_[0].Address()) && readers.count(servers_[1].Address()));

    // Title data set on one server directly (admin key) is what both answer through nginx.
    const json tuning = {{"match_time", "120"}, {"show_ads", "0"}};
    Reply put = Caller(servers_[0].port)
                    .Call("PUT", std::string(protocol::kAdminTitlesPrefix) + title_ + "/data",
                          json{{"data", tuning}}.dump(), "", {{std::string(protocol::kAdminKeyHeader), kAdminKey}});
    ASSERT_EQ(put.status, 200) << put.text;
    std::set<std::string> titleReaders;
    for (int i = 0; i < 6 && titleReaders.size() < 2; ++i) {
        auto [r, l] = Through("GET", std::string(protocol::kTitleDataPath), "", p.ticket);
        EXPECT_EQ(r.body, (json{{"data", tuning}})) << "read through " << l.upstreams.back();
        titleReaders.insert(l.upstreams.back());
    }
    EXPECT_EQ(titleReaders.size(), 2u);

    // Both servers counted requests of their own, seen from each one's metrics.
    for (const Server& s : servers_) {
        EXPECT_GT(Served(s, "get_data"), 0) << s.Address();
    }
    EXPECT_EQ(Served(servers_[0], "patch_data") + Served(servers_[1], "patch_data"), 2);
}

TEST_F(BalancerTest, ErrorAnswersPassThroughWithTheirStatusAndShape) {
    Player p = SignIn(title_, Unique("device"));
    ASSERT_FALSE(p.ticket.empty());
    struct Case {
        const char* what;
        std::string method, path, body, ticket;
        int status;
        std::string_view code;
        std::string_view message; // empty: any
    };
    const std::vector<Case> cases = {
        {"no ticket", "GET", p.DataPath(), "", "", 401, protocol::code::kUnauthorized, ""},
        {"bad ticket", "GET", p.DataPath(), "", "not-a-ticket", 401, protocol::code::kUnauthorized, ""},
        {"refused value", "PATCH", p.DataPath(), R"({"data":{"coin":"-1"}})", p.ticket, 400,
         protocol::code::kInvalidValue, ""},
        {"unknown account", "POST", std::string(protocol::kLoginPath),
         json{{"title_id", title_}, {"custom_id", Unique("nobody")}, {"create_account", false}}.dump(), "", 404,
         protocol::code::kUserNotFound, protocol::kUserNotFound},
        {"broken JSON", "POST", std::string(protocol::kLoginPath), "{", "", 400, protocol::code::kInvalidJson, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto [r, l] = Through(c.method, c.path, c.body, c.ticket);
        EXPECT_EQ(r.status, c.status) << r.text;
        ASSERT_TRUE(r.body.is_object()) << r.text;
        EXPECT_EQ(r.body.size(), 2u) << r.text;
        EXPECT_EQ(r.body.value("code", ""), c.code);
        EXPECT_FALSE(r.body.value("error", "").empty()) << r.text;
        if (!c.message.empty()) {
            EXPECT_EQ(r.body.value("error", ""), c.message);
        }
        EXPECT_EQ(l.status, c.status) << "the status nginx logged";
        EXPECT_EQ(l.upstreamStatus, std::to_string(c.status)) << "an error answer is not passed to the other server";
    }
    // The refused write left the data as it was.
    auto [data, dataLog] = Through("GET", p.DataPath(), "", p.ticket);
    EXPECT_EQ(data.body.value("data", json()), json::object());

    // Metrics stay off the public address even with a key; each server still answers them.
    Reply metrics = balancer_->Call("GET", std::string(protocol::kMetricsPath), "", "",
                                    {{std::string(protocol::kAdminKeyHeader), kAdminKey}});
    EXPECT_EQ(metrics.status, 403);
    ++logged_;
    EXPECT_GT(Served(servers_[0], "health") + Served(servers_[1], "health"), 0);
}

TEST_F(BalancerTest, ABurstFromOneClientIsLimitedWithTheServersErrorShape) {
    // 20 a second with a burst of 40: a tight loop of 80 goes past it.
    int limited = 0;
    Reply last;
    for (int i = 0; i < 80; ++i) {
        Reply r = balancer_->Call("GET", std::string(protocol::kHealthPath));
        if (r.status == 429) {
            ++limited;
            last = r;
        } else {
            EXPECT_EQ(r.status, 200);
        }
    }
    EXPECT_GT(limited, 0);
    EXPECT_EQ(last.body, (json{{"error", "Too many requests; slow down"}, {"code", protocol::code::kRateLimited}}))
        << last.text;
}

TEST_F(BalancerTest, AKilledServerIsPassedOverForReadsAndWrites) {
    Player p = SignIn(title_, Unique("device"));
    ASSERT_FALSE(p.ticket.empty());
    ASSERT_EQ(Through("PATCH", p.DataPath(), R"({"data":{"coin":"10"}})", p.ticket).first.status, 200);
    // Both servers hold idle connections from nginx, so the dead one is really tried.
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(Through("GET", p.DataPath(), "", p.ticket).first.status, 200);
    }

    const std::string dead = servers_[0].Address(), alive = servers_[1].Address();
    servers_[0].process->Kill();

    // Reads first: nginx passes any of them on, even one sent into a dead connection.
    std::vector<Logged> after;
    for (int i = 0; i < 4; ++i) {
        auto [r, l] = Through("GET", p.DataPath(), "", p.ticket);
        EXPECT_EQ(r.status, 200) << r.text;
        EXPECT_EQ(r.body.value("data", json()), (json{{"coin", "10"}}));
        after.push_back(l);
    }
    auto [title, titleLog] = Through("GET", std::string(protocol::kTitleDataPath), "", p.ticket);
    EXPECT_EQ(title.status, 200);
    after.push_back(titleLog);
    // Writes: refused connections mean the request never reached the dead server, so
    // nginx passes these on too.
    for (int i = 0; i < 3; ++i) {
        auto [w, l] =
            Through("PATCH", p.DataPath(), json{{"data", {{"coin", std::to_string(11 + i)}}}}.dump(), p.ticket);
        EXPECT_EQ(w.status, 200) << w.text;
        after.push_back(l);
    }
    Player other = SignIn(title_, Unique("device"));
    EXPECT_FALSE(other.ticket.empty());
    after.push_back(AccessLog(logged_).back());
    auto [health, healthLog] = Through("GET", std::string(protocol::kHealthPath));
    EXPECT_EQ(health.status, 200);
    after.push_back(healthLog);

    bool passedOver = false;
    for (const Logged& l : after) {
        SCOPED_TRACE(l.request);
        ASSERT_FALSE(l.upstreams.empty());
        EXPECT_EQ(l.upstreams.back(), alive) << "every answer after the kill came from the live server";
        if (l.upstreams.size() == 2 && l.upstreams[0] == dead) {
            passedOver = true;
            EXPECT_EQ(l.upstreamStatus, "502, 200");
        }
    }
    EXPECT_TRUE(passedOver) << "nginx never tried the dead server";
    auto [data, dataLog] = Through("GET", p.DataPath(), "", p.ticket);
    EXPECT_EQ(data.body.value("data", json()), (json{{"coin", "13"}}));
}

// docs/deploy.md shows the packaged nginx file as it is, so the two cannot drift apart.
TEST(BalancerDoc, DeployGuideQuotesTheNginxTemplate) {
    std::string quoted;
    for (const std::string& line : Lines(ReadAll(kTemplate))) {
        quoted += line.empty() ? "\n" : "    " + line + "\n";
    }
    ASSERT_FALSE(quoted.empty());
    EXPECT_NE(ReadAll(std::string(CAGEBREAK_SOURCE_DIR) + "/docs/deploy.md").find(quoted), std::string::npos)
        << "docs/deploy.md must hold packaging/nginx-cagebreak.conf.example, indented by four spaces";
}

} // namespace
} // namespace cagebreak::server::test
