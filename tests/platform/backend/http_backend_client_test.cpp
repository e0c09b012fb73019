// The HTTP back-end client against a scripted server on loopback.
#include "platform/backend/http_backend_client.h"
#include "platform/backend/web_request.h"
#include "stub_backend.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace cagebreak::backend::test {
namespace {

// Gives each test its own loopback server and dispatcher. Tests create their clients as locals, so
// a client is destroyed before the dispatcher it was built on and the server it talks to.
class HttpClientTest : public ::testing::Test {
protected:
    HttpBackendOptions Options() {
        HttpBackendOptions o;
        o.baseUrl = stub_.Url();
        // Two delays make three attempts in all, the first one and two retries. A few milliseconds
        // keep the tests that use up the retries quick.
        o.retryDelaysMs = {1, 2};
        return o;
    }
    // Returns once the sign-in has been answered, so later calls have a session. The continuation
    // writes to a local by reference, which is why the pumping has to happen before this returns.
    void SignIn(HttpBackendClient& client) {
        bool done = false;
        client.Login(
            "device-1", true, {}, [&](const LoginResult&) { done = true; }, nullptr);
        PumpUntil(dispatcher_, [&] { return done; });
    }

    StubBackend stub_;
    MainThreadDispatcher dispatcher_;
};

TEST_F(HttpClientTest, EachCallRunsExactlyOneContinuationOnTheMainThread) {
    HttpBackendClient client(dispatcher_, Options());
    int ok = 0, failed = 0;
    std::thread::id ranOn;
    LoginResult result;
    client.Login(
        "device-1", true, {},
        [&](const LoginResult& r) {
            ++ok;
            result = r;
            ranOn = std::this_thread::get_id();
        },
        [&](const BackendError&) { ++failed; });
    EXPECT_EQ(ok, 0) << "never inline";
    PumpUntil(dispatcher_, [&] { return ok + failed > 0; });
    // The wait above stops at the first continuation. These extra pumps give a wrong second one
    // the chance to run and be counted.
    for (int i = 0; i < 5; ++i) {
        dispatcher_.RunPending();
    }
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(failed, 0);
    // The test's own thread pumps the dispatcher, so it is the main thread here, and the
    // continuation must not have run on a worker.
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(result.playerId, "7");
    EXPECT_TRUE(result.created);
    EXPECT_EQ(client.PlayerId(), "7");

    // The other six operations, each once.
    int calls = 0;
    std::optional<Profile> profile;
    KeyValues title;
    ServerTime time;
    client.UpdateDisplayName(
        "Someone", {}, [&] { ++calls; }, nullptr);
    client.UpdatePlayerData(
        {{"coin", "5"}}, {}, [&] { ++calls; }, nullptr);
    // The comma stores the answer and counts it in one expression, so once calls reaches 6 the
    // captured values are set.
    client.GetProfile(
        "7", {}, [&](const Profile& p) { profile = p, ++calls; }, nullptr);
    client.GetPlayerData(
        "7", {}, [&](const PlayerData&) { ++calls; }, nullptr);
    client.GetTitleData(
        {}, [&](const KeyValues& kv) { title = kv, ++calls; }, nullptr);
    client.GetServerTime(
        {}, [&](const ServerTime& t) { time = t, ++calls; }, nullptr);
    PumpUntil(dispatcher_, [&] { return calls == 6; });
    EXPECT_EQ(calls, 6);
    ASSERT_TRUE(profile);
    // A profile without a display name arrives as an empty optional, which stays distinct from an
    // empty text.
    EXPECT_FALSE(profile->displayName);
    EXPECT_EQ(title, (KeyValues{{"match_time", "120"}}));
    // Day 357 of a common year is 23 December: 334 days up to the end of November plus 23.
    EXPECT_EQ(time.dayOfYear, 357);
}

TEST_F(HttpClientTest, FailuresCarryTheServerMessageExactlyAndARedactedReport) {
    HttpBackendClient client(dispatcher_, Options());
    std::optional<BackendError> notFound, taken;
    // The device id is a distinctive text, so the search through the report below would find it if
    // it leaked.
    client.Login("unknown-device", false, {}, nullptr, [&](const BackendError& e) { notFound = e; });
    PumpUntil(dispatcher_, [&] { return notFound.has_value(); });
    EXPECT_EQ(notFound->message, protocol::kUserNotFound);
    EXPECT_EQ(notFound->status, 404);
    // The report may name the route, but not the device id that was sent in the body.
    EXPECT_EQ(notFound->report.find("unknown-device"), std::string::npos) << notFound->report;
    EXPECT_NE(notFound->report.find("POST /v1/login"), std::string::npos) << notFound->report;
    EXPECT_EQ(stub_.SeenCount(), 1u) << "a 404 is not retried";

    // The second half needs a live ticket, since it checks that the report of a signed-in call
    // does not show it.
    SignIn(client);
    client.UpdateDisplayName("Taken", {}, nullptr, [&](const BackendError& e) { taken = e; });
    PumpUntil(dispatcher_, [&] { return taken.has_value(); });
    EXPECT_EQ(taken->message, protocol::kNameNotAvailable);
    EXPECT_EQ(taken->code, protocol::code::kNameNotAvailable);
    EXPECT_EQ(taken->report.find(kTicket), std::string::npos);
    EXPECT_EQ(taken->report.find("Authorization"), std::string::npos);
}

TEST_F(HttpClientTest, TheTicketTravelsOnlyInTheAuthorizationHeader) {
    HttpBackendClient client(dispatcher_, Options());
    SignIn(client);
    int done = 0;
    client.UpdatePlayerData(
        {{"coin", "1"}}, {}, [&] { ++done; }, nullptr);
    client.GetPlayerData(
        "7", {}, [&](const PlayerData&) { ++done; }, nullptr);
    client.GetTitleData(
        {}, [&](const KeyValues&) { ++done; }, nullptr);
    PumpUntil(dispatcher_, [&] { return done == 3; });
    auto targets = stub_.Targets();
    auto auths = stub_.Auths();
    auto bodies = stub_.Bodies();
    // One sign-in and three calls. The three lists run in parallel, with the sign-in at index 0.
    ASSERT_EQ(targets.size(), 4u);
    EXPECT_EQ(auths[0], "") << "sign-in carries no ticket";
    // Title data travels apart from the player requests and may arrive in a different place, but
    // the checks are the same for each index from 1 on, so that order does not matter.
    for (size_t i = 1; i < targets.size(); ++i) {
        EXPECT_EQ(auths[i], "Bearer " + kTicket);
        EXPECT_EQ(targets[i].find('?'), std::string::npos);
        EXPECT_EQ(targets[i].find(kTicket), std::string::npos);
        EXPECT_EQ(bodies[i].find(kTicket), std::string::npos);
    }
}

TEST_F(HttpClientTest, AContinuationIsDroppedWhenItsOwnerIsGoneButTheRequestCompletes) {
    HttpBackendClient client(dispatcher_, Options());
    SignIn(client);
    auto owner = std::make_unique<Lifetime>();
    bool flagAlive = true;
    int ran = 0;
    // Two kinds of owner are covered: a Lifetime object whose token notices its end, and below it
    // a token that asks a predicate.
    client.UpdatePlayerData(
        {{"coin", "3"}}, owner->Token(), [&] { ++ran; }, [&](const BackendError&) { ++ran; });
    client.GetServerTime(
        OwnerToken::From([&] { return flagAlive; }), [&](const ServerTime&) { ++ran; }, nullptr);
    // Both owners end before the next pump. Even an answer that has already arrived is still
    // waiting in the dispatcher, so its continuation must be dropped there.
    owner.reset();
    flagAlive = false;
    // Three requests are the sign-in, the write and the time. The empty queue shows as well that
    // the client has finished with the write, not merely sent it.
    PumpUntil(dispatcher_, [&] { return stub_.SeenCount() == 3 && client.QueuedPlayerRequests() == 0; });
    // The stored write is visible to the next read, whose owner lives.
    std::optional<PlayerData> data;
    client.GetPlayerData(
        "7", {}, [&](const PlayerData& d) { data = d; }, nullptr);
    PumpUntil(dispatcher_, [&] { return data.has_value(); });
    // Checked after a further round of pumping, so a continuation that came late would have been
    // counted too.
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(data->data.at("coin"), "3");
}

TEST_F(HttpClientTest, PlayerRequestsGoOutInIssueOrderOneAtATimeAndReadsWaitBehindWrites) {
    HttpBackendClient client(dispatcher_, Options());
    // Slow writes give the read time to overtake them if it did not wait its turn.
    stub_.SetWriteDelayMs(5);
    std::vector<std::string> order;
    client.Login(
        "device-1", true, {}, [&](const LoginResult&) { order.push_back("login"); }, nullptr);
    for (int i = 1; i <= 5; ++i) {
        // The index is captured by value, because the continuations run after the loop has ended.
        client.UpdatePlayerData(
            {{"coin", std::to_string(i)}}, {}, [&, i] { order.push_back("w" + std::to_string(i)); }, nullptr);
    }
    std::optional<PlayerData> read;
    client.GetPlayerData(
        "7", {},
        [&](const PlayerData& d) {
            read = d;
            order.push_back("read");
        },
        nullptr);
    PumpUntil(dispatcher_, [&] { return read.has_value(); });

    EXPECT_EQ(order, (std::vector<std::string>{"login", "w1", "w2", "w3", "w4", "w5", "read"}));
    std::vector<std::string> expected = {"POST /v1/login"};
    for (int i = 0; i < 5; ++i) {
        // The writes were issued before the sign-in was answered, yet they go to player 7. The id
        // must therefore be filled in when a request is sent, not when it is queued.
        expected.push_back("PATCH /v1/players/7/data");
    }
    expected.push_back("GET /v1/players/7/data");
    EXPECT_EQ(stub_.Seen(), expected);
    // With the right order in the log alone, requests could still have overlapped at the server;
    // this rules that out.
    EXPECT_EQ(stub_.MaxInFlight(), 1);
    EXPECT_EQ(read->data.at("coin"), "5");
    // The version counts the stored writes, so five writes give version 5.
    EXPECT_EQ(read->version, 5);
}

TEST_F(HttpClientTest, TitleDataAndTimeDoNotWaitBehindThePlayerQueue) {
    HttpBackendClient client(dispatcher_, Options());
    SignIn(client);
    // Blocks the player queue at its first write. If title data or time shared that queue, the
    // wait below could not be met.
    stub_.HoldWrites();
    bool wrote = false, gotTitle = false, gotTime = false;
    client.UpdatePlayerData(
        {{"coin", "1"}}, {}, [&] { wrote = true; }, nullptr);
    client.GetTitleData(
        {}, [&](const KeyValues&) { gotTitle = true; }, nullptr);
    client.GetServerTime(
        {}, [&](const ServerTime&) { gotTime = true; }, nullptr);
    PumpUntil(dispatcher_, [&] { return gotTitle && gotTime; });
    // Shows that the write really was stuck while the other two were answered.
    EXPECT_FALSE(wrote);
    stub_.ReleaseWrites();
    // Lets the write finish before the locals go, since its continuation refers to wrote.
    PumpUntil(dispatcher_, [&] { return wrote; });
}

TEST_F(HttpClientTest, TransientFailuresAreRetriedThreeTimesInAll) {
    HttpBackendClient client(dispatcher_, Options());
    SignIn(client);
    struct Case {
        int failures;
        bool succeeds;
        size_t attempts;
    };
    // Two failures leave the third attempt to succeed. Three failures use up all the attempts, so
    // the call fails without a fourth request.
    for (const Case c : {Case{2, true, 3}, Case{3, false, 3}}) {
        SCOPED_TRACE(c.failures);
        // Requests are counted from here, so the sign-in and the previous case do not enter into
        // the number of attempts.
        size_t before = stub_.SeenCount();
        stub_.FailNext(c.failures);
        std::optional<bool> ok;
        BackendError error;
        client.UpdatePlayerData(
            {{"coin", "1"}}, {}, [&] { ok = true; },
            [&](const BackendError& e) {
                ok = false;
                error = e;
            });
        PumpUntil(dispatcher_, [&] { return ok.has_value(); });
        EXPECT_EQ(*ok, c.succeeds);
        EXPECT_EQ(stub_.SeenCount() - before, c.attempts);
        if (!c.succeeds) {
            // What the caller sees is the server's own refusal, with its text and status, and not
            // a message of the client about retrying.
            EXPECT_EQ(error.message, "Try again later");
            EXPECT_EQ(error.status, 503);
            EXPECT_NE(error.report.find("attempt 3 of 3"), std::string::npos) << error.report;
        }
    }
}

TEST_F(HttpClientTest, OnlyFailuresThatMayPassAreRetried) {
    HttpBackendClient client(dispatcher_, Options());
    SignIn(client);
    struct Case {
        int status;
        size_t attempts;
    };
    // 507: the back-end's storage is full, which no retry a moment later mends.
    for (const Case c : {Case{500, 3}, Case{503, 3}, Case{429, 3}, Case{507, 1}}) {
        SCOPED_TRACE(c.status);
        size_t before = stub_.SeenCount();
        // Three faults are enough for a call that uses all its attempts. The 507 case uses one and
        // leaves two behind.
        stub_.FailNext(3, c.status);
        std::optional<BackendError> error;
        client.UpdatePlayerData(
            {{"coin", "1"}}, {}, [] {}, [&](const BackendError& e) { error = e; });
        PumpUntil(dispatcher_, [&] { return error.has_value(); });
        EXPECT_EQ(error->status, c.status);
        EXPECT_EQ(stub_.SeenCount() - before, c.attempts);
        // Clears the faults that were not used, which would otherwise hit the sign-in or call of
        // whatever runs next.
        stub_.FailNext(0);
    }
}

TEST_F(HttpClientTest, NoServerAtAllFailsAfterRetriesWithAClearMessage) {
    HttpBackendOptions o = Options();
    o.baseUrl = "http://127.0.0.1:1"; // nothing listens on port 1
    HttpBackendClient client(dispatcher_, o);
    std::optional<BackendError> error;
    client.Login("device-1", false, {}, nullptr, [&](const BackendError& e) { error = e; });
    PumpUntil(dispatcher_, [&] { return error.has_value(); });
    // Status 0 means that no HTTP answer came at all. Such a failure counts as one that may pass,
    // so all three attempts are made.
    EXPECT_EQ(error->status, 0);
    EXPECT_EQ(error->message, "Could not reach the back-end");
    EXPECT_NE(error->report.find("attempt 3 of 3"), std::string::npos) << error->report;
}

TEST_F(HttpClientTest, DestroyingTheClientAbandonsQueuedRequestsWithoutRunningThem) {
    int ran = 0;
    {
        // The inner block ends the client's life while one write is at the server and two more
        // wait behind it.
        HttpBackendClient client(dispatcher_, Options());
        stub_.HoldWrites();
        client.Login(
            "device-1", true, {}, [&](const LoginResult&) { ++ran; }, nullptr);
        PumpUntil(dispatcher_, [&] { return ran == 1; });
        for (int i = 0; i < 3; ++i) {
            client.UpdatePlayerData(
                {{"coin", "1"}}, {}, [&] { ++ran; }, [&](const BackendError&) { ++ran; });
        }
        // The two requests seen are the sign-in and the first write. The other writes cannot have
        // gone out, because player requests are sent one at a time.
        PumpUntil(dispatcher_, [&] { return stub_.SeenCount() == 2; }); // one write held in the server
    }
    stub_.ReleaseWrites();
    // Runs whatever the client may have left in the dispatcher. The count must stay at 1, the
    // sign-in, so neither the success nor the failure continuation of the abandoned writes runs.
    dispatcher_.RunPending();
    EXPECT_EQ(ran, 1);
}

TEST_F(HttpClientTest, APlayerIdCannotChangeTheRouteItIsSentTo) {
    HttpBackendClient client(dispatcher_, Options());
    SignIn(client);
    // Spliced into the path as it stands, this id would turn a profile read into a read
    // of player 7's data ("/v1/players/7/data?/profile").
    bool answered = false;
    // Both continuations end the wait, because the outcome is not the point here: the test looks
    // at the route the server saw.
    client.GetProfile(
        "7/data?", {}, [&](const Profile&) { answered = true; }, [&](const BackendError&) { answered = true; });
    PumpUntil(dispatcher_, [&] { return answered; });
    for (const std::string& s : stub_.Seen()) {
        EXPECT_NE(s, "GET /v1/players/7/data");
    }
}

// Whatever goes wrong, an operation ends in its one failure continuation: with the
// server's refusal as it came, or the client's own reason when no answer arrived or the
// answer cannot be read. An answer it cannot read changes nothing in the client.
TEST_F(HttpClientTest, EveryOperationFailsTheSameWayOnEachFault) {
    using Call = std::function<void(HttpBackendClient&, OnDone, OnFailure)>;
    // Brings the seven operations to one shape, so that the table can be crossed with the faults.
    // Each call reduces its typed success to a plain OnDone and passes the failure continuation on
    // unchanged.
    struct Op {
        const char* route;
        bool readsAnswer; // beyond its being JSON
        Call call;
    };
    // The display name and player data writes do not look at the fields of their answer, so any
    // valid JSON with status 200 satisfies them.
    const Op ops[] = {
        {"POST /v1/login", true,
         [](HttpBackendClient& c, OnDone ok, OnFailure no) {
             c.Login(
                 "device-1", true, {}, [ok](const LoginResult&) { ok(); }, no);
         }},
        {"POST /v1/me/display-name", false,
         [](HttpBackendClient& c, OnDone ok, OnFailure no) { c.UpdateDisplayName("Someone", {}, ok, no); }},
        {"PATCH /v1/players/{id}/data", false,
         [](HttpBackendClient& c, OnDone ok, OnFailure no) {
             c.UpdatePlayerData({{"coin", "1"}}, {}, ok, no);
         }},
        {"GET /v1/players/{id}/profile", true,
         [](HttpBackendClient& c, OnDone ok, OnFailure no) {
             c.GetProfile(
                 "7", {}, [ok](const Profile&) { ok(); }, no);
         }},
        {"GET /v1/players/{id}/data", true,
         [](HttpBackendClient& c, OnDone ok, OnFailure no) {
             c.GetPlayerData(
                 "7", {}, [ok](const PlayerData&) { ok(); }, no);
         }},
        {"GET /v1/title/data", true,
         [](HttpBackendClient& c, OnDone ok, OnFailure no) {
             c.GetTitleData(
                 {}, [ok](const KeyValues&) { ok(); }, no);
         }},
        {"GET /v1/time", true,
         [](HttpBackendClient& c, OnDone ok, OnFailure no) {
             c.GetServerTime(
                 {}, [ok](const ServerTime&) { ok(); }, no);
         }},
    };
    // The client's own text for an answer it cannot use. It also serves below to pick the rows
    // whose report has a fixed wording.
    const std::string unreadable = "The back-end sent an answer this client cannot read";
    struct Fault {
        const char* what;
        int status; // 0: no server at all
        std::string body;
        bool readersOnly; // only the operations that read the answer fail
        std::string message, code;
    };
    // The two rows marked readersOnly are valid JSON with unusable fields, so the writes succeed
    // on them. The "<html>" row is not JSON and fails even the operations that ignore the fields.
    const Fault faults[] = {
        {"not JSON", 200, "<html>", false, unreadable, ""},
        {"fields missing", 200, R"({"player_id":"9","version":3})", true, unreadable, ""},
        {"fields of the wrong type", 200,
         R"({"player_id":9,"session_ticket":1,"display_name":3,"data":{"k":1},"time":"yesterday"})", true, unreadable,
         ""},
        {"a refusal", 400, R"({"error":"Nope","code":"bad_request"})", false, "Nope", "bad_request"},
        // Read as texts or not at all: a worker that threw on these would end the game.
        {"a refusal with fields of the wrong type", 400, R"({"error":5,"code":["x"]})", false,
         "The back-end answered HTTP 400", ""},
        {"no server", 0, "", false, "Could not reach the back-end", ""},
    };
    for (const Fault& f : faults) {
        for (const Op& op : ops) {
            SCOPED_TRACE(std::string(f.what) + ": " + op.route);
            HttpBackendOptions o = Options();
            if (f.status == 0) {
                o.baseUrl = "http://127.0.0.1:1"; // nothing listens on port 1
            }
            HttpBackendClient client(dispatcher_, o);
            if (f.status != 0) {
                // Signing in comes before the scripted answer, which the sign-in would otherwise
                // use up. It also gives the login row a session that the bad answer must leave
                // alone.
                SignIn(client);
                stub_.AnswerNext(1, f.status, f.body);
            }
            // The bodies with missing or mistyped fields name player 9 while the session belongs
            // to player 7, so a client that stored the id before checking the rest would show up
            // here.
            const std::string playerBefore = client.PlayerId();
            int done = 0;
            std::vector<BackendError> errors;
            op.call(
                client, [&] { ++done; }, [&](const BackendError& e) { errors.push_back(e); });
            PumpUntil(dispatcher_, [&] { return done + errors.size() > 0; });
            // One more pump, so that a second continuation for the same call would be counted by
            // the checks below.
            dispatcher_.RunPending();
            // For example, missing fields fail the profile read, but the data write under the same
            // fault ends in one success and no error.
            const bool fails = !f.readersOnly || op.readsAnswer;
            EXPECT_EQ(done, fails ? 0 : 1);
            ASSERT_EQ(errors.size(), fails ? 1u : 0u);
            EXPECT_EQ(client.PlayerId(), playerBefore);
            if (!fails) {
                continue;
            }
            const BackendError& e = errors.front();
            EXPECT_EQ(e.message, f.message);
            EXPECT_EQ(e.code, f.code);
            EXPECT_EQ(e.status, f.status);
            if (f.message == unreadable) {
                // The route appears with its {id} placeholder, so the report does not carry the
                // player's id.
                EXPECT_EQ(e.report, std::string(op.route) + ": unreadable answer (HTTP 200)");
            } else {
                // Searching backwards from position 0 can match only at the start, which makes
                // this a test for the prefix.
                EXPECT_EQ(e.report.rfind(std::string(op.route) + ": ", 0), 0u) << e.report;
            }
        }
    }
}

// Optional fields of the wrong type make the answer unreadable like any other fault: the
// worker thread survives them, and a sign-in so answered stores no session.
TEST_F(HttpClientTest, OptionalFieldsOfTheWrongTypeAreUnreadableNotFatal) {
    struct Case {
        const char* what;
        std::string body;
        bool login; // else a read of player data
    };
    // In each row the required fields are good and just the optional one is wrong. The fraction
    // 1.5 is a JSON number, but it is no whole version and must not be rounded to one.
    const Case cases[] = {
        {"created not true or false", R"({"player_id":"9","session_ticket":"t9","created":"yes"})", true},
        {"version not a number", R"({"data":{"coin":"1"},"version":"7"})", false},
        {"version a fraction", R"({"data":{"coin":"1"},"version":1.5})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpBackendClient client(dispatcher_, Options());
        SignIn(client);
        const std::string playerBefore = client.PlayerId();
        // Scripted after the sign-in, so that the bad answer meets the call under test.
        stub_.AnswerNext(1, 200, c.body);
        int done = 0;
        std::vector<BackendError> errors;
        auto failed = [&](const BackendError& e) { errors.push_back(e); };
        if (c.login) {
            client.Login(
                "device-2", false, {}, [&](const LoginResult&) { ++done; }, failed);
        } else {
            client.GetPlayerData(
                "7", {}, [&](const PlayerData&) { ++done; }, failed);
        }
        PumpUntil(dispatcher_, [&] { return done + errors.size() > 0; });
        dispatcher_.RunPending();
        EXPECT_EQ(done, 0);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].message, "The back-end sent an answer this client cannot read");
        // The first row's answer carries id 9 and a ticket; the client must still be player 7
        // afterwards.
        EXPECT_EQ(client.PlayerId(), playerBefore);
        // The worker still serves the next request.
        stub_.AnswerNext(1, 200, R"({"data":{"coin":"2"},"version":8})");
        int64_t version = 0;
        client.GetPlayerData(
            "7", {}, [&](const PlayerData& d) { version = d.version; }, failed);
        // One error is already in the list, so a second one has to end the wait too; otherwise a
        // failed read would leave the test pumping for a version that never comes.
        PumpUntil(dispatcher_, [&] { return version != 0 || errors.size() > 1; });
        dispatcher_.RunPending();
        EXPECT_EQ(version, 8);
    }
}

// --- Sessions that end ------------------------------------------------------------------

TEST_F(HttpClientTest, AnEndedSessionSignsInAgainOnceAndTheWritesLand) {
    HttpBackendClient client(dispatcher_, Options());
    SignIn(client);
    // The client still holds its ticket and learns that the session is over only when the server
    // refuses the next request.
    stub_.ExpireSession();
    int stored = 0;
    std::vector<std::string> errors;
    // The three writes are queued together, so two of them are waiting while the first is refused
    // and the session is renewed.
    for (int i = 1; i <= 3; ++i) {
        client.UpdatePlayerData(
            {{"coin", std::to_string(i)}}, {}, [&] { ++stored; },
            [&](const BackendError& e) { errors.push_back(e.report); });
    }
    PumpUntil(dispatcher_, [&] { return stored + errors.size() == 3; });
    EXPECT_EQ(stored, 3);
    EXPECT_TRUE(errors.empty()) << errors.front();
    // The first write is refused, the client signs in and sends that write again, and then the
    // other two follow. They are not refused, since they go out with the renewed session.
    EXPECT_EQ(stub_.Seen(), (std::vector<std::string>{"POST /v1/login", "PATCH /v1/players/7/data", "POST /v1/login",
                                                      "PATCH /v1/players/7/data", "PATCH /v1/players/7/data",
                                                      "PATCH /v1/players/7/data"}));
    // The same device, never a new account; the later writes carry the new ticket.
    auto signIns = stub_.SignIns();
    ASSERT_EQ(signIns.size(), 2u);
    EXPECT_EQ(signIns[1].value("custom_id", ""), "device-1");
    // The default is true, so a request that left the field out would fail here as well.
    EXPECT_FALSE(signIns[1].value("create_account", true));
    auto auths = stub_.Auths();
    // Index 1 is the refused write with the old ticket and index 2 the renewed sign-in, so the new
    // ticket is expected from index 3 on.
    EXPECT_EQ(auths[1], "Bearer " + kTicket);
    for (size_t i = 3; i < auths.size(); ++i) {
        EXPECT_EQ(auths[i], "Bearer " + TicketOf(1)) << i;
    }
    // The last write wins, which shows that the repeated first write did not land after the later
    // ones.
    EXPECT_EQ(stub_.Data().at("coin"), "3");
    EXPECT_EQ(client.PlayerId(), "7");
}

// Each call signs in again at most once: when that fails (or there is no earlier sign-in
// to repeat) the call fails with the refusal, and nothing loops.
TEST_F(HttpClientTest, ARefusedSessionFailsWhenSigningInAgainIsImpossible) {
    struct Case {
        const char* name;
        bool signInFirst;
        size_t requests; // after the first sign-in
        const char* code;
        const char* reportHas;
    };
    // With a refused sign-in the server sees two requests, the call and the attempt to sign in.
    // Without an earlier sign-in there is nothing to repeat, so it sees the call alone.
    const Case cases[] = {
        {"sign-in refused", true, 2, "session_expired", "signing in again failed"},
        {"never signed in", false, 1, "unauthorized", "signing in again failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own server, so the refusal of sign-ins does not carry over. It is
        // declared before the client, which is therefore destroyed first.
        StubBackend stub;
        HttpBackendOptions o = Options();
        o.baseUrl = stub.Url();
        HttpBackendClient client(dispatcher_, o);
        if (c.signInFirst) {
            bool done = false;
            client.Login(
                "device-1", true, {}, [&](const LoginResult&) { done = true; }, nullptr);
            PumpUntil(dispatcher_, [&] { return done; });
            stub.ExpireSession();
            stub.RefuseSignIns(true);
        }
        size_t before = stub.SeenCount();
        std::optional<BackendError> error;
        client.GetTitleData(
            {}, [&](const KeyValues&) { ADD_FAILURE() << "no session, no title data"; },
            [&](const BackendError& e) { error = e; });
        PumpUntil(dispatcher_, [&] { return error.has_value(); });
        EXPECT_EQ(error->status, 401);
        // The code is that of the refused call; the failed sign-in is mentioned only in the
        // report.
        EXPECT_EQ(error->code, c.code);
        EXPECT_NE(error->report.find(c.reportHas), std::string::npos) << error->report;
        // A refused session does not use up the ordinary retries: the call ends on its first
        // attempt.
        EXPECT_NE(error->report.find("attempt 1 of 3"), std::string::npos) << error->report;
        EXPECT_EQ(error->report.find("device-1"), std::string::npos) << error->report;
        EXPECT_EQ(error->report.find(kTicket), std::string::npos) << error->report;
        EXPECT_EQ(stub.SeenCount() - before, c.requests);
    }
}

// Both workers refused at once: one signs in, the other finds the new ticket and sends
// again, so the device signs in once more, not twice.
TEST_F(HttpClientTest, BothQueuesRefusedTogetherSignInAgainOnce) {
    HttpBackendClient client(dispatcher_, Options());
    SignIn(client);
    stub_.ExpireSession();
    bool wrote = false, gotTitle = false;
    // A write and a title data read go through different queues, so both can be in flight with the
    // ended ticket at the same time.
    client.UpdatePlayerData(
        {{"coin", "9"}}, {}, [&] { wrote = true; }, nullptr);
    client.GetTitleData(
        {}, [&](const KeyValues&) { gotTitle = true; }, nullptr);
    PumpUntil(dispatcher_, [&] { return wrote && gotTitle; });
    // Two sign-ins are the first one and a single renewal shared by both queues.
    EXPECT_EQ(stub_.SignIns().size(), 2u);
    EXPECT_EQ(stub_.Data().at("coin"), "9");
}

// --- Flush on quit ---------------------------------------------------------------------

TEST_F(HttpClientTest, FlushWaitsUntilEveryQueuedWriteHasLanded) {
    HttpBackendOptions o = Options();
    // Longer pauses between attempts leave a gap in which nothing is being sent. A Flush that
    // looked only at running requests would return too early there.
    o.retryDelaysMs = {40, 40};
    HttpBackendClient client(dispatcher_, o);
    // An empty queue counts as flushed even with no time allowed.
    EXPECT_TRUE(client.Flush(std::chrono::milliseconds(0))) << "nothing queued";
    SignIn(client);

    stub_.HoldWrites();
    int answered = 0;
    for (int i = 1; i <= 3; ++i) {
        client.UpdatePlayerData(
            {{"coin", std::to_string(i)}}, {}, [&] { ++answered; }, [&](const BackendError&) { ++answered; });
    }
    // Running out of time gives false and drops nothing: the writes stay queued and land once the
    // server lets them go.
    EXPECT_FALSE(client.Flush(std::chrono::milliseconds(30))) << "the server holds the writes";
    EXPECT_GT(client.QueuedPlayerRequests(), 0u);

    // Released, with the first write failing twice: its retries are waited for too.
    stub_.FailNext(2);
    stub_.ReleaseWrites();
    EXPECT_TRUE(client.Flush(std::chrono::seconds(20)));
    EXPECT_EQ(client.QueuedPlayerRequests(), 0u);
    EXPECT_EQ(stub_.Data().at("coin"), "3");
    EXPECT_EQ(answered, 0) << "continuations run on the main thread's next pump, not inside Flush";
    // The test thread was blocked in Flush and could not pump, so the three continuations run
    // here.
    dispatcher_.RunPending();
    EXPECT_EQ(answered, 3);
}

TEST(ServerTime, ParsesUtcTexts) {
    struct Case {
        const char* text;
        bool ok;
        int year, day;
        int64_t millis;
    };
    // Days count from 1 and follow leap years: 31 December 2024 is day 366, and 1 March 2023 is 31
    // + 28 + 1 = 60. The refused rows have a space in place of the T, a month 13, no closing Z,
    // negative numbers or no text at all.
    const Case cases[] = {
        {"2026-12-23T10:04:47.123Z", true, 2026, 357, 1798020287123},
        {"1970-01-01T00:00:00Z", true, 1970, 1, 0},
        {"2024-12-31T23:59:59.999Z", true, 2024, 366, 1735689599999},
        {"2023-03-01T00:00:00.000Z", true, 2023, 60, 1677628800000},
        {"2026-12-23 10:04:47Z", false, 0, 0, 0},
        {"2026-13-01T00:00:00Z", false, 0, 0, 0},
        {"2026-12-23T10:04:47.123", false, 0, 0, 0},
        {"2024-12-31T23:59:-1Z", false, 0, 0, 0},
        {"2024-12-31T-1:59:59.999Z", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto t = ParseServerTime(c.text);
        EXPECT_EQ(t.has_value(), c.ok) << c.text;
        // Values are compared only when a time was both expected and parsed, so an empty result is
        // never dereferenced.
        if (t && c.ok) {
            EXPECT_EQ(t->year, c.year) << c.text;
            EXPECT_EQ(t->dayOfYear, c.day) << c.text;
            EXPECT_EQ(t->unixMillis, c.millis) << c.text;
        }
    }
}

TEST_F(HttpClientTest, AWebRequestReportsCompletionAndBytes) {
    WebRequester web(dispatcher_);
    std::vector<WebResult> results;
    // The checks below pick results by index, so they count on answers arriving in the order of
    // these calls.
    web.Get(stub_.Url() + "/health", 2000, {}, [&](const WebResult& r) { results.push_back(r); });
    web.Get("http://127.0.0.1:1/", 2000, {}, [&](const WebResult& r) { results.push_back(r); });
    // A text that is no URL must fail through the same continuation as a refused connection, so a
    // caller has one path to handle.
    web.Get("not a url", 2000, {}, [&](const WebResult& r) { results.push_back(r); });
    PumpUntil(dispatcher_, [&] { return results.size() == 3; });
    EXPECT_TRUE(results[0].ok);
    EXPECT_EQ(results[0].status, 200);
    EXPECT_GT(results[0].bytes, 0u);
    // Both failures report no bytes and give a reason, though neither got an answer from a server.
    for (int i : {1, 2}) {
        EXPECT_FALSE(results[i].ok);
        EXPECT_EQ(results[i].bytes, 0u);
        EXPECT_FALSE(results[i].error.empty());
    }
}

} // namespace
} // namespace cagebreak::backend::test
