#include "profile/login_manager.h"

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/messages.h"
#include "platform/core/numbers.h"
#include "platform/core/preferences.h"
#include "platform/core/world.h"
#include "platform/ui/widgets.h"
#include "profile/cloud_data.h"
#include "profile/game_manager_all.h"

#include <algorithm>
#include <filesystem>

namespace cagebreak {

namespace {

constexpr const char* kWriteFailedLine = "Profile write failed";
// The home scene shows heroes 0-3 first; a player owning none of them is treated as new.
constexpr int kStarterHeroes = 4;
constexpr int kMinNameLength = 3;

void Show(const Handle<GameObject>& panel, bool shown) {
    if (GameObject* p = panel.get()) {
        p->SetActive(shown);
    }
}

void Run(const std::function<void()>& hook) {
    if (hook) {
        hook();
    }
}

// Why the back-end refused a name, in the player's words. Its rules (validation on the
// server): 3-25 characters, no control or invisible characters, no < or >, no space at
// either end. What the name itself does not show gets the general message.
const char* RefusedNameMessage(const std::string& name) {
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '<' || c == '>') {
            return LoginManager::kNameBadCharacter;
        }
    }
    if (Utf8Length(name) > static_cast<size_t>(LoginManager::kMaxNameLength)) {
        return LoginManager::kNameTooLong;
    }
    if (!name.empty() && (name.front() == ' ' || name.back() == ' ')) {
        return LoginManager::kNameEdgeSpace;
    }
    return LoginManager::kNameRefused;
}

// The folder that holds `file`; the user's data folder when it names none.
std::string FolderOf(const std::string& file) {
    std::string folder = std::filesystem::path(file).parent_path().string();
    return folder.empty() ? UserDataDir() : folder;
}

} // namespace

void LoginManager::BindMessages(MessageTable& messages) {
    messages.Bind<LoginManager>("_Retry", &LoginManager::Retry);
    messages.Bind<LoginManager>("_CreateUser", &LoginManager::CreateUser);
}

void LoginManager::Awake() {
    RegisterInstance(this);
}

void LoginManager::OnDestroy() {
    UnregisterInstance(this);
}

void LoginManager::Start() {
    for (const auto* panel :
         {&loginPanel, &loginHidePanel, &noInternetPanel, &selectHeroFirstTimePanel, &topPanel, &bottomPanel}) {
        Show(*panel, false);
    }
    if (isBuild) {
        Preferences& prefs = Prefs();
        std::string stored = prefs.GetString(USERID);
        if (!stored.empty()) {
            diviceID = stored;
        } else {
            diviceID = deviceIdentifier ? deviceIdentifier() : LoadOrCreateDeviceId(FolderOf(prefs.path()));
            if (!prefs.SetString(USERID, diviceID)) {
                log::Warning("sign-in: the device identifier could not be stored in the preferences");
            }
        }
    }
    if (auto client = Client("start")) {
        if (client->TitleId().empty()) {
            client->SetTitleId(titleId);
        }
    }
    StartProbe();
}

// --- Probing -------------------------------------------------------------------------

void LoginManager::StartProbe() {
    // A new run of the flow: nothing of an earlier run counts any more.
    ++flow_;
    title_ = TitleData::None;
    dataReady_ = false;
    state_ = LoginState::Probing;
    Show(signingInLine, true);
    auto done = [this](bool online) { OnProbe(online); };
    if (probe) {
        probe(Token(), done);
        return;
    }
    if (!web_) {
        web_ = std::make_unique<backend::WebRequester>(world().dispatcher());
    }
    web_->Get(probeUrl, probeTimeoutMs, Token(), [done](const backend::WebResult& r) {
        if (!r.ok) {
            log::Info("connectivity probe: " + r.error);
        }
        done(r.ok && r.bytes > 0);
    });
}

void LoginManager::OnProbe(bool online) {
    if (state_ != LoginState::Probing) {
        return; // a probe answer is only awaited while probing
    }
    if (!online) {
        ShowOffline();
        return;
    }
    Show(noInternetPanel, false);
    SignIn();
}

void LoginManager::ShowOffline() {
    ++flow_; // the run is abandoned: its answers still in flight are dropped
    state_ = LoginState::Offline;
    Show(signingInLine, false); // the cover would say it still signs in under the notice
    Show(noInternetPanel, true);
}

void LoginManager::Retry() {
    if (state_ != LoginState::Offline) {
        return; // a request is already in flight, or the flow has moved on
    }
    Show(noInternetPanel, false);
    StartProbe();
}

// --- Signing in ----------------------------------------------------------------------

void LoginManager::SignIn() {
    auto client = Client("sign-in");
    if (!client) {
        ShowOffline();
        return;
    }
    state_ = LoginState::SigningIn;
    const uint64_t flow = flow_;
    client->Login(
        diviceID, false, Token(),
        [this, flow](const backend::LoginResult& r) {
            if (flow != flow_) {
                return;
            }
            GameManagerAll* gm = Manager("sign-in");
            if (gm == nullptr || r.playerId.empty()) {
                if (gm != nullptr) {
                    log::Error("sign-in: the back-end answered without a player id");
                }
                ShowOffline();
                return;
            }
            log::Info("Congratulations, you made your first successful API call!");
            gm->user.userID = r.playerId;
            fistTime = false;
            LoadTitleData();
            LoadProfile();
        },
        [this, flow](const backend::BackendError& e) {
            if (flow != flow_) {
                return;
            }
            if (e.message == protocol::kUserNotFound) {
                fistTime = true;
                OpenNameForm();
                return;
            }
            log::Error("sign-in failed: " + e.report);
            ShowOffline();
        });
}

// --- The name form -------------------------------------------------------------------

void LoginManager::OpenNameForm() {
    state_ = LoginState::NameEntry;
    Show(signingInLine, false); // the cover shows through the form's backdrop
    Show(loginPanel, true);
    Show(loginHidePanel, false);
}

void LoginManager::SetMessage(const std::string& text) {
    if (Text* t = txtNotifical.get()) {
        t->SetText(text);
    }
}

void LoginManager::CreateUser() {
    if (state_ != LoginState::NameEntry) {
        return; // the overlay is up: one account request at a time
    }
    SetMessage("");
    if (logined) {
        Show(loginHidePanel, true);
        SetUserProfile();
        return;
    }
    const InputField* input = username.get();
    GameManagerAll* gm = Manager("_CreateUser");
    if (input == nullptr || gm == nullptr) {
        if (input == nullptr) {
            log::Error("_CreateUser: the name form has no input field");
        }
        return;
    }
    const std::string& name = input->text();
    if (Utf8Length(name) < static_cast<size_t>(kMinNameLength)) {
        SetMessage(kNameTooShort);
        return;
    }
    if (std::find(gm->names.begin(), gm->names.end(), name) != gm->names.end()) {
        SetMessage(kNameTaken);
        return;
    }
    Show(loginHidePanel, true);
    CreateAccount();
}

void LoginManager::CreateAccount() {
    auto client = Client("account creation");
    if (!client) {
        OpenNameForm();
        return;
    }
    state_ = LoginState::CreatingAccount;
    const uint64_t flow = flow_;
    client->Login(
        diviceID, true, Token(),
        [this, flow](const backend::LoginResult& r) {
            if (flow != flow_) {
                return;
            }
            GameManagerAll* gm = Manager("account creation");
            if (gm == nullptr || r.playerId.empty()) {
                if (gm != nullptr) {
                    log::Error("account creation: the back-end answered without a player id");
                }
                OpenNameForm();
                return;
            }
            gm->user.userID = r.playerId;
            logined = true;
            // A device that already had an account keeps its data: only a new one gets the
            // initial values.
            needsInitialData_ = r.created;
            SetUserProfile();
        },
        [this, flow](const backend::BackendError& e) {
            if (flow != flow_) {
                return;
            }
            log::Error("account creation failed: " + e.report);
            OpenNameForm();
        });
}

void LoginManager::SetUserProfile() {
    auto client = Client("display name");
    const InputField* input = username.get();
    if (!client || input == nullptr) {
        if (input == nullptr) {
            log::Error("display name: the name form has no input field");
        }
        OpenNameForm();
        return;
    }
    state_ = LoginState::SettingName;
    const uint64_t flow = flow_;
    client->UpdateDisplayName(
        input->text(), Token(),
        [this, flow] {
            if (flow != flow_) {
                return;
            }
            if (needsInitialData_) {
                WriteInitialData(true);
                return;
            }
            LoadTitleData();
            LoadProfile();
        },
        [this, flow, name = input->text()](const backend::BackendError& e) {
            if (flow != flow_) {
                return;
            }
            log::Error(e.message);
            if (e.message == protocol::kNameNotAvailable || e.code == protocol::code::kNameNotAvailable) {
                SetMessage(kNameTaken);
            } else if (e.code == protocol::code::kInvalidDisplayName) {
                // The back-end's rules are stricter than the form's: say which one failed.
                SetMessage(RefusedNameMessage(name));
            } else {
                log::Error(e.report);
            }
            // Back to the form either way, so the player can confirm again.
            OpenNameForm();
        });
}

void LoginManager::WriteInitialData(bool fromNameForm) {
    auto client = Client("initial data");
    if (!client) {
        fromNameForm ? OpenNameForm() : ShowOffline();
        return;
    }
    state_ = LoginState::WritingInitialData;
    const uint64_t flow = flow_;
    client->UpdatePlayerData(
        cloud::InitialPlayerData(), Token(),
        [this, flow, fromNameForm] {
            if (flow != flow_) {
                return;
            }
            needsInitialData_ = false;
            if (fromNameForm) {
                LoadTitleData();
                LoadProfile();
            } else {
                LoadData();
            }
        },
        [this, flow, fromNameForm](const backend::BackendError& e) {
            if (flow != flow_) {
                return;
            }
            log::Error(kWriteFailedLine);
            log::Error(e.report);
            fromNameForm ? OpenNameForm() : ShowOffline();
        });
}

// --- Loading -------------------------------------------------------------------------

void LoginManager::LoadProfile() {
    auto client = Client("profile");
    GameManagerAll* gm = Manager("profile");
    if (!client || gm == nullptr) {
        ShowOffline();
        return;
    }
    state_ = LoginState::LoadingProfile;
    const uint64_t flow = flow_;
    client->GetProfile(
        gm->user.userID, Token(),
        [this, flow](const backend::Profile& p) {
            if (flow != flow_) {
                return;
            }
            GameManagerAll* gm = Manager("profile");
            if (gm == nullptr) {
                return;
            }
            if (!p.displayName || p.displayName->empty()) {
                OpenNameForm();
                return;
            }
            gm->user.username = *p.displayName;
            if (hooks.onShowName) {
                hooks.onShowName(gm->user.username);
            }
            Show(loginPanel, false);
            Show(loginHidePanel, false);
            LoadData();
        },
        [this, flow](const backend::BackendError& e) {
            if (flow != flow_) {
                return;
            }
            log::Error(e.report);
            ShowOffline();
        });
}

void LoginManager::LoadData() {
    auto client = Client("player data");
    GameManagerAll* gm = Manager("player data");
    if (!client || gm == nullptr) {
        ShowOffline();
        return;
    }
    state_ = LoginState::LoadingData;
    const uint64_t flow = flow_;
    client->GetPlayerData(
        gm->user.userID, Token(),
        [this, flow](const backend::PlayerData& d) {
            if (flow != flow_) {
                return;
            }
            log::Info("Got user data:");
            GameManagerAll* gm = Manager("player data");
            if (gm == nullptr) {
                return;
            }
            if (d.data.empty()) {
                // An account whose first write never arrived: without its values it would
                // stop here on every visit, so it gets them now.
                log::Info("No Ancestor");
                WriteInitialData(false);
                return;
            }
            cloud::DecodeResult r = cloud::DecodePlayerData(d.data, gm->user);
            if (!r.complete) {
                log::Error("sign-in: the player's data stopped at \"" + r.stoppedAt + "\"; not handed over");
                state_ = LoginState::Stopped;
                return;
            }
            dataReady_ = true;
            TryHandOver();
        },
        [this, flow](const backend::BackendError& e) {
            if (flow != flow_) {
                return;
            }
            log::Error("Got error retrieving user data:");
            log::Error(e.report);
            ShowOffline();
        });
}

void LoginManager::LoadTitleData() {
    if (title_ == TitleData::Loading || title_ == TitleData::Ready) {
        return; // asked for once per run (again only after a failure)
    }
    auto client = Client("title data");
    if (!client) {
        title_ = TitleData::Failed;
        TryHandOver();
        return;
    }
    title_ = TitleData::Loading;
    const uint64_t flow = flow_;
    client->GetTitleData(
        Token(),
        [this, flow](const backend::KeyValues& data) {
            if (flow != flow_) {
                return;
            }
            GameManagerAll* gm = Manager("title data");
            if (gm == nullptr) {
                return;
            }
            title_ = TitleData::Ready;
            // An empty reply is logged ("No MonsterName") by the decoder and changes nothing;
            // a bad key keeps what came before it. Neither is mended by asking again.
            if (cloud::DecodeTitleData(data, static_cast<TitleTuning&>(*gm)).complete) {
                Run(hooks.onSetHotHero);
            }
            TryHandOver();
        },
        [this, flow](const backend::BackendError& e) {
            if (flow != flow_) {
                return;
            }
            log::Error("Got error getting titleData:");
            log::Error(e.report);
            title_ = TitleData::Failed;
            // While the name form is in use the player is not interrupted: the title data
            // is asked for again once the name step is done.
            if (state_ == LoginState::LoadingProfile || state_ == LoginState::LoadingData) {
                ShowOffline();
            }
        });
}

// --- Hand-over and the daily reward --------------------------------------------------

void LoginManager::TryHandOver() {
    if (state_ != LoginState::LoadingData || !dataReady_) {
        return;
    }
    if (title_ == TitleData::Ready) {
        HandOver();
    } else if (title_ == TitleData::Failed) {
        ShowOffline();
    }
    // Else the title data is still on its way: its answer hands over.
}

void LoginManager::HandOver() {
    GameManagerAll* gm = Manager("hand-over");
    if (gm == nullptr) {
        return;
    }
    state_ = LoginState::Done;
    bool ownsStarter = false;
    for (int id = 0; id < kStarterHeroes && !ownsStarter; ++id) {
        // An entry that is no level at all does not make a hero owned.
        ownsStarter = HeroLevel(gm->user, id) > 0;
    }
    bool home = ownsStarter && !fistTime;
    if (home) {
        Show(topPanel, true);
        Show(bottomPanel, true);
        Run(hooks.onShowHome);
    } else {
        Show(selectHeroFirstTimePanel, true);
        Show(loginPanel, false);
    }
    if (hooks.onShowBalances) {
        hooks.onShowBalances(FormatInt(gm->user.coin), FormatInt(gm->user.diamond));
    }
    if (home) {
        checkDailyReward();
    }
}

void LoginManager::checkDailyReward() {
    auto client = Client("daily reward");
    if (!client) {
        return;
    }
    client->GetServerTime(
        Token(),
        [this](const backend::ServerTime& t) {
            int day = t.dayOfYear;
            if (day < 1 || day > 366) {
                log::Error("daily reward: the back-end's day of the year is " + FormatInt(day) + "; nothing paid");
                return;
            }
            log::Info("The time is: " + FormatInt(day));
            GameManagerAll* gm = Manager("daily reward");
            // Compared when the answer arrives, so two checks in flight pay once.
            if (gm == nullptr || day == gm->user.day_last) {
                return;
            }
            if (!Prefs().SetInt(kAdsTodayKey, 0)) {
                log::Warning("daily reward: the count of today's videos could not be stored");
            }
            // The reward and its day in one write: stored both or neither.
            gm->AddDiamonDaily(day);
        },
        [](const backend::BackendError& e) { log::Error("There was a problem getting the time. Error: " + e.report); });
}

void LoginManager::SetDayLast(int daylast) {
    GameManagerAll* gm = Manager("SetDayLast");
    if (gm == nullptr) {
        return;
    }
    gm->user.day_last = daylast;
    auto client = Client("SetDayLast");
    if (!client) {
        return;
    }
    client->UpdatePlayerData({{cloud::kDayLast, FormatInt(daylast)}}, Token(), nullptr,
                             [](const backend::BackendError& e) {
                                 log::Error(kWriteFailedLine);
                                 log::Error(e.report);
                             });
}

// --- Helpers -------------------------------------------------------------------------

std::shared_ptr<backend::BackendClient> LoginManager::Client(const char* what) {
    auto client = backendClient.lock();
    if (!client) {
        if (GameManagerAll* gm = GameManagerAll::Instance()) {
            client = gm->backendClient.lock();
        }
    }
    if (!client) {
        log::Error(std::string(what) + ": no back-end client");
    }
    return client;
}

GameManagerAll* LoginManager::Manager(const char* what) {
    GameManagerAll* gm = GameManagerAll::Instance();
    if (gm == nullptr) {
        log::Error(std::string(what) + ": no GameManagerAll in the scene");
    }
    return gm;
}

Preferences& LoginManager::Prefs() {
    if (!preferences) {
        // The one store of the run, shared with the settings panel and the video ads: a
        // copy of its own would write back stale values of their keys.
        preferences = world().preferences();
    }
    return *preferences;
}

backend::OwnerToken LoginManager::Token() {
    return backend::OwnerToken::From([self = Handle<LoginManager>(this)] { return self.get() != nullptr; });
}

} // namespace cagebreak
