// The HTTP API over real loopback HTTP, on SQLite and on PostgreSQL.
#include "lib/crypto.h"
#include "platform/backend/protocol.h"
#include "platform/core/log.h"
#include "server_fixture.h"

#include <libpq-fe.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace cagebreak::server::test {
namespace {

// Numbers are written as text because the API takes string values alone; a bare 7 is refused in
// the schema test below.
const json kInitialProfile = {
    {"coin", "0"},          {"diamond", "0"},    {"heroes", "0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0"},
    {"character_use", "0"}, {"remove_ads", "0"}, {"matchs", "0"},
    {"day_last", "0"}};

// Runs each test once per storage kind. SQLite gets a new file for each test, while PostgreSQL is
// one shared database, which is why titles and identifiers are made unique.
class ApiTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "postgresql") {
            if (!PgUrl()) {
                // Skipping in `SetUp` also keeps the test body from running, so no test sees a
                // null server.
                GTEST_SKIP() << "CAGEBREAK_TEST_PG_URL is not set (start one with tools/pg-test-server.sh)";
            }
            url_ = PgUrl();
        } else {
            url_ = "sqlite:" + dir_.File("backend.sqlite");
        }
        Restart(ApiOptions{});
    }

    // Starts a new server on the same database. Accounts, sessions and data survive, while
    // counters and rate limits begin anew. The caller goes first since it talks to the old server,
    // and that server is gone before its database is opened again. `options_` keeps the limits in
    // force for tests that compute sizes from them.
    void Restart(ApiOptions options, bool accessLog = false, const StorageOptions& storage = TestStorageOptions()) {
        caller_.reset();
        server_.reset();
        options.accessLog = accessLog;
        options_ = options;
        server_ = StartServer(url_, options, &clock_, storage);
        ASSERT_TRUE(server_);
        // The port is known once the server has started, so the caller is made last.
        caller_ = std::make_unique<Caller>(server_->Port());
    }

    // A null body is sent as no body at all, not as the JSON text `null`.
    Reply Call(const std::string& method, const std::string& path, const json& body = nullptr,
               const std::string& ticket = "") {
        return caller_->Call(method, path, body.is_null() ? "" : body.dump(), ticket);
    }

    // A fresh identifier makes a new account on each call. Each call also spends one sign-in from
    // the address's rate limit.
    Player SignUp(const std::string& title = "") {
        Reply r = caller_->Login(title.empty() ? title_ : title, Unique("id"), true);
        EXPECT_EQ(r.status, 200) << r.text;
        return Player{r.body.value("player_id", ""), r.body.value("session_ticket", "")};
    }

    static void ExpectError(const Reply& r, int status, std::string_view code) {
        EXPECT_EQ(r.status, status) << r.text;
        // Fatal, because `value` throws on JSON that is not an object. The code has to match
        // exactly; the message just has to be there.
        ASSERT_TRUE(r.body.is_object()) << r.text;
        EXPECT_EQ(r.body.value("code", ""), code) << r.text;
        EXPECT_FALSE(r.body.value("error", "").empty()) << r.text;
    }

    // Members are destroyed in reverse order: caller, server, then clock and directory. The server
    // therefore never outlives the clock it points to or the directory holding its database.
    TempDir dir_;
    std::string url_;
    std::string title_ = Unique("t");
    TestClock clock_;
    ApiOptions options_;
    std::unique_ptr<ServerUnderTest> server_;
    std::unique_ptr<Caller> caller_;
};

TEST_P(ApiTest, SignInCreatesOnceAndAnswersUserNotFoundOtherwise) {
    std::string id = Unique("device");
    // Asked before the account exists; with the flag off, an unknown identifier must not create
    // one, or `created` would be false in the next step.
    Reply unknown = caller_->Login(title_, id, false);
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.body.value("error", ""), protocol::kUserNotFound);
    EXPECT_EQ(unknown.body.value("code", ""), protocol::code::kUserNotFound);

    Reply created = caller_->Login(title_, id, true);
    ASSERT_EQ(created.status, 200) << created.text;
    EXPECT_TRUE(created.body.at("created").get<bool>());
    std::string playerId = created.body.at("player_id").get<std::string>();
    std::string ticket = created.body.at("session_ticket").get<std::string>();
    // 64 lower-case hexadecimal digits stand for 32 bytes.
    EXPECT_TRUE(std::regex_match(ticket, std::regex("[0-9a-f]{64}"))) << ticket;

    // The flag on an existing identifier signs in; it never makes a second account.
    for (bool create : {true, false}) {
        Reply again = caller_->Login(title_, id, create);
        ASSERT_EQ(again.status, 200) << again.text;
        EXPECT_FALSE(again.body.at("created").get<bool>());
        EXPECT_EQ(again.body.at("player_id"), playerId);
        // Each sign-in hands out a new ticket for the same player.
        EXPECT_NE(again.body.at("session_ticket"), ticket);
    }

    // Titles are separate: the same identifier elsewhere is unknown.
    EXPECT_EQ(caller_->Login(Unique("other"), id, false).status, 404);
}

TEST_P(ApiTest, DisplayNamesAreUniquePerTitleIgnoringCase) {
    Player a = SignUp(), b = SignUp();
    // Until a name is set the field is present and null, not left out.
    EXPECT_EQ(Call("GET", a.ProfilePath(), nullptr, a.ticket).body,
              (json{{"player_id", a.id}, {"display_name", nullptr}}));
    ASSERT_EQ(Call("POST", "/v1/me/display-name", {{"display_name", "Alice"}}, a.ticket).status, 200);

    for (const char* taken : {"Alice", "alice", "ALICE", "aLiCe"}) {
        Reply r = Call("POST", "/v1/me/display-name", {{"display_name", taken}}, b.ticket);
        EXPECT_EQ(r.status, 409) << taken;
        EXPECT_EQ(r.body.value("error", ""), protocol::kNameNotAvailable) << taken;
    }
    // The next two calls show that case is ignored beyond ASCII too: `a` asks for the capital form
    // of the name `b` has just taken.
    EXPECT_EQ(Call("POST", "/v1/me/display-name", {{"display_name", "Émile"}}, b.ticket).status, 200);
    EXPECT_EQ(Call("POST", "/v1/me/display-name", {{"display_name", "ÉMILE"}}, a.ticket).status, 409);
    EXPECT_EQ(Call("GET", b.ProfilePath(), nullptr, b.ticket).body.value("display_name", ""), "Émile");

    // Setting one's own name again (in another case, or after a lost reply) succeeds.
    EXPECT_EQ(Call("POST", "/v1/me/display-name", {{"display_name", "ALICE"}}, a.ticket).status, 200);
    // The new spelling replaces the old one, so what is compared without case is still stored as
    // written.
    EXPECT_EQ(Call("GET", a.ProfilePath(), nullptr, a.ticket).body.value("display_name", ""), "ALICE");

    // Another title has its own names.
    Player c = SignUp(Unique("t"));
    EXPECT_EQ(Call("POST", "/v1/me/display-name", {{"display_name", "alice"}}, c.ticket).status, 200);
}

TEST_P(ApiTest, PartialUpdatesKeepOtherKeysAndBumpTheVersion) {
    Player p = SignUp();
    Reply empty = Call("GET", p.DataPath(), nullptr, p.ticket);
    // Before the first write a player has an empty object at version 0, not an error.
    EXPECT_EQ(empty.body, (json{{"data", json::object()}, {"version", 0}}));

    EXPECT_EQ(Call("PATCH", p.DataPath(), {{"data", kInitialProfile}}, p.ticket).body, (json{{"version", 1}}));
    EXPECT_EQ(Call("PATCH", p.DataPath(), {{"data", {{"coin", "200"}, {"heroes", "0-0-1"}}}}, p.ticket).status, 200);

    json want = kInitialProfile;
    want["coin"] = "200";
    want["heroes"] = "0-0-1";
    // Two writes give version 2. The five keys left out of the second write keep the values of the
    // first.
    EXPECT_EQ(Call("GET", p.DataPath(), nullptr, p.ticket).body, (json{{"data", want}, {"version", 2}}));
}

// Each case pairs a valid coin with one bad entry. If any part of a refused write were stored, the
// coin would read 5 at the end.
TEST_P(ApiTest, AWriteBreakingTheSchemaIsRefusedWholeAndStoresNothing) {
    Player p = SignUp();
    ASSERT_EQ(Call("PATCH", p.DataPath(), {{"data", kInitialProfile}}, p.ticket).status, 200);
    struct Case {
        json data;
        std::string_view code;
    };
    // The rows probe the formats one step outside: a negative number, one past 2147483647, leading
    // zeros, a space, a missing or doubled hero digit, a hero value of 4, day 367. The last three
    // are an unknown key, a key with a space and a number in place of text.
    const Case cases[] = {
        {{{"coin", "5"}, {"diamond", "-1"}}, protocol::code::kInvalidValue},
        {{{"coin", "5"}, {"diamond", "2147483648"}}, protocol::code::kInvalidValue},
        {{{"coin", "5"}, {"matchs", "007"}}, protocol::code::kInvalidValue},
        {{{"coin", "5"}, {"day_last", " 1"}}, protocol::code::kInvalidValue},
        {{{"coin", "5"}, {"heroes", "1--0"}}, protocol::code::kInvalidValue},
        {{{"coin", "5"}, {"heroes", "1-0-"}}, protocol::code::kInvalidValue},
        {{{"coin", "5"}, {"heroes", "12-0"}}, protocol::code::kInvalidValue},
        {{{"coin", "5"}, {"heroes", "1-4-0"}}, protocol::code::kInvalidValue},
        {{{"coin", "5"}, {"day_last", "367"}}, protocol::code::kInvalidValue},
        {{{"coin", "5"}, {"remove_ads", "2"}}, protocol::code::kInvalidValue},
        {{{"coin", "5"}, {"nickname", "x"}}, protocol::code::kInvalidKey},
        {{{"coin", "5"}, {"bad key", "1"}}, protocol::code::kInvalidKey},
        {{{"coin", "5"}, {"diamond", 7}}, protocol::code::kInvalidValue},
    };
    for (const auto& c : cases) {
        Reply r = Call("PATCH", p.DataPath(), {{"data", c.data}}, p.ticket);
        ExpectError(r, 400, c.code);
        EXPECT_NE(r.body.value("error", "").find("\""), std::string::npos) << "names the key: " << r.text;
    }
    // Builds 65 heroes, one more than allowed: the first digit and then 64 times "-0".
    std::string longHeroes = "1";
    for (int i = 1; i < 65; ++i) {
        longHeroes += "-0";
    }
    ExpectError(Call("PATCH", p.DataPath(), {{"data", {{"heroes", longHeroes}}}}, p.ticket), 400,
                protocol::code::kInvalidValue);

    // The version is still 1, so the refused writes did not count as writes either.
    EXPECT_EQ(Call("GET", p.DataPath(), nullptr, p.ticket).body, (json{{"data", kInitialProfile}, {"version", 1}}));

    // The edges of the formats are accepted.
    std::string maxHeroes = longHeroes.substr(0, 64 * 2 - 1);
    // The cut at 127 characters leaves 64 digits and 63 hyphens. With 64 heroes the highest index
    // is 63, the value used for the hero in use.
    json edges = {{"coin", "2147483647"}, {"diamond", "0"},    {"heroes", maxHeroes},
                  {"remove_ads", "1"},    {"day_last", "366"}, {"character_use", "63"}};
    EXPECT_EQ(Call("PATCH", p.DataPath(), {{"data", edges}}, p.ticket).status, 200);
}

TEST_P(ApiTest, MalformedInputGetsAClearErrorAndStoresNothing) {
    Player p = SignUp();
    // One byte over the limit and not valid JSON either; the expected 413 shows that size is
    // judged before content.
    std::string big(options_.limits.maxBodyBytes + 1, ' ');
    struct Case {
        const char* what;
        std::string method, path, body;
        bool auth;
        int status;
        std::string_view code;
    };
    // Rows with `auth` set carry a valid ticket, so their refusal is about the content and not
    // about who is asking.
    const Case cases[] = {
        {"not json", "POST", "/v1/login", "{nope", false, 400, protocol::code::kInvalidJson},
        {"not an object", "POST", "/v1/login", "[1,2]", false, 400, protocol::code::kInvalidJson},
        {"no custom id", "POST", "/v1/login", R"({"title_id":"default"})", false, 400, protocol::code::kBadRequest},
        {"short custom id", "POST", "/v1/login", R"({"title_id":"default","custom_id":"abcd"})", false, 400,
         protocol::code::kInvalidCustomId},
        {"custom id with space", "POST", "/v1/login", R"({"title_id":"default","custom_id":"abc def"})", false, 400,
         protocol::code::kInvalidCustomId},
        {"title with space", "POST", "/v1/login", R"({"title_id":"my title","custom_id":"abcdef"})", false, 400,
         protocol::code::kInvalidTitleId},
        {"title too long", "POST", "/v1/login",
         json{{"title_id", std::string(65, 't')}, {"custom_id", "abcdef"}}.dump(), false, 400,
         protocol::code::kInvalidTitleId},
        {"flag not bool", "POST", "/v1/login", R"({"title_id":"default","custom_id":"abcdef","create_account":"yes"})",
         false, 400, protocol::code::kBadRequest},
        {"body too large", "POST", "/v1/login", big, false, 413, protocol::code::kPayloadTooLarge},
        {"name too short", "POST", "/v1/me/display-name", R"({"display_name":"ab"})", true, 400,
         protocol::code::kInvalidDisplayName},
        {"name too long", "POST", "/v1/me/display-name", json{{"display_name", std::string(26, 'n')}}.dump(), true, 400,
         protocol::code::kInvalidDisplayName},
        {"control character", "POST", "/v1/me/display-name", R"({"display_name":"Bo\u0007b"})", true, 400,
         protocol::code::kInvalidDisplayName},
        {"markup", "POST", "/v1/me/display-name", R"({"display_name":"<b>Bob</b>"})", true, 400,
         protocol::code::kInvalidDisplayName},
        {"bidi override", "POST", "/v1/me/display-name", R"({"display_name":"Bob\u202eevil"})", true, 400,
         protocol::code::kInvalidDisplayName},
        {"name not text", "POST", "/v1/me/display-name", R"({"display_name":42})", true, 400,
         protocol::code::kBadRequest},
        {"data not object", "PATCH", p.DataPath(), R"({"data":["coin"]})", true, 400, protocol::code::kBadRequest},
        {"empty data", "PATCH", p.DataPath(), R"({"data":{}})", true, 400, protocol::code::kBadRequest},
        {"data too large", "PATCH", p.DataPath(), big, true, 413, protocol::code::kPayloadTooLarge},
        {"unknown route", "GET", "/v1/nothing", "", false, 404, protocol::code::kNotFound},
        {"wrong method", "GET", "/v1/login", "", false, 405, protocol::code::kMethodNotAllowed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectError(caller_->Call(c.method, c.path, c.body, c.auth ? p.ticket : ""), c.status, c.code);
    }
    EXPECT_EQ(Call("GET", p.ProfilePath(), nullptr, p.ticket).body.value("display_name", json()).is_null(), true);
    // Version 0 shows that none of the refused updates was stored.
    EXPECT_EQ(Call("GET", p.DataPath(), nullptr, p.ticket).body.at("version"), 0);
}

TEST_P(ApiTest, EveryPlayerRouteRequiresAValidTicket) {
    Player p = SignUp();
    // Has the form of a real ticket but was not issued, unlike "not-a-ticket", which fails by its
    // form. Both get the same answer.
    std::string unknownTicket(64, 'a');
    const std::pair<std::string, std::string> routes[] = {{"GET", p.ProfilePath()},
                                                          {"GET", p.DataPath()},
                                                          {"PATCH", p.DataPath()},
                                                          {"GET", "/v1/title/data"},
                                                          {"POST", "/v1/me/display-name"}};
    // One body serves all five routes, with both `data` and `display_name`. The last call of the
    // loop succeeds with it, so the refusals before it can only come from the ticket.
    const std::string body = R"({"data":{"coin":"1"},"display_name":"Someone"})";
    for (const auto& [method, path] : routes) {
        SCOPED_TRACE(method + " " + path);
        ExpectError(caller_->Call(method, path, body), 401, protocol::code::kUnauthorized);
        ExpectError(caller_->Call(method, path, body, unknownTicket), 401, protocol::code::kUnauthorized);
        ExpectError(caller_->Call(method, path, body, "not-a-ticket"), 401, protocol::code::kUnauthorized);
        // The right ticket under the wrong scheme is still no ticket.
        ExpectError(caller_->Call(method, path, body, "", {{"Authorization", "Basic " + p.ticket}}), 401,
                    protocol::code::kUnauthorized);
        EXPECT_EQ(caller_->Call(method, path, body, p.ticket).status, 200);
    }
    // Time and health need none.
    for (const char* open : {"/v1/time", "/health"}) {
        EXPECT_EQ(caller_->Call("GET", open).status, 200) << open;
    }
}

TEST_P(ApiTest, AnExpiredTicketIsRefusedUntilTheNextSignIn) {
    std::string id = Unique("device");
    Reply first = caller_->Login(title_, id, true);
    Player p{first.body.at("player_id"), first.body.at("session_ticket")};
    EXPECT_EQ(Call("GET", p.DataPath(), nullptr, p.ticket).status, 200);

    // The session holds for one millisecond less than its lifetime and is over at exactly the full
    // lifetime. The request in between does not prolong it.
    clock_.Advance(options_.sessionTtlMs - 1);
    EXPECT_EQ(Call("GET", p.DataPath(), nullptr, p.ticket).status, 200);
    clock_.Advance(1);
    // A separate code from an unknown ticket, so that a client can tell it merely has to sign in
    // again.
    ExpectError(Call("GET", p.DataPath(), nullptr, p.ticket), 401, protocol::code::kSessionExpired);

    Reply again = caller_->Login(title_, id, false);
    EXPECT_EQ(Call("GET", p.DataPath(), nullptr, again.body.at("session_ticket")).status, 200);
}

TEST_P(ApiTest, APlayerReachesOnlyItsOwnProfileAndData) {
    Player a = SignUp(), b = SignUp();
    ASSERT_EQ(Call("PATCH", b.DataPath(), {{"data", {{"coin", "9"}}}}, b.ticket).status, 200);
    ExpectError(Call("GET", b.DataPath(), nullptr, a.ticket), 403, protocol::code::kForbidden);
    ExpectError(Call("GET", b.ProfilePath(), nullptr, a.ticket), 403, protocol::code::kForbidden);
    ExpectError(Call("PATCH", b.DataPath(), {{"data", {{"coin", "1"}}}}, a.ticket), 403, protocol::code::kForbidden);
    // The same number with leading zeros, sent with the owner's own ticket, is refused: for player
    // 7 the path with 007 is not the player's own.
    ExpectError(Call("GET", "/v1/players/00" + b.id + "/data", nullptr, b.ticket), 403, protocol::code::kForbidden);
    // The value is still 9, so the other player's refused write changed nothing.
    EXPECT_EQ(Call("GET", b.DataPath(), nullptr, b.ticket).body.at("data"), (json{{"coin", "9"}}));
}

TEST_P(ApiTest, TitleDataIsPerTitleAndChangedOnlyWithAnAdminKey) {
    Player p = SignUp();
    const std::string adminPath = "/v1/admin/titles/" + title_ + "/data";
    const json tuning = {{"match_time", "120"}, {"coin_prices", "100-not-300"}};
    // Without configured keys the admin route answers as if it did not exist.
    ExpectError(Call("PUT", adminPath, {{"data", tuning}}), 404, protocol::code::kAdminDisabled);

    ApiOptions withKey;
    withKey.adminKeys = {"first-admin-key-0001", "second-admin-key-002"};
    Restart(withKey);
    // An empty key sends no header at all, which is a different case from a wrong key: 401 against
    // 403.
    auto put = [&](const std::string& key, const std::string& path, const json& body) {
        httplib::Headers h;
        if (!key.empty()) {
            h.emplace("X-Admin-Key", key);
        }
        return caller_->Call("PUT", path, body.dump(), "", h);
    };
    ExpectError(put("", adminPath, {{"data", tuning}}), 401, protocol::code::kUnauthorized);
    ExpectError(put("first-admin-key-0002", adminPath, {{"data", tuning}}), 403, protocol::code::kForbidden);
    // The %20 arrives as a space, which a title id may not contain.
    ExpectError(put("second-admin-key-002", "/v1/admin/titles/bad%20title/data", {{"data", tuning}}), 400,
                protocol::code::kInvalidTitleId);
    ExpectError(put("second-admin-key-002", adminPath, {{"data", {{"match_time", 120}}}}), 400,
                protocol::code::kInvalidValue);
    // Still empty after four refused writes. The ticket was issued before the restart and goes on
    // working, since sessions live in the database.
    EXPECT_EQ(Call("GET", "/v1/title/data", nullptr, p.ticket).body, (json{{"data", json::object()}}));

    // Either of the two configured keys is accepted; the next write uses the other one.
    EXPECT_EQ(put("second-admin-key-002", adminPath, {{"data", tuning}}).status, 200);
    EXPECT_EQ(Call("GET", "/v1/title/data", nullptr, p.ticket).body, (json{{"data", tuning}}));
    // PUT replaces the whole set.
    EXPECT_EQ(put("first-admin-key-0001", adminPath, {{"data", {{"match_time", "90"}}}}).status, 200);
    EXPECT_EQ(Call("GET", "/v1/title/data", nullptr, p.ticket).body, (json{{"data", {{"match_time", "90"}}}}));

    Player elsewhere = SignUp(Unique("t"));
    EXPECT_EQ(Call("GET", "/v1/title/data", nullptr, elsewhere.ticket).body, (json{{"data", json::object()}}));
}

TEST_P(ApiTest, TimeIsTheServerClockInUtc) {
    // Moves the clock by the distance to the wanted moment: if it stood 500 ms past it, it goes
    // back 500.
    clock_.Advance(-(clock_.Now() - 1798020287123)); // 2026-12-23T10:04:47.123Z
    EXPECT_EQ(Call("GET", "/v1/time").body, (json{{"time", "2026-12-23T10:04:47.123Z"}}));
    // Milliseconds are padded to three digits even when they are zero.
    EXPECT_EQ(FormatUtcMillis(0), "1970-01-01T00:00:00.000Z");
}

TEST_P(ApiTest, ASignInBurstFromOneAddressIsMostlyRefused) {
    // The clock stands still, so no bucket refills during the burst.
    std::string id = Unique("device");
    int accepted = 0, refused = 0;
    for (int i = 0; i < 200; ++i) {
        // The identifier is the same throughout, so the first call creates the account and the
        // others sign in to it; both spend from the same allowance.
        Reply r = caller_->Login(title_, id, true);
        if (r.status == 200) {
            ++accepted;
        } else {
            ExpectError(r, 429, protocol::code::kRateLimited);
            ++refused;
        }
    }
    // Exactly the burst gets through. This needs a burst below the 200 attempts, else nothing
    // would be refused.
    EXPECT_EQ(accepted, static_cast<int>(options_.loginLimit.burst));
    EXPECT_EQ(refused, 200 - accepted);
    // One second has to refill at least one sign-in.
    clock_.Advance(1000);
    EXPECT_EQ(caller_->Login(title_, id, false).status, 200);
}

TEST_P(ApiTest, PerPlayerRequestsAreRateLimited) {
    Player p = SignUp();
    int accepted = 0;
    for (int i = 0; i < 150; ++i) {
        // The comparison adds 1 for a reply of 200 and 0 otherwise. Signing up is not part of the
        // count, as it draws on the sign-in limit.
        accepted += Call("GET", p.DataPath(), nullptr, p.ticket).status == 200;
    }
    EXPECT_EQ(accepted, static_cast<int>(options_.playerLimit.burst));
    clock_.Advance(1000);
    EXPECT_EQ(Call("GET", p.DataPath(), nullptr, p.ticket).status, 200);
}

TEST_P(ApiTest, KeyCountIsLimitedForOpenSchemas) {
    ApiOptions open;
    // With the open schema keys are free to choose, so the key count is what bounds a player's
    // data.
    open.schema = PlayerSchema::Open;
    open.limits.maxKeysPerPlayer = 3;
    Restart(open);
    Player p = SignUp();
    ASSERT_EQ(Call("PATCH", p.DataPath(), {{"data", {{"a", "1"}, {"b", "2"}}}}, p.ticket).status, 200);
    // Two keys are stored, so two new ones would make four. The write is refused whole, although
    // one of them would still have fitted.
    ExpectError(Call("PATCH", p.DataPath(), {{"data", {{"c", "3"}, {"d", "4"}}}}, p.ticket), 400,
                protocol::code::kTooManyKeys);
    ExpectError(Call("PATCH", p.DataPath(), {{"data", {{"a", std::string(1025, 'x')}}}}, p.ticket), 400,
                protocol::code::kInvalidValue);
    // `a` is replaced and `c` is new, which makes exactly three keys. The version goes to 2, as
    // the refused writes did not count.
    EXPECT_EQ(Call("PATCH", p.DataPath(), {{"data", {{"a", "9"}, {"c", "3"}}}}, p.ticket).status, 200);
    EXPECT_EQ(Call("GET", p.DataPath(), nullptr, p.ticket).body,
              (json{{"data", {{"a", "9"}, {"b", "2"}, {"c", "3"}}}, {"version", 2}}));
}

// This identifier is a fixed constant, so whoever signs in with it within a title gets the same
// player.
TEST_P(ApiTest, TheDevelopmentAccountIsSharedUnlessRefused) {
    std::string dev(protocol::kDevelopmentCustomId);
    Reply first = caller_->Login(title_, dev, true);
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(caller_->Login(title_, dev, false).body.at("player_id"), first.body.at("player_id"));

    ApiOptions refuse;
    refuse.allowDevAccount = false;
    Restart(refuse);
    // The account already exists in the database, so the refusal concerns the identifier itself
    // and not just the creation of an account.
    ExpectError(caller_->Login(title_, dev, false), 403, protocol::code::kDevAccountRefused);
}

TEST_P(ApiTest, SecretsAreNeitherStoredPlainNorLogged) {
    // Set up before the restart, so the new server's log lines are caught from its start.
    MemoryLogSink sink;
    Restart(ApiOptions{}, /*accessLog=*/true);

    std::string id = Unique("secret-device");
    Reply r = caller_->Login(title_, id, true);
    std::string ticket = r.body.at("session_ticket");
    Call("GET", "/v1/players/" + r.body.at("player_id").get<std::string>() + "/data", nullptr, ticket);
    // Puts the ticket where a player id belongs. A log line that repeated the raw path would give
    // it away.
    Call("GET", "/v1/players/" + ticket + "/data", nullptr, ticket);
    // Without this the loop below could pass on an empty log.
    EXPECT_GE(sink.Count("http "), 3);
    for (const auto& line : sink.Lines()) {
        EXPECT_EQ(line.text.find(id), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find(ticket), std::string::npos) << line.text;
    }
    if (GetParam() == "sqlite") {
        server_.reset(); // closes the database, folding the WAL back into the file
        // Drops the seven characters of "sqlite:" to get the file path.
        std::ifstream in(url_.substr(7), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        // An empty or unopened file would make the two searches below pass without meaning.
        EXPECT_GT(bytes.str().size(), 0u);
        EXPECT_EQ(bytes.str().find(id), std::string::npos);
        EXPECT_EQ(bytes.str().find(ticket), std::string::npos);
    }
}

TEST_P(ApiTest, MetricsCountRequestsInPrometheusText) {
    ApiOptions withKey;
    withKey.adminKeys = {"metrics-admin-key-01"};
    // The restart sets the counters to zero, which is why counts of 1 can be expected below.
    Restart(withKey);
    caller_->Call("GET", "/health");
    // With the create flag off, an unknown identifier gives the 404 counted further down.
    caller_->Login(title_, Unique("nobody"), false);
    Reply m = caller_->Call("GET", "/metrics", "", "", {{"X-Admin-Key", "metrics-admin-key-01"}});
    EXPECT_EQ(m.status, 200);
    EXPECT_NE(m.text.find("cagebreak_http_requests_total{route=\"health\",status=\"200\"} 1"), std::string::npos)
        << m.text;
    EXPECT_NE(m.text.find("cagebreak_http_requests_total{route=\"login\",status=\"404\"} 1"), std::string::npos);
    EXPECT_NE(m.text.find("# TYPE cagebreak_http_request_duration_seconds histogram"), std::string::npos);
}

TEST_P(ApiTest, MetricsAreServedOnlyToOperators) {
    ExpectError(caller_->Call("GET", "/metrics"), 404, protocol::code::kAdminDisabled);
    ApiOptions withKey;
    withKey.adminKeys = {"metrics-admin-key-01"};
    Restart(withKey);
    // No key gives 401 and a wrong key 403, the same split as on the admin title route.
    const std::pair<std::string, std::pair<int, std::string_view>> keys[] = {
        {"", {401, protocol::code::kUnauthorized}}, {"metrics-admin-key-02", {403, protocol::code::kForbidden}}};
    for (const auto& [key, want] : keys) {
        httplib::Headers h;
        if (!key.empty()) {
            h.emplace("X-Admin-Key", key);
        }
        Reply r = caller_->Call("GET", "/metrics", "", "", h);
        ExpectError(r, want.first, want.second);
        // The refusal must not carry a single metric line.
        EXPECT_EQ(r.text.find("cagebreak_"), std::string::npos) << r.text;
    }

    // An admin listener beside the public one serves them without a key, and nothing else
    // but health.
    HttpOptions o;
    // Port 0 lets the system choose a free port, which `Port()` tells once `Bind` has succeeded.
    o.port = 0;
    o.threads = 2;
    o.adminListener = true;
    // A second listener over the same `Api`, so both share counters. That is how the 401 from the
    // public side shows up in the metrics read here. It is stopped before the test ends, while
    // that `Api` still exists.
    HttpServer admin(*server_->api, o);
    std::string error;
    ASSERT_TRUE(admin.Bind(&error)) << error;
    admin.Start();
    Caller operators(admin.Port());
    Reply m = operators.Call("GET", "/metrics");
    EXPECT_EQ(m.status, 200);
    EXPECT_NE(m.text.find("cagebreak_http_requests_total{route=\"metrics\",status=\"401\"} 1"), std::string::npos)
        << m.text;
    EXPECT_EQ(operators.Call("GET", "/health").status, 200);
    // On this listener the public routes do not exist: the answer is 404, not a demand for a
    // ticket.
    ExpectError(operators.Login(title_, Unique("device"), true), 404, protocol::code::kNotFound);
    ExpectError(operators.Call("GET", "/v1/time"), 404, protocol::code::kNotFound);
    admin.Stop();
}

TEST_P(ApiTest, NamesAreOneNameWhateverTheirCaseOrComposition) {
    struct Case {
        const char* first;
        const char* second;
    };
    // Each second spelling is the first name in another case or another composition.
    const Case cases[] = {
        {"Άρης", "άρης"},                             // Greek capital with tonos
        {"ΟΔΥΣΣΕΥΣ", "Οδυσσευς"},                     // final sigma
        {"Ґанна", "ґанна"},                           // Cyrillic beyond U+045F
        {"Straße", "STRASSE"},                        // full folding
        {"Émile", "E\u0301mile"},                     // precomposed against decomposed
        {"Zoe\u0308 Li", "ZOË\u00a0LI"},              // decomposed, and a no-break space for the space
        {"\u212bngstr\u00f6m", "\u00c5ngstr\u00f6m"}, // the Angstrom sign is its letter
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // Two new players per row, so the 409 comes from the name and not from a player changing
        // its own, which would succeed.
        Player a = SignUp(), b = SignUp();
        Reply set = Call("POST", "/v1/me/display-name", {{"display_name", c.first}}, a.ticket);
        ASSERT_EQ(set.status, 200) << set.text;
        Reply taken = Call("POST", "/v1/me/display-name", {{"display_name", c.second}}, b.ticket);
        EXPECT_EQ(taken.status, 409) << taken.text;
        EXPECT_EQ(taken.body.value("error", ""), protocol::kNameNotAvailable);
    }
    // A name is kept (and answered) composed.
    Player p = SignUp();
    // The accent is sent as a separate code point, six in all. The reply and the profile both give
    // five, with the accented letter as one.
    Reply set = Call("POST", "/v1/me/display-name", {{"display_name", "Rene\u0301e"}}, p.ticket);
    EXPECT_EQ(set.body.value("display_name", ""), "Ren\u00e9e");
    EXPECT_EQ(Call("GET", p.ProfilePath(), nullptr, p.ticket).body.value("display_name", ""), "Ren\u00e9e");
}

TEST_P(ApiTest, NamesThatHideCharactersOrShowNothingAreRefused) {
    Player p = SignUp();
    // Grouped by what goes wrong: characters that draw nothing, names that are blank as a whole,
    // and odd characters at an edge or inside an otherwise good name.
    const char* names[] = {
        "Bob\u061cX",         // Arabic letter mark (a format character)
        "Bob\U000e0041X",     // tag block
        "Bo\u2066b\u2069",    // directional isolate
        "Bob\u00adX",         // soft hyphen
        "\u00a0\u00a0\u00a0", // no-break spaces only
        "\u3164\u3164\u3164", // Hangul fillers only
        "Bob\u3164",          // a filler at the end
        "\u115f\u1160Bob",    // Hangul choseong and jungseong fillers
        "Bo\uffa0b",          // halfwidth Hangul filler
        "Bob\ufe0fX",         // variation selector
        "\u2800\u2800\u2800", // blank Braille patterns
        "\u0301\u0301\u0301", // marks with no letter
        "...",                // nothing to read
        "Bob\u00a0",          // white space at the end
        "\u3000Bob",          // ideographic space at the start
        "Bob\u2028X",         // line separator
        "Bob\U000f0000",      // private use
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        ExpectError(Call("POST", "/v1/me/display-name", {{"display_name", name}}, p.ticket), 400,
                    protocol::code::kInvalidDisplayName);
    }
    // The player never had a name, so null shows that none of the refused ones was kept.
    EXPECT_TRUE(Call("GET", p.ProfilePath(), nullptr, p.ticket).body.at("display_name").is_null());
    // The counterpart of the list above: other scripts, a space or a hyphen inside, and digits
    // alone are fine. Digits count as something to read, dots do not.
    for (const char* fine : {"Zoë Smith", "名前です", "李小龍", "Ярослава", "12345", "Ana-María"}) {
        Player q = SignUp();
        EXPECT_EQ(Call("POST", "/v1/me/display-name", {{"display_name", fine}}, q.ticket).status, 200) << fine;
    }
}

TEST_P(ApiTest, NoStoredTextTakesUPlus0000) {
    ApiOptions open;
    open.schema = PlayerSchema::Open;
    open.adminKeys = {"nul-test-admin-key-01"};
    Restart(open);
    Player p = SignUp();
    // The length is given because a plain literal would end at the zero character and leave just
    // "a".
    const std::string nul("a\0b", 3);
    // The second key is valid on its own; the empty data at the end shows that it was not stored
    // either.
    ExpectError(Call("PATCH", p.DataPath(), {{"data", {{"note", nul}, {"other", "x"}}}}, p.ticket), 400,
                protocol::code::kInvalidValue);
    ExpectError(caller_->Call("PUT", "/v1/admin/titles/" + title_ + "/data", json{{"data", {{"motd", nul}}}}.dump(), "",
                              {{"X-Admin-Key", "nul-test-admin-key-01"}}),
                400, protocol::code::kInvalidValue);
    // Five characters, long enough for a name, so the refusal is for the zero character.
    ExpectError(Call("POST", "/v1/me/display-name", {{"display_name", "Bo" + nul}}, p.ticket), 400,
                protocol::code::kInvalidDisplayName);
    EXPECT_EQ(Call("GET", p.DataPath(), nullptr, p.ticket).body, (json{{"data", json::object()}, {"version", 0}}));
    EXPECT_EQ(Call("GET", "/v1/title/data", nullptr, p.ticket).body.at("data"), json::object());
}

TEST_P(ApiTest, TheHeroInUseIsOneOfTheStoredHeroes) {
    Player p = SignUp();
    // Three heroes have the indexes 0 to 2, so the hero in use is the last one.
    ASSERT_EQ(Call("PATCH", p.DataPath(), {{"data", {{"heroes", "1-0-0"}, {"character_use", "2"}}}}, p.ticket).status,
              200);
    struct Case {
        json data;
        bool ok;
    };
    // The rule is judged on the data as it would be after the write, not on the keys sent. From
    // "1-0-0" with hero 2 in use, sending "1-0" fails although `character_use` is not in the
    // request, while four heroes and hero 3 pass together. The rows run in order, each building on
    // the accepted ones before it: "1" passes because hero 0 was chosen just before.
    const Case cases[] = {
        {{{"character_use", "3"}}, false},                       // past the stored three heroes
        {{{"heroes", "1-0"}}, false},                            // leaves the hero in use out
        {{{"heroes", "1-0-0-2"}, {"character_use", "3"}}, true}, // both at once
        {{{"character_use", "0"}}, true},
        {{{"heroes", "1"}}, true},
        {{{"coin", "5"}}, true},
    };
    int64_t version = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data.dump());
        Reply r = Call("PATCH", p.DataPath(), {{"data", c.data}}, p.ticket);
        if (c.ok) {
            // Raised for accepted writes alone, so a refused write that moved the version would
            // fail at the next accepted one.
            EXPECT_EQ(r.body, (json{{"version", ++version}})) << r.text;
        } else {
            ExpectError(r, 400, protocol::code::kInvalidValue);
            // The message names the hero in use even when the request changed just the hero list.
            EXPECT_NE(r.body.value("error", "").find("character_use"), std::string::npos) << r.text;
        }
    }
    EXPECT_EQ(Call("GET", p.DataPath(), nullptr, p.ticket).body.at("data"),
              (json{{"heroes", "1"}, {"character_use", "0"}, {"coin", "5"}}));
}

TEST_P(ApiTest, EveryAcceptedWriteIsInTheHistoryWithItsSessionButNeverTheTicket) {
    ApiOptions open;
    open.schema = PlayerSchema::Open;
    open.limits.maxKeysPerPlayer = 2;
    Restart(open);
    Player p = SignUp();
    // The test clock stands still, so the first write happens at exactly this time.
    int64_t t1 = clock_.Now();
    ASSERT_EQ(Call("PATCH", p.DataPath(), {{"data", {{"a", "1"}}}}, p.ticket).status, 200);
    // One stored key and two new ones make three, past the limit of two. The refused write must
    // leave no history entry, hence two entries below and not three.
    ExpectError(Call("PATCH", p.DataPath(), {{"data", {{"b", "2"}, {"c", "3"}}}}, p.ticket), 400,
                protocol::code::kTooManyKeys);
    clock_.Advance(1500);
    ASSERT_EQ(Call("PATCH", p.DataPath(), {{"data", {{"a", "9"}, {"b", "2"}}}}, p.ticket).status, 200);

    auto history = server_->storage->GetPlayerHistory(std::stoll(p.id));
    ASSERT_EQ(history.size(), 2u);
    // History identifies the session by the first 16 hexadecimal digits of the ticket's SHA-256.
    // Writes can be matched to a session without the ticket being readable from them.
    const std::string mark = ToHex(Sha256(p.ticket)).substr(0, 16);
    EXPECT_EQ(history[0].version, 1);
    EXPECT_EQ(history[0].atMs, t1);
    EXPECT_EQ(history[0].source, "player");
    EXPECT_EQ(history[0].session, mark);
    // An empty old value marks a key that did not exist before; a changed key carries both, as `a`
    // does in the second entry.
    EXPECT_EQ(history[0].changes, (std::map<std::string, HistoryChange>{{"a", {std::nullopt, "1"}}}));
    EXPECT_EQ(history[1].version, 2);
    EXPECT_EQ(history[1].atMs, t1 + 1500);
    EXPECT_EQ(history[1].changes,
              (std::map<std::string, HistoryChange>{{"a", {"1", "9"}}, {"b", {std::nullopt, "2"}}}));
    for (const auto& e : history) {
        EXPECT_EQ(e.session.find(p.ticket), std::string::npos);
    }
}

TEST_P(ApiTest, AFullStorageAnswers507AndHealthIsDegradedUntilAWriteSucceeds) {
    ApiOptions withKey;
    withKey.adminKeys = {"full-test-admin-key-1"};
    std::function<void(bool)> fill; // makes this title's data fail as a full disk would, or not
    if (GetParam() == "sqlite") {
        StorageOptions tiny = TestStorageOptions();
        tiny.sqliteMaxPages = 64; // 256 KiB
        Restart(withKey, false, tiny);
        // Nothing to arrange for SQLite: the page cap makes the large write below fail by itself,
        // and a small one fits again afterwards.
        fill = [](bool) {};
    } else {
        Restart(withKey);
        // A connection of the test's own beside the server's, used to install and drop the
        // trigger. It stays open until `fill(false)` closes it.
        PGconn* pg = PQconnectdb(PgUrl());
        ASSERT_EQ(PQstatus(pg), CONNECTION_OK);
        auto exec = [pg](const std::string& sql) {
            PGresult* r = PQexec(pg, sql.c_str());
            EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(pg);
            PQclear(r);
        };
        // PostgreSQL reports a full disk with SQLSTATE 53100; a trigger raises it for this
        // test's title only.
        exec("CREATE OR REPLACE FUNCTION test_disk_full() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
             "RAISE EXCEPTION 'could not extend file: No space left on device' USING ERRCODE = 'disk_full'; END $$");
        // Captures by value because `exec` and `pg` are local to this branch, while `fill` is
        // called after it has ended.
        fill = [exec, pg, title = title_](bool on) {
            if (on) {
                // The title is part of the trigger's name and of its condition, so other tests on
                // the shared database are not disturbed.
                exec("CREATE TRIGGER full_" + title +
                     " BEFORE INSERT ON title_data FOR EACH ROW WHEN (NEW.title_id = '" + title +
                     "') EXECUTE FUNCTION test_disk_full()");
            } else {
                // Also closes the connection, so switching off is the last thing `fill` can be
                // asked to do.
                exec("DROP TRIGGER full_" + title + " ON title_data");
                PQfinish(pg);
            }
        };
    }
    Player p = SignUp();
    auto put = [&](const json& data) {
        return caller_->Call("PUT", "/v1/admin/titles/" + title_ + "/data", json{{"data", data}}.dump(), "",
                             {{"X-Admin-Key", "full-test-admin-key-1"}});
    };
    ASSERT_EQ(put({{"match_time", "120"}}).status, 200);
    EXPECT_EQ(Call("GET", "/health").body, (json{{"status", "ok"}}));

    fill(true);
    // Forty values of the largest size. Together they have to outgrow the 256 KiB cap yet stay
    // within the admin body limit, or the answer would be 413.
    json big = json::object();
    for (int i = 0; i < 40; ++i) {
        big["k" + std::to_string(i)] = std::string(options_.limits.maxTitleValueBytes, 'x');
    }
    Reply full = put(big);
    ExpectError(full, 507, "storage_full");
    EXPECT_EQ(full.body.value("error", ""), "storage full");
    // Asking for health does not clear the state: two requests in a row still find it degraded.
    EXPECT_EQ(Call("GET", "/health").status, 503);
    EXPECT_EQ(Call("GET", "/health").body, (json{{"status", "degraded"}, {"reason", "storage full"}}));
    // Reads go on, and nothing of the refused write is there.
    EXPECT_EQ(Call("GET", "/v1/title/data", nullptr, p.ticket).body.at("data"), (json{{"match_time", "120"}}));

    fill(false);
    // This successful write is what brings health back to ok; lifting the cause alone is not what
    // is tested.
    ASSERT_EQ(put({{"match_time", "90"}}).status, 200);
    EXPECT_EQ(Call("GET", "/health").body, (json{{"status", "ok"}}));
    EXPECT_EQ(Call("GET", "/health").status, 200);
}

// Which route a request reaches, told by the access log's route name: only the exact paths,
// only their methods, and a refused request still counted under its route.
TEST_P(ApiTest, EachRouteAnswersOnlyItsOwnPathsAndMethods) {
    MemoryLogSink sink;
    Restart(ApiOptions{}, /*accessLog=*/true);
    Player p = SignUp();
    const std::string admin = "/v1/admin/titles/" + title_ + "/data";
    struct Case {
        std::string method, path;
        int status;
        std::string_view code;
        const char* logged; // the route name in the access log; null: not logged
    };
    // A known path with a wrong method gives 405 and keeps its route's name, while an empty, extra
    // or missing path part or a trailing slash gives 404 under "unknown". Player data has one path
    // for two methods; a method that is neither is logged as `get_data`.
    const Case cases[] = {
        {"POST", "/v1/time", 405, protocol::code::kMethodNotAllowed, "time"},
        {"PUT", "/health", 405, protocol::code::kMethodNotAllowed, "health"},
        {"PATCH", "/v1/me/display-name", 405, protocol::code::kMethodNotAllowed, "display_name"},
        {"POST", p.ProfilePath(), 405, protocol::code::kMethodNotAllowed, "profile"},
        {"DELETE", p.DataPath(), 405, protocol::code::kMethodNotAllowed, "get_data"},
        {"POST", "/v1/title/data", 405, protocol::code::kMethodNotAllowed, "title_data"},
        {"GET", admin, 405, protocol::code::kMethodNotAllowed, "admin_title_data"},
        {"POST", "/metrics", 405, protocol::code::kMethodNotAllowed, nullptr},
        {"GET", "/v1/players//data", 404, protocol::code::kNotFound, "unknown"},
        {"GET", "/v1/players/" + p.id, 404, protocol::code::kNotFound, "unknown"},
        {"GET", p.DataPath() + "/", 404, protocol::code::kNotFound, "unknown"},
        {"GET", "/v1/players/" + p.id + "/x/data", 404, protocol::code::kNotFound, "unknown"},
        {"GET", "/v1/players/" + p.id + "/settings", 404, protocol::code::kNotFound, "unknown"},
        {"PUT", "/v1/admin/titles//data", 404, protocol::code::kNotFound, "unknown"},
        {"PUT", "/v1/admin/titles/data", 404, protocol::code::kNotFound, "unknown"},
        {"PUT", "/v1/admin/titles/a/b/data", 404, protocol::code::kNotFound, "unknown"},
        {"GET", "/v1/login/", 404, protocol::code::kNotFound, "unknown"},
        {"GET", "/", 404, protocol::code::kNotFound, "unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path);
        // Cleared for each case, so the count of 1 belongs to this one request.
        sink.Clear();
        ExpectError(caller_->Call(c.method, c.path, "", p.ticket), c.status, c.code);
        if (c.logged) {
            EXPECT_EQ(sink.Count("http " + c.method + " " + c.logged + " " + std::to_string(c.status) + " "), 1);
        } else {
            EXPECT_EQ(sink.Count("http "), 0);
        }
    }
}

// A request that breaks several rules gets the refusal of the first rule it breaks: the
// route, the method, the body's size, who is asking, then what the body says.
TEST_P(ApiTest, ARequestBreakingSeveralRulesGetsTheFirstRefusal) {
    ApiOptions withKey;
    withKey.adminKeys = {"order-test-admin-key1"};
    Restart(withKey);
    // Signed in first and then aged by the full lifetime. The two players after it sign in at the
    // later time, so their tickets are still good.
    const std::string expired = SignUp().ticket;
    clock_.Advance(options_.sessionTtlMs);
    Player p = SignUp(), other = SignUp();
    const std::string big(options_.limits.maxBodyBytes + 1, ' ');
    const std::string admin = "/v1/admin/titles/" + title_ + "/data";
    const std::string key = "order-test-admin-key1";
    json manyBadKeys = json::object();
    // Running up to and including the limit makes one key too many. Each key is invalid as well,
    // since it contains spaces, so the count must be judged before the names.
    for (size_t i = 0; i <= options_.limits.maxKeysPerPlayer; ++i) {
        manyBadKeys["bad key " + std::to_string(i)] = "1";
    }
    struct Case {
        const char* what;
        std::string method, path, body, ticket, adminKey;
        int status;
        std::string_view code;
    };
    // Each row after the first two moves one step further along the order. The same broken JSON
    // gets 401 without a ticket, 403 for another player's data and 400 for one's own; on the admin
    // route the key comes first, then the title, then the body.
    const Case cases[] = {
        {"unknown route, large body", "POST", "/v1/nothing", big, "", "", 404, protocol::code::kNotFound},
        {"wrong method, large body", "PUT", "/v1/login", big, "", "", 405, protocol::code::kMethodNotAllowed},
        {"large body, no ticket", "POST", "/v1/me/display-name", big, "", "", 413, protocol::code::kPayloadTooLarge},
        {"bad json, no ticket", "POST", "/v1/me/display-name", "{nope", "", "", 401, protocol::code::kUnauthorized},
        {"bad json, another player's data", "PATCH", other.DataPath(), "{nope", p.ticket, "", 403,
         protocol::code::kForbidden},
        {"bad json, own data", "PATCH", p.DataPath(), "{nope", p.ticket, "", 400, protocol::code::kInvalidJson},
        {"more keys than a player holds, all bad", "PATCH", p.DataPath(), json{{"data", manyBadKeys}}.dump(), p.ticket,
         "", 400, protocol::code::kTooManyKeys},
        {"bad json, no admin key", "PUT", "/v1/admin/titles/bad%20title/data", "{nope", "", "", 401,
         protocol::code::kUnauthorized},
        {"bad json, bad title", "PUT", "/v1/admin/titles/bad%20title/data", "{nope", "", key, 400,
         protocol::code::kInvalidTitleId},
        {"bad json, good title", "PUT", admin, "{nope", "", key, 400, protocol::code::kInvalidJson},
        {"admin body past its own limit", "PUT", admin, std::string(options_.limits.maxAdminBodyBytes + 1, ' '), "",
         key, 413, protocol::code::kPayloadTooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        httplib::Headers h;
        if (!c.adminKey.empty()) {
            h.emplace("X-Admin-Key", c.adminKey);
        }
        ExpectError(caller_->Call(c.method, c.path, c.body, c.ticket, h), c.status, c.code);
    }
    // An ended session is told before whose data it asks for.
    ExpectError(Call("GET", other.DataPath(), nullptr, expired), 401, protocol::code::kSessionExpired);

    // The admin route takes bodies larger than a player route's.
    json data = {{"a", std::string(options_.limits.maxTitleValueBytes, 'x')},
                 {"b", std::string(options_.limits.maxBodyBytes / 2, 'y')}};
    httplib::Headers h{{"X-Admin-Key", key}};
    Reply put = caller_->Call("PUT", admin, json{{"data", data}}.dump(), "", h);
    EXPECT_EQ(put.status, 200) << put.text;
    // The reply repeats the title and counts the keys stored.
    EXPECT_EQ(put.body, (json{{"title_id", title_}, {"keys", 2}}));
}

TEST_P(ApiTest, AdminAttemptsAndEveryAddressAreRateLimited) {
    ApiOptions limited;
    limited.adminKeys = {"rate-test-admin-key-1"};
    // A limit is a refill per second and a burst: three sign-ins or admin attempts at once, and
    // eight requests of whatever kind from one address.
    limited.loginLimit = {1, 3};
    limited.addressLimit = {1, 8};
    Restart(limited);
    const std::string admin = "/v1/admin/titles/" + title_ + "/data";
    const std::string body = json{{"data", {{"match_time", "90"}}}}.dump();
    auto put = [&](const std::string& key) { return caller_->Call("PUT", admin, body, "", {{"X-Admin-Key", key}}); };

    // Admin attempts and sign-ins share one bucket per address; the clock stands still.
    for (int i = 0; i < 3; ++i) {
        ExpectError(put("rate-test-admin-key-2"), 403, protocol::code::kForbidden);
    }
    // The key is right, but the three wrong attempts have emptied the bucket. The limit is applied
    // before the key is looked at, so guessing learns nothing more from here on.
    ExpectError(put("rate-test-admin-key-1"), 429, protocol::code::kRateLimited);
    ExpectError(caller_->Login(title_, Unique("device"), true), 429, protocol::code::kRateLimited);
    ExpectError(caller_->Call("GET", "/metrics", "", "", {{"X-Admin-Key", "rate-test-admin-key-1"}}), 429,
                protocol::code::kRateLimited);

    // Five of the address's eight went to those; metrics asked for none.
    for (int i = 0; i < 3; ++i) {
        // Three admin attempts, one refused attempt and one refused sign-in make five, which
        // leaves three of the eight.
        EXPECT_EQ(caller_->Call("GET", "/v1/time").status, 200) << i;
    }
    ExpectError(caller_->Call("GET", "/v1/time"), 429, protocol::code::kRateLimited);

    // The admin listener's metrics take no token either, its health does.
    HttpOptions o;
    o.port = 0;
    o.threads = 2;
    o.adminListener = true;
    // Works on the same `Api`, so it shares the address's bucket, which is empty by now. That is
    // why its health is refused.
    HttpServer adminListener(*server_->api, o);
    std::string error;
    ASSERT_TRUE(adminListener.Bind(&error)) << error;
    adminListener.Start();
    Caller operators(adminListener.Port());
    ExpectError(operators.Call("GET", "/health"), 429, protocol::code::kRateLimited);
    Reply m = operators.Call("GET", "/metrics");
    EXPECT_EQ(m.status, 200);
    // The five are the admin write with the right key, the sign-in, the metrics with a key, the
    // fourth time request and the admin listener's health.
    EXPECT_NE(m.text.find("cagebreak_rate_limited_total 5\n"), std::string::npos) << m.text;
    adminListener.Stop();

    // One second returns one token to each of the two buckets, exactly what a single admin write
    // needs.
    clock_.Advance(1000);
    EXPECT_EQ(put("rate-test-admin-key-1").status, 200);
}

// The storage kind becomes the suffix of the test name, so it has to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Storage, ApiTest, ::testing::ValuesIn(StorageKinds()),
                         [](const auto& info) { return info.param; });

} // namespace
} // namespace cagebreak::server::test
