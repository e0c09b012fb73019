#pragma once
// Sign-in on every load of the home scene: a connectivity probe, sign-in with the device's
// identifier, the name form for a device the back-end does not know, loading the title
// data and the player's data into GameManagerAll, then the hand-over to the home screen
// or to the first hero choice. It also pays the daily reward.
//
// The flow, as states (the title data loads beside LoadingProfile and LoadingData):
//
//   Probing -offline-> Offline -retry-> Probing
//   Probing -online-> SigningIn -> LoadingProfile -> LoadingData -> Done (the hand-over)
//   (LoadingData ends only once the title data has arrived too: the screens handed over
//   to read prices and tuning from it)
//   SigningIn "User not found", or a profile without a display name -> NameEntry
//   NameEntry -confirm-> CreatingAccount -> SettingName -> WritingInitialData -> LoadingProfile
//   a failed account step -> NameEntry (after an account exists, confirm retries the name only)
//
// A failure other than those the form answers (a transport error, a refused sign-in, a
// failed profile, data or title-data read) shows the no-internet panel, whose retry runs
// the whole flow again (answers still in flight from the abandoned run are dropped);
// unreadable player data stops the flow (Stopped), logged. Title data with a bad key is
// a configuration error a retry cannot mend: it is logged and the hand-over goes on.
//
// Every back-end answer is bound to this component: answers that arrive after it is gone
// are dropped. Neither the device identifier nor any ticket is ever logged.

#include "platform/backend/backend_client.h"
#include "platform/backend/web_request.h"
#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/singleton.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace cagebreak {

class GameManagerAll;
class GameObject;
class InputField;
class MessageTable;
class Preferences;
class Text;

// What the home screen does at the sign-in's steps; it sets these. An unset hook does nothing.
struct LoginHooks {
    std::function<void()> onShowHome;                        // HomeManager.Show()
    std::function<void()> onSetHotHero;                      // the featured hero, after the title data
    std::function<void(const std::string& name)> onShowName; // the home screen's name text
    std::function<void(const std::string& coin, const std::string& diamond)> onShowBalances; // plain decimal
};

enum class LoginState {
    Probing,
    Offline, // the no-internet panel is up, waiting for a retry
    SigningIn,
    NameEntry, // the name form is open and idle
    CreatingAccount,
    SettingName,
    WritingInitialData,
    LoadingProfile,
    LoadingData,
    Stopped, // the player's data could not be read; nothing more happens this visit
    Done,    // handed over
};

class LoginManager : public Component, public Singleton<LoginManager> {
public:
    // The name form's messages: the two checks made here, then why the back-end refused a
    // name (invalid_display_name), told from the name itself where it shows.
    static constexpr const char* kNameTooShort = "The name must be longer than 2 characters";
    static constexpr const char* kNameTaken = "This name is taken";
    static constexpr const char* kNameTooLong = "The name must be at most 25 characters";
    static constexpr const char* kNameBadCharacter = "The name contains a character that is not allowed";
    static constexpr const char* kNameEdgeSpace = "The name must not start or end with a space";
    static constexpr const char* kNameRefused = "This name cannot be used, please choose another";
    // The longest name the back-end accepts by default, in characters.
    static constexpr int kMaxNameLength = 25;
    // Rewarded videos watched today; a new day of the daily reward starts it again at 0.
    static constexpr const char* kAdsTodayKey = "NumberAdsOnDay";

    // --- Scene fields ------------------------------------------------------------------
    Handle<InputField> username;       // the name form's display-name input
    Handle<GameObject> loginPanel;     // the name form
    Handle<GameObject> signingInLine;  // the start cover's line shown while a sign-in is under way
    Handle<GameObject> loginHidePanel; // the form's busy overlay while an account request runs
    Handle<Text> txtNotifical;         // the form's message line
    bool logined = false;              // an account was created for this device in this visit
    bool fistTime = false;             // the player came through account creation; the home screen clears it
    Handle<GameObject> noInternetPanel;
    Handle<GameObject> selectHeroFirstTimePanel;
    Handle<GameObject> topPanel;    // shown by the first hero choice when it closes
    Handle<GameObject> bottomPanel; // likewise
    // The custom identifier signed in with. With isBuild (the default) it is replaced at
    // start by the device's stored identifier; only a caller that sets isBuild = false
    // signs in with this value, by default the shared development account.
    std::string diviceID = std::string(protocol::kDevelopmentCustomId);
    bool isBuild = true;
    std::string USERID = "USERID"; // the preference key holding the device identifier

    // --- Settings ----------------------------------------------------------------------
    // The title set on a client that has none.
    std::string titleId = std::string(protocol::kDefaultTitleId);
    // The probe's page: the back-end's health route. The app sets it to its back-end.
    std::string probeUrl = "http://127.0.0.1:8470" + std::string(protocol::kHealthPath);
    int probeTimeoutMs = 8000;
    // The back-end; when empty, the game-wide object's is used.
    std::weak_ptr<backend::BackendClient> backendClient;
    // The preference store; unset: the world's one store (World::preferences()).
    std::shared_ptr<Preferences> preferences;
    // The device's own identifier (isBuild, first run); unset: the engine's stored UUID,
    // kept in the folder of the preference store.
    std::function<std::string()> deviceIdentifier;
    // Checks that the device is online; must call `done` once (through `owner`, like a
    // back-end answer). Unset: a GET of probeUrl that counts as online when any byte arrives.
    using ProbeDone = std::function<void(bool online)>;
    std::function<void(backend::OwnerToken owner, ProbeDone done)> probe;
    LoginHooks hooks;

    // Binds "_Retry" and "_CreateUser" (C++ reserves the underscore names).
    static void BindMessages(MessageTable& messages);

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    // "_Retry": hides the no-internet panel and probes again. Only while that panel is up.
    void Retry();
    // "_CreateUser": clears the message line; once an account exists in this visit, sets
    // the display name again; else validates the name and creates the account. Ignored
    // while a request is in flight.
    void CreateUser();
    // Asks the back-end for its time and pays the daily reward when the day of the year
    // differs from user.day_last: GameManagerAll::AddDiamonDaily(day), which writes the
    // diamonds and "day_last" together.
    void checkDailyReward();
    // user.day_last = daylast, written as "day_last".
    void SetDayLast(int daylast);

    LoginState state() const { return state_; }

private:
    void StartProbe();
    void OnProbe(bool online);
    void ShowOffline();
    void SignIn();
    void CreateAccount();
    void SetUserProfile();
    void WriteInitialData(bool fromNameForm);
    void LoadProfile();
    void LoadData();
    void LoadTitleData();
    // Hands over once both the player's data and the title data are in.
    void TryHandOver();
    void HandOver();
    void OpenNameForm();

    // The client to use, or none (logged with `what`).
    std::shared_ptr<backend::BackendClient> Client(const char* what);
    GameManagerAll* Manager(const char* what);
    Preferences& Prefs();
    backend::OwnerToken Token();
    void SetMessage(const std::string& text);

    LoginState state_ = LoginState::Probing;
    // One number per run of the flow: answers from a run that went offline are dropped.
    uint64_t flow_ = 0;
    enum class TitleData { None, Loading, Ready, Failed };
    TitleData title_ = TitleData::None;
    bool dataReady_ = false; // the player's data has been read whole in this run
    // The account was made by this visit's creation request and has no data yet.
    bool needsInitialData_ = false;
    std::unique_ptr<backend::WebRequester> web_;
};

} // namespace cagebreak
