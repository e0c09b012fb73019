// The real cagebreak-server binary: durability across kill -9, two processes on one
// PostgreSQL database, and the title admin commands.
#include "platform/backend/protocol.h"
#include "server_fixture.h"

#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

// Runs the built server binary as a child process and as a one-shot command, and checks what can
// be seen from outside. ChildServer starts a server and learns its port from a file, Caller then
// talks HTTP to that port, and RunCli runs commands against the same database and hands back their
// exit code and output. The parameterised tests run once per storage kind. A PostgreSQL database
// outlives a test and is shared, so the tests on it take titles and custom ids from Unique. A test
// must check running() before it uses a server's port.
extern char** environ;

namespace cagebreak::server::test {
namespace {

const std::string kBinary = std::string(CAGEBREAK_BINARY_DIR) + "/server/cagebreak-server";

// One server process; killed with SIGKILL when dropped.
class ChildServer {
public:
    // Returns once the port is known or the start has failed. A failure is only recorded, since a
    // constructor cannot use ASSERT, so callers check running() themselves.
    ChildServer(const std::string& db, const std::string& portFile, std::vector<std::string> extra = {}) {
        // A restart may reuse the path. A file left by the previous process would be read at once
        // and give the dead server's port.
        std::remove(portFile.c_str());
        // Port 0 lets the system pick a free port, so several servers can run side by side; the
        // port file is how the choice gets back here.
        std::vector<std::string> args = {kBinary,  "--db",         db,    "--listen",      "127.0.0.1:0", "--port-file",
                                         portFile, "--access-log", "off", "--rate-limits", "off",         "--threads",
                                         "16"};
        args.insert(args.end(), extra.begin(), extra.end());
        // These pointers lead into the strings of args, so args must not change from here until
        // the spawn. The list has to end with a null pointer.
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        // posix_spawn returns an error number and leaves pid_ unspecified on failure, hence the
        // reset to -1: Kill must not signal a process that is not ours.
        if (posix_spawn(&pid_, kBinary.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            ADD_FAILURE() << "cannot start " << kBinary;
            pid_ = -1;
            return;
        }
        // Wait for the port file; a process that exits first has failed to start.
        for (;;) {
            // The file is opened anew each round. While it is missing or empty the read fails and
            // port_ stays 0, so the loop goes on.
            std::ifstream in(portFile);
            if (in >> port_ && port_ > 0) {
                return;
            }
            int status;
            // With WNOHANG the call gives 0 while the child runs and its pid once it has exited.
            // That also reaps the child, so pid_ is cleared, or Kill could hit a reused pid.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                ADD_FAILURE() << "cagebreak-server exited during start-up";
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~ChildServer() { Kill(); }
    ChildServer(const ChildServer&) = delete;
    ChildServer& operator=(const ChildServer&) = delete;

    // SIGKILL cannot be caught, so the server gets no chance to flush or shut down. Waiting for
    // the pid means the process is gone before a successor opens the same database. Clearing pid_
    // lets the destructor run after an explicit Kill.
    void Kill() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    int port() const { return port_; }
    // Tells whether the start succeeded and Kill has not been called; a later exit of the child by
    // itself does not change it.
    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// For PostgreSQL the URL must be set, since a string cannot be built from null; SetUp skips the
// test before that can happen. The SQLite file lies in the test's own directory, so a second
// server given the same directory finds the first one's data.
std::string DbFor(const std::string& kind, const TempDir& dir) {
    return kind == "postgresql" ? std::string(PgUrl()) : "sqlite:" + dir.File("durable.sqlite");
}

class ProcessTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "postgresql" && !PgUrl()) {
            GTEST_SKIP() << "CAGEBREAK_TEST_PG_URL is not set (start one with tools/pg-test-server.sh)";
        }
    }
    TempDir dir_;
};

// Each writer stores 1, 2, 3 and so on under one key and notes the last number the server
// confirmed. After the kill and a restart, the stored number shows whether a confirmed write was
// lost.
TEST_P(ProcessTest, AcknowledgedWritesSurviveKillNine) {
    const std::string db = DbFor(GetParam(), dir_);
    const std::string title = Unique("t");
    constexpr int kWriters = 6;
    auto server = std::make_unique<ChildServer>(db, dir_.File("port"));
    ASSERT_TRUE(server->running());

    // Both vectors get their full size before a thread starts. Each writer then uses only its own
    // element, and no growth can move the elements under it.
    std::vector<std::string> ids(kWriters);
    std::vector<std::atomic<int>> acked(kWriters);
    std::atomic<int> total{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        ids[w] = Unique("writer");
        // The port is copied while the thread is being created, so no writer reads through
        // `server` while this thread kills it.
        writers.emplace_back([&, w, port = server->port()] {
            Caller c(port);
            Reply login = c.Login(title, ids[w], true);
            ASSERT_EQ(login.status, 200);
            std::string path = "/v1/players/" + login.body.at("player_id").get<std::string>() + "/data";
            std::string ticket = login.body.at("session_ticket");
            for (int i = 1;; ++i) {
                Reply r = c.Call("PATCH", path, json{{"data", {{"matchs", std::to_string(i)}}}}.dump(), ticket);
                if (r.status != 200) {
                    return; // the server is gone: i was never acknowledged
                }
                acked[w] = i;
                ++total;
            }
        });
    }
    // Kill in the middle of the stream, once a good number of writes is acknowledged.
    while (total < 300) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The kill must come before the joins: a writer leaves its loop only when a request fails.
    server->Kill();
    for (auto& t : writers) {
        t.join();
    }

    // The new server is built before the old object is destroyed, which works because Kill has
    // already ended the old process.
    server = std::make_unique<ChildServer>(db, dir_.File("port"));
    ASSERT_TRUE(server->running());
    Caller c(server->port());
    for (int w = 0; w < kWriters; ++w) {
        // Signing in without creating also proves that the account itself survived, not just its
        // data.
        Reply login = c.Login(title, ids[w], false);
        ASSERT_EQ(login.status, 200);
        Reply data = c.Call("GET", "/v1/players/" + login.body.at("player_id").get<std::string>() + "/data", "",
                            login.body.at("session_ticket"));
        int stored = std::stoi(data.body.at("data").at("matchs").get<std::string>());
        // At most the one write in flight at the kill may have landed unacknowledged.
        EXPECT_GE(stored, acked[w].load()) << "writer " << w;
        // With 50 confirmed, 50 and 51 both pass: write 51 may have been committed just before its
        // answer was lost. 49 would be a lost write, and 52 cannot have been sent.
        EXPECT_LE(stored, acked[w].load() + 1) << "writer " << w;
    }
}

INSTANTIATE_TEST_SUITE_P(Storage, ProcessTest, ::testing::ValuesIn(StorageKinds()),
                         [](const auto& info) { return info.param; });

TEST(ProcessTest, TwoServersShareOnePostgresDatabase) {
    if (!PgUrl()) {
        GTEST_SKIP() << "CAGEBREAK_TEST_PG_URL is not set (start one with tools/pg-test-server.sh)";
    }
    TempDir dir;
    ChildServer a(PgUrl(), dir.File("a")), b(PgUrl(), dir.File("b"));
    ASSERT_TRUE(a.running() && b.running());
    Caller ca(a.port()), cb(b.port());
    const std::string title = Unique("t");
    const std::string id = Unique("device");

    Reply created = ca.Login(title, id, true);
    ASSERT_EQ(created.status, 200);
    // The other process knows the account and accepts the ticket: no state is per process.
    EXPECT_EQ(cb.Login(title, id, true).body.at("player_id"), created.body.at("player_id"));
    std::string ticket = created.body.at("session_ticket");
    std::string path = "/v1/players/" + created.body.at("player_id").get<std::string>() + "/data";
    // Written through one process with the other's ticket, then read back through the first, so
    // data is checked across processes as well as the session.
    ASSERT_EQ(cb.Call("PATCH", path, R"({"data":{"coin":"7"}})", ticket).status, 200);
    EXPECT_EQ(ca.Call("GET", path, "", ticket).body.at("data"), (json{{"coin", "7"}}));

    // The name is taken through one process and asked for in other letter case through the other,
    // so the clash can only be found in the shared database.
    ASSERT_EQ(ca.Call("POST", "/v1/me/display-name", R"({"display_name":"Shared"})", ticket).status, 200);
    Reply other = cb.Login(title, Unique("device"), true);
    EXPECT_EQ(
        cb.Call("POST", "/v1/me/display-name", R"({"display_name":"SHARED"})", other.body.at("session_ticket")).status,
        409);
}

// Runs the binary through the shell, which splits args at spaces. Standard output is appended to
// out, so callers clear it between runs; standard error goes to errFile. Gives the exit code, or
// -1 when the command could not be run or did not exit normally.
int RunCli(const std::string& args, std::string* out = nullptr, const std::string& errFile = "/dev/null") {
    std::string cmd = kBinary + " " + args + " 2>" + errFile;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[4096];
    size_t n;
    // Output is read to its end even when nobody wants it, or the command could block on a full
    // pipe.
    while (p && (n = fread(buf, 1, sizeof(buf), p)) > 0) {
        if (out) {
            out->append(buf, n);
        }
    }
    int status = p ? pclose(p) : -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A line that is not JSON becomes a discarded value instead of an exception, so it still counts in
// the checks on the number of lines.
std::vector<json> JsonLines(const std::string& text) {
    std::vector<json> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(json::parse(line, nullptr, false));
    }
    return out;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST_P(ProcessTest, ARestoredProfileIsServedByTheRunningServerAndBothCommandsAreAudited) {
    const std::string db = DbFor(GetParam(), dir_);
    ChildServer server(db, dir_.File("port"));
    ASSERT_TRUE(server.running());
    Caller c(server.port());
    Reply login = c.Login(Unique("t"), Unique("device"), true);
    ASSERT_EQ(login.status, 200);
    const std::string id = login.body.at("player_id"), ticket = login.body.at("session_ticket");
    const std::string path = "/v1/players/" + id + "/data";
    ASSERT_EQ(c.Call("PATCH", path, R"({"data":{"coin":"100","heroes":"1-0"}})", ticket).status, 200);

    std::string out;
    ASSERT_EQ(RunCli("player history " + id + " --db " + db, &out), 0);
    std::vector<json> lines = JsonLines(out);
    ASSERT_EQ(lines.size(), 1u) << out;
    // The restore point is the time the server itself recorded, so it falls exactly on the first
    // write.
    const std::string at = lines[0].value("at", "");
    // Times carry milliseconds: the next write must fall on a later one.
    auto atMs = ParseUtcMillis(at);
    ASSERT_TRUE(atMs) << at;
    // If the first write is at 100, the loop ends at 102 at the earliest. A second write in the
    // same millisecond would count as part of the restored state.
    while (SystemNowMillis() <= *atMs + 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(c.Call("PATCH", path, R"({"data":{"coin":"5","diamond":"7"}})", ticket).status, 200);

    out.clear();
    ASSERT_EQ(RunCli("player restore " + id + " --at " + at + " --db " + db, &out, dir_.File("restore.err")), 0);
    EXPECT_EQ(json::parse(out, nullptr, false).value("data", json()), (json{{"coin", "100"}, {"heroes", "1-0"}}));
    Reply served = c.Call("GET", path, "", ticket);
    // Versions go on counting: two writes and the restore make 3, although the data is that of
    // version 1.
    EXPECT_EQ(served.body, (json{{"data", {{"coin", "100"}, {"heroes", "1-0"}}}, {"version", 3}}));

    out.clear();
    ASSERT_EQ(RunCli("player history " + id + " --db " + db, &out, dir_.File("history.err")), 0);
    lines = JsonLines(out);
    ASSERT_EQ(lines.size(), 3u) << out;
    // The session value cannot be known beforehand, so it is copied from the line itself and its
    // form is checked separately below.
    EXPECT_EQ(lines[0],
              (json{{"at", at},
                    {"version", 1},
                    {"source", "player"},
                    {"session", lines[0].at("session")},
                    {"changes",
                     {{"coin", {{"old", nullptr}, {"new", "100"}}}, {"heroes", {{"old", nullptr}, {"new", "1-0"}}}}}}));
    EXPECT_TRUE(std::regex_match(lines[0].value("session", ""), std::regex("[0-9a-f]{16}"))) << lines[0];
    EXPECT_EQ(lines[1].at("changes"),
              (json{{"coin", {{"old", "100"}, {"new", "5"}}}, {"diamond", {{"old", nullptr}, {"new", "7"}}}}));
    EXPECT_EQ(lines[2].value("source", ""), "restore");
    EXPECT_TRUE(lines[2].at("session").is_null());
    // The reverse of the second write: coin goes back from 5 to 100, and diamond, which did not
    // exist at the restore point, is removed, shown as a null new value. The untouched heroes key
    // is not listed.
    EXPECT_EQ(lines[2].at("changes"),
              (json{{"coin", {{"old", "5"}, {"new", "100"}}}, {"diamond", {{"old", "7"}, {"new", nullptr}}}}));
    EXPECT_EQ(out.find(ticket), std::string::npos);

    for (const char* err : {"restore.err", "history.err"}) {
        std::string log = ReadAll(dir_.File(err));
        // One line break means one audit line and nothing else on standard error.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_NE(log.find("audit: "), std::string::npos) << log;
        EXPECT_NE(log.find("player " + id), std::string::npos) << log;
    }
}

// Exit code 1 stands for a well-formed command that cannot be carried out, 2 for a command line
// that is itself wrong.
TEST(ProcessTest, PlayerCommandsRefuseWhatTheyCannotDo) {
    TempDir dir;
    const std::string db = " --db sqlite:" + dir.File("p.sqlite");
    ASSERT_EQ(RunCli("migrate" + db), 0);
    const std::string twoDaysAgo = FormatUtcMillis(SystemNowMillis() - 2 * 86400 * 1000LL);
    const std::string tomorrow = FormatUtcMillis(SystemNowMillis() + 86400 * 1000LL);
    struct Case {
        std::string args;
        int exit;
    };
    const Case cases[] = {
        {"player history 1", 1},                                          // no such player
        {"player restore 1 --at " + twoDaysAgo, 1},                       // no such player
        {"player restore 1 --at " + twoDaysAgo + " --history-days 1", 1}, // older than the history kept
        {"player restore 1 --at " + tomorrow, 1},
        {"player restore 1", 2},
        {"player restore 1 --at yesterday", 2},
        {"player history x1", 2},
        {"player forget 1", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunCli(c.args + db), c.exit) << c.args;
    }
}

TEST(ProcessTest, TheDevelopmentAccountIsOffUnlessTurnedOn) {
    TempDir dir;
    const std::string dev(protocol::kDevelopmentCustomId);
    ChildServer off("sqlite:" + dir.File("off.sqlite"), dir.File("off.port"));
    ChildServer on("sqlite:" + dir.File("on.sqlite"), dir.File("on.port"), {"--allow-dev-account", "on"});
    ASSERT_TRUE(off.running() && on.running());
    Reply refused = Caller(off.port()).Login("default", dev, true);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body.value("code", ""), protocol::code::kDevAccountRefused);
    EXPECT_EQ(Caller(on.port()).Login("default", dev, true).status, 200);
}

TEST(ProcessTest, TitleCommandsImportSetAndExport) {
    TempDir dir;
    const std::string db = "--db sqlite:" + dir.File("t.sqlite") + " --title game";
    {
        // Each temporary stream is closed at the end of its statement, so the text is on disk
        // before a command reads it. The second file holds a number where a string is wanted.
        std::ofstream(dir.File("good.json")) << R"({"match_time":"120","coin_prices":"100-not-300"})";
        std::ofstream(dir.File("bad.json")) << R"({"match_time":120})";
    }
    EXPECT_EQ(RunCli("title import " + dir.File("good.json") + " " + db), 0);
    EXPECT_NE(RunCli("title import " + dir.File("bad.json") + " " + db), 0);
    EXPECT_NE(RunCli("title import " + dir.File("missing.json") + " " + db), 0);
    EXPECT_EQ(RunCli("title set show_ads 1 " + db), 0);
    std::string exported;
    EXPECT_EQ(RunCli("title export " + db, &exported), 0);
    // Shows three things at once: the refused imports left the good one in place, set added its
    // key without dropping the others, and export gives back plain JSON.
    EXPECT_EQ(json::parse(exported, nullptr, false),
              (json{{"match_time", "120"}, {"coin_prices", "100-not-300"}, {"show_ads", "1"}}));

    std::string help;
    EXPECT_EQ(RunCli("--help", &help), 0);
    EXPECT_NE(help.find("--db"), std::string::npos);
    EXPECT_EQ(RunCli("--admin-key abcdefabcdefabcdef"), 2) << "secrets are refused on the command line";
    EXPECT_EQ(RunCli("--no-such-flag 1"), 2);
}

} // namespace
} // namespace cagebreak::server::test
