/*
 * Starts the in-process server on a temporary SQLite file and reads its title data back over HTTP.
 * A seed file fills the title data at the first start, and a later start on the same database must
 * leave it alone. The tests also cover a seed file that is absent and a database that cannot be
 * opened.
 */
#include "lib/embedded.h"
#include "platform/core/log.h"
#include "server_fixture.h"

#include <fstream>

namespace cagebreak::server::test {
namespace {

// Title data is read with a session ticket, so this logs in first, creating the account if needed.
Reply TitleData(EmbeddedServer& s) {
    Caller c(s.Port());
    Reply login = c.Login("default", "embedded-device", true);
    return c.Call("GET", "/v1/title/data", "", login.body.at("session_ticket"));
}

TEST(EmbeddedServer, SeedsTitleDataOnceAndStopsCleanly) {
    TempDir dir;
    // The stream is a temporary: it is flushed and closed at the end of this statement, before
    // Start reads the file.
    std::ofstream(dir.File("seed.json")) << R"({"match_time":"120"})";
    EmbeddedOptions o;
    o.sqlitePath = dir.File("game.sqlite");
    o.titleDataFile = dir.File("seed.json");
    {
        auto s = EmbeddedServer::Start(o);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->BaseUrl(), "http://127.0.0.1:" + std::to_string(s->Port()));
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        EXPECT_EQ(TitleData(*s).body.at("data"), (json{{"match_time", "120"}}));
        s->Stop();
        s->Stop();
    }
    // Data already present is kept, whatever the seed file now says.
    std::ofstream(dir.File("seed.json")) << R"({"match_time":"60"})";
    auto s = EmbeddedServer::Start(o);
    ASSERT_TRUE(s);
    EXPECT_EQ(TitleData(*s).body.at("data"), (json{{"match_time", "120"}}));
}

TEST(EmbeddedServer, AMissingSeedFileIsLoggedAndTheServerStartsEmpty) {
    TempDir dir;
    // The sink must exist before Start, which is when the message is logged.
    MemoryLogSink sink;
    EmbeddedOptions o;
    o.sqlitePath = dir.File("game.sqlite");
    o.titleDataFile = dir.File("absent.json");
    auto s = EmbeddedServer::Start(o);
    ASSERT_TRUE(s);
    EXPECT_TRUE(sink.Contains("no title data seeded"));
    EXPECT_EQ(TitleData(*s).body.at("data"), json::object());
}

TEST(EmbeddedServer, AnUnusablePathFailsWithAReason) {
    std::string error;
    EmbeddedOptions o;
    o.sqlitePath = "/nonexistent-folder/x/game.sqlite";
    EXPECT_FALSE(EmbeddedServer::Start(o, &error));
    EXPECT_FALSE(error.empty());
}

} // namespace
} // namespace cagebreak::server::test
