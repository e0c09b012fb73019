/*
 * Answers the back-end's operations from memory. Each operation first passes through TakeFailure,
 * which records the call and uses up an injected failure if one waits; otherwise it reads or
 * changes the stored accounts at once and hands its continuation, with the result already
 * captured, to Post. Post gives the answer to the dispatcher or parks it while the operation is
 * held, so state follows call order even when answers arrive in another order. Login sets
 * playerId_, through which Current finds the account that the later player calls work on.
 */
#include "platform/backend/fake_backend_client.h"

#include <algorithm>
#include <cctype>

namespace cagebreak::backend {
namespace {

// Names are compared in this form, so "Bob" and "BOB" both become "bob". The lambda takes unsigned
// char because std::tolower is undefined for negative values, which bytes above 0x7F can be as
// plain char.
std::string Fold(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The back-end's display-name rules that show in plain bytes: 3-25 characters, no control
// character, no < or >, no space at either end (the server also refuses invisible and
// format characters and bad UTF-8; a test injects those refusals with FailNext).
bool NameAllowed(const std::string& name) {
    size_t chars = 0;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '<' || c == '>') {
            return false;
        }
        // UTF-8 continuation bytes (10xxxxxx) are not counted, so a two-byte "é" counts as one
        // character.
        chars += (c & 0xC0) != 0x80 ? 1 : 0;
    }
    // The length test must come first: an empty name stops there, and front() and back() are
    // undefined on an empty string.
    return chars >= 3 && chars <= 25 && name.front() != ' ' && name.back() != ' ';
}

} // namespace

// Failures queue up per operation: two calls here make the next two calls of `op` fail, in the
// order given.
void FakeBackendClient::FailNext(BackendOp op, std::string message, int status, std::string code) {
    failures_[op].push_back(
        BackendError{std::move(message), std::move(code), "fake back-end: injected failure", status});
}

void FakeBackendClient::Hold(BackendOp op) {
    // Creating the key is what holds the operation; a second Hold keeps the answers already
    // waiting.
    held_[op];
}

void FakeBackendClient::Release(BackendOp op) {
    auto it = held_.find(op);
    if (it == held_.end()) {
        return;
    }
    // The list is taken out and the key erased before posting, so later calls of `op` go straight
    // to the dispatcher, behind these answers.
    std::vector<std::function<void()>> answers = std::move(it->second);
    held_.erase(it);
    for (auto& answer : answers) {
        dispatcher_.Post(std::move(answer));
    }
}

void FakeBackendClient::TakeName(const std::string& name) {
    takenNames_.insert(Fold(name));
}

const KeyValues& FakeBackendClient::StoredData() const {
    // Static, so the returned reference stays valid when nobody is signed in.
    static const KeyValues kEmpty;
    for (const auto& [customId, account] : accounts_) {
        if (account.id == playerId_) {
            return account.data.data;
        }
    }
    return kEmpty;
}

// Searches by id because the map is keyed by custom id. Null before the first sign-in, as no
// account has an empty id. The pointer survives later sign-ins, since inserting into a std::map
// moves no element.
FakeBackendClient::Account* FakeBackendClient::Current() {
    for (auto& [customId, account] : accounts_) {
        if (account.id == playerId_) {
            return &account;
        }
    }
    return nullptr;
}

void FakeBackendClient::Post(BackendOp op, OwnerToken owner, std::function<void()> run) {
    // The owner is checked when the answer runs, not here, so an owner that dies while the answer
    // is held gets no continuation.
    std::function<void()> answer = [owner = std::move(owner), run = std::move(run)] {
        if (owner.Alive()) {
            run();
        }
    };
    // Uses find, since operator[] would create the key and thereby hold the operation.
    if (auto it = held_.find(op); it != held_.end()) {
        it->second.push_back(std::move(answer));
        return;
    }
    dispatcher_.Post(std::move(answer));
}

void FakeBackendClient::Fail(BackendOp op, OwnerToken owner, OnFailure failed, BackendError e) {
    Post(op, std::move(owner), [failed = std::move(failed), e = std::move(e)] {
        if (failed) {
            failed(e);
        }
    });
}

// Moves from `owner` and `failed` only when it returns true, so the caller must then return
// without using them; on false both are intact. The call is recorded either way.
bool FakeBackendClient::TakeFailure(BackendOp op, OwnerToken& owner, OnFailure& failed) {
    calls_.push_back(op);
    auto& queue = failures_[op];
    if (queue.empty()) {
        return false;
    }
    BackendError e = queue.front();
    queue.pop_front();
    Fail(op, std::move(owner), std::move(failed), std::move(e));
    return true;
}

void FakeBackendClient::Login(const std::string& customId, bool createAccount, OwnerToken owner,
                              OnSuccess<LoginResult> done, OnFailure failed) {
    if (TakeFailure(BackendOp::Login, owner, failed)) {
        return;
    }
    auto it = accounts_.find(customId);
    bool created = false;
    if (it == accounts_.end()) {
        if (!createAccount) {
            Fail(BackendOp::Login, std::move(owner), std::move(failed),
                 BackendError{std::string(protocol::kUserNotFound), std::string(protocol::code::kUserNotFound),
                              "POST /v1/login: HTTP 404 user_not_found", 404});
            return;
        }
        // Ids count up from "1": with two accounts stored, the next gets "3". They stay unique
        // because accounts are never removed.
        it = accounts_.emplace(customId, Account{std::to_string(accounts_.size() + 1), std::nullopt, {}}).first;
        created = true;
    }
    // Takes effect before the answer is delivered, so a call issued right after Login already acts
    // for this player.
    playerId_ = it->second.id;
    Post(BackendOp::Login, std::move(owner), [done = std::move(done), r = LoginResult{playerId_, created}] {
        if (done) {
            done(r);
        }
    });
}

void FakeBackendClient::UpdateDisplayName(const std::string& name, OwnerToken owner, OnDone done, OnFailure failed) {
    if (TakeFailure(BackendOp::UpdateDisplayName, owner, failed)) {
        return;
    }
    if (!NameAllowed(name)) {
        Fail(BackendOp::UpdateDisplayName, std::move(owner), std::move(failed),
             BackendError{"display_name is not allowed", std::string(protocol::code::kInvalidDisplayName),
                          "POST /v1/me/display-name: HTTP 400 invalid_display_name", 400});
        return;
    }
    Account* me = Current();
    // Lets a player change the case of their own name: "Bob" to "BOB" folds to an entry that is
    // already in takenNames_, but it is theirs.
    bool mine = me && me->name && Fold(*me->name) == Fold(name);
    if (!me || (!mine && takenNames_.count(Fold(name)))) {
        Fail(BackendOp::UpdateDisplayName, std::move(owner), std::move(failed),
             BackendError{std::string(protocol::kNameNotAvailable), std::string(protocol::code::kNameNotAvailable),
                          "POST /v1/me/display-name: HTTP 409 name_not_available", 409});
        return;
    }
    // Frees the old name for others. It must precede the insert: when only the case changes, both
    // fold alike, and erasing last would leave the name free.
    if (me->name) {
        takenNames_.erase(Fold(*me->name));
    }
    me->name = name;
    takenNames_.insert(Fold(name));
    Post(BackendOp::UpdateDisplayName, std::move(owner), [done = std::move(done)] {
        if (done) {
            done();
        }
    });
}

void FakeBackendClient::UpdatePlayerData(const KeyValues& changes, OwnerToken owner, OnDone done, OnFailure failed) {
    if (TakeFailure(BackendOp::UpdatePlayerData, owner, failed)) {
        return;
    }
    if (Account* me = Current()) {
        for (const auto& [k, v] : changes) {
            me->data.data[k] = v;
        }
        // Goes up once per call, however many keys it carries.
        ++me->data.version;
    }
    Post(BackendOp::UpdatePlayerData, std::move(owner), [done = std::move(done)] {
        if (done) {
            done();
        }
    });
}

void FakeBackendClient::GetProfile(const std::string& playerId, OwnerToken owner, OnSuccess<Profile> done,
                                   OnFailure failed) {
    if (TakeFailure(BackendOp::GetProfile, owner, failed)) {
        return;
    }
    Account* me = Current();
    // The name is known only for the signed-in player; another id succeeds without one.
    Profile p{playerId, me && me->id == playerId ? me->name : std::nullopt};
    Post(BackendOp::GetProfile, std::move(owner), [done = std::move(done), p] {
        if (done) {
            done(p);
        }
    });
}

void FakeBackendClient::GetPlayerData(const std::string& playerId, OwnerToken owner, OnSuccess<PlayerData> done,
                                      OnFailure failed) {
    if (TakeFailure(BackendOp::GetPlayerData, owner, failed)) {
        return;
    }
    Account* me = Current();
    // A copy made at call time: a write issued while this answer is held does not show in it.
    // Another player's id yields no keys and version 0.
    PlayerData d = me && me->id == playerId ? me->data : PlayerData{};
    Post(BackendOp::GetPlayerData, std::move(owner), [done = std::move(done), d] {
        if (done) {
            done(d);
        }
    });
}

void FakeBackendClient::GetTitleData(OwnerToken owner, OnSuccess<KeyValues> done, OnFailure failed) {
    if (TakeFailure(BackendOp::GetTitleData, owner, failed)) {
        return;
    }
    Post(BackendOp::GetTitleData, std::move(owner), [done = std::move(done), d = titleData_] {
        if (done) {
            done(d);
        }
    });
}

void FakeBackendClient::GetServerTime(OwnerToken owner, OnSuccess<ServerTime> done, OnFailure failed) {
    if (TakeFailure(BackendOp::GetServerTime, owner, failed)) {
        return;
    }
    // The clock stands still at the last SetServerTime value, captured now, so a later change
    // affects only later calls.
    Post(BackendOp::GetServerTime, std::move(owner), [done = std::move(done), t = time_] {
        if (done) {
            done(t);
        }
    });
}

} // namespace cagebreak::backend
