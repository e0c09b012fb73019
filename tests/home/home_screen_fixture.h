/*
 * Gives tests a ready home scene and the handles to drive and inspect it without a window.
 * HomeBench sets up the world and a fake back-end, signs in, has HomeScreen build the objects,
 * then runs one frame so their first-frame hooks see everything wired. From there a test calls the
 * components directly, moves time or answers on through the bench, and reads results from panels,
 * texts and the fake's call log and stored data. The screen parts share the same hero cards and
 * one game-wide object, whose hooks lead back to the home screen.
 */
#pragma once
// The home scene laid out as plain objects: the game-wide object, the shop with three hero
// cards, the home screen with its panels and texts, and the first hero choice. The cards'
// preview templates are tiny: one object with an Animator and a CharacterStat whose
// current values are those of its last row, so a screen that shows the template's values
// instead of the level it was asked for is caught.

#include "fighter/character_stat.h"
#include "home/home_manager.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/backend/backend_client.h"
#include "platform/backend/fake_backend_client.h"
#include "platform/core/dispatcher.h"
#include "platform/core/game_object.h"
#include "platform/core/preferences.h"
#include "platform/core/temp_dir.h"
#include "platform/core/world.h"
#include "platform/render/renderer.h"
#include "platform/ui/widgets.h"
#include "profile/game_manager_all.h"
#include "profile/hero_shop.h"
#include "profile/login_manager.h"
#include "profile/rota_object.h"
#include "profile/select_hero_first_time.h"
#include "profile/shop_manager.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace cagebreak::test {

// One hero's card name and its per-level tables. A hero's position in TestHeroes() is also its
// card's id and its place in the shop's and the first choice's lists.
struct TestHero {
    std::string name;
    HeroStatTables stats;
};

// Rows are levels 1, 2, 3.
inline const std::vector<TestHero>& TestHeroes() {
    // Built once and handed out by reference, so references into it stay valid for the whole run.
    // No value repeats within a table, so reading the wrong level's row gives a visibly different
    // number.
    static const std::vector<TestHero> heroes = {
        {"Blaze", {{3.5f, 4.0f, 4.5f}, {12.0f, 14.0f, 16.5f}, {1000, 1200, 1400}}},
        {"Frost", {{3.0f, 3.25f, 3.75f}, {20.0f, 22.5f, 25.0f}, {900, 1000, 1100}}},
        {"Volt", {{4.25f, 4.5f, 5.0f}, {8.0f, 9.0f, 10.0f}, {800, 850, 950}}},
    };
    return heroes;
}

// The lambda copies the hero, so the template can outlive the argument. The tables must not be
// empty, because back() is taken from each one. For Blaze the current speed becomes 4.5, while
// level 1 in the table is 3.5.
inline Template PreviewTemplate(const TestHero& hero) {
    return Template{"Preview " + hero.name, true, [hero](GameObject& root) {
                        root.AddComponent<Animator>();
                        auto& stat = root.AddComponent<CharacterStat>();
                        stat.speeds = hero.stats.speeds;
                        stat.damages = hero.stats.damages;
                        stat.maxHealths = hero.stats.maxHealths;
                        stat.speed = hero.stats.speeds.back();
                        stat.damage = hero.stats.damages.back();
                        stat.maxHealth = hero.stats.maxHealths.back();
                    }};
}

// The screens of the home scene, wired as the scene wires them (economy hooks through the
// home screen's handle). Objects are built at once; run a frame for their first-frame hooks.
struct HomeScreen {
    explicit HomeScreen(World& w, std::shared_ptr<Preferences> prefs = nullptr) : world(w) {
        // An existing game-wide object is reused, so a second screen shares it with the first. The
        // fields set below are overwritten either way, which gives both cases the same starting
        // player and prices.
        gm = GameManagerAll::Instance();
        if (gm == nullptr) {
            gm = &world.CreateObject("GameManagerAll").AddComponent<GameManagerAll>();
        }
        gm->user.hero_list = {"1", "0", "0", "0", "0"};
        gm->user.character_use = 0;
        gm->user.coin = 0;
        gm->user.diamond = 0;
        // The middle coin price is not a number while its neighbours are, so code reading prices
        // by hero index also meets an entry that does not parse.
        gm->coin_prices = {"100", "not", "300"};
        gm->diamond_prices = {"10", "20", "30"};

        canvas = &world.CreateObject("Canvas");
        // The order matters: the first choice reuses the cards made by BuildShop, and WireHooks
        // takes its handle from the home pointer set in BuildHome. Built earlier, the choice would
        // have no heroes and the hooks would hold an empty handle.
        BuildShop();
        BuildHome(std::move(prefs));
        BuildFirstChoice();
        WireHooks();
    }

    void BuildShop() {
        GameObject& shopRoot = world.CreateObject("Shop", canvas);
        shop = &shopRoot.AddComponent<ShopManager>();
        shop->ShopPanel = Panel("ShopPanel", &shopRoot);
        shop->notEnoughPanel = Panel("NotEnough", &shopRoot);
        shop->hidePanel = Panel("ShopHide", &shopRoot);
        shopEar = &world.CreateObject("ShopCamera", &shopRoot).AddComponent<AudioListener>();
        shop->audioListener = shopEar;
        const auto& heroes = TestHeroes();
        for (size_t i = 0; i < heroes.size(); ++i) {
            GameObject& o = world.CreateObject("Card" + std::to_string(i), &shopRoot);
            auto& card = o.AddComponent<HeroShop>();
            // The loop index serves as id, hero and list position at once, so card 2 is Volt both
            // here and in shop->heroShops.
            card.id = static_cast<int>(i);
            card.nameHero = heroes[i].name;
            card.stats = heroes[i].stats;
            card.heroPrefap = PreviewTemplate(heroes[i]);
            // The icon number and the red part differ per card (card 0 has 1 and 0.0, card 2 has 3
            // and 0.2), so a test can tell whose picture was copied elsewhere.
            auto& avt = world.CreateObject("Avt", &o).AddComponent<Image>(
                Sprite::MakeIcon(Icon::Rank, static_cast<int>(i) + 1), Color(0.1f * static_cast<float>(i), 0.5f, 1));
            card.avt = &avt;
            cards.push_back(&card);
            shop->heroShops.emplace_back(&card);
        }
    }

    void BuildHome(std::shared_ptr<Preferences> prefs) {
        GameObject& root = world.CreateObject("Home", canvas);
        home = &root.AddComponent<HomeManager>();
        home->preferences = std::move(prefs);
        stand = &world.CreateObject("HeroPos");
        // Must be the stand's first child: Preview() takes child 1 as the hero, so another object
        // added here before it would be mistaken for the preview.
        standDecor = &world.CreateObject("StandLight", stand);
        home->heroPos = stand;
        home->txtLev = AddText("Level", &root);
        home->txtSpeed = AddText("Speed", &root);
        home->txtHealth = AddText("Health", &root);
        home->txtDamage = AddText("Damage", &root);
        home->txtHeroName = AddText("HeroName", &root);
        home->txtName = AddText("PlayerName", &root);
        home->txtCoin = AddText("Coin", &root, "0");
        home->txtDiamond = AddText("Diamond", &root, "0");
        home->settingPanel = Panel("Setting", &root);
        home->beginPanel = Panel("Begin", &root);
        home->completePanel = Panel("Complete", &root);
        home->matchingPanel = Panel("Matching", &root);
        home->confirmWatchPanel = Panel("ConfirmWatch", &root);
        home->limitAdsPanel = Panel("LimitAds", &root);
        // The slider and the palette label hang under the setting panel, so that panel has to
        // exist first. The range 0 to 5 bounds the quality a test can pick.
        slider = &world.CreateObject("Quality", home->settingPanel.get()).AddComponent<Slider>();
        slider->SetRange(0, 5);
        home->settingSlider = slider;
        home->paletteLabel = AddText("Palette", home->settingPanel.get());
        rota = &world.CreateObject("Rota", &root).AddComponent<RotaObject>();
        home->rotaObject = rota;

        GameObject& hot = world.CreateObject("HotHero", &root);
        featured = &hot.AddComponent<HeroShop>();
        // The placeholder texts reveal a featured card that was not refreshed, since an empty
        // start could pass for a cleared label.
        featured->txtName = AddText("HotName", &hot, "stale");
        featured->txtCoin = AddText("HotCoin", &hot, "stale");
        featured->txtDiamond = AddText("HotDiamond", &hot, "stale");
        featured->avt = &world.CreateObject("HotAvt", &hot).AddComponent<Image>();
        home->hotHero = featured;

        home->txtCompleteTitle = AddText("CompleteTitle", home->completePanel.get());
        home->txtTimeMatching = AddText("TimeMatching", home->matchingPanel.get());
        home->txtConfirmWatch = AddText("ConfirmWatchText", home->confirmWatchPanel.get());
        home->imgComplete = &world.CreateObject("CompleteImage", home->completePanel.get()).AddComponent<Image>();
        // The four looks of the complete panel get different icons and colours, so the picture
        // shown tells which look was chosen.
        home->coinSprite = Sprite::MakeIcon(Icon::Coin);
        home->diamondSprite = Sprite::MakeIcon(Icon::Diamond);
        home->removeadsSprite = Sprite::MakeIcon(Icon::Close);
        home->defaultSprite = Sprite::MakeIcon(Icon::Star);
        home->coinColor = Color::Hex(0xffd040);
        home->diamondColor = Color::Hex(0x40c0ff);
        home->removeAdsColor = Color::Hex(0xff4060);
        home->defaulColor = Color::Hex(0xffffff);
        music = &root.AddComponent<AudioSource>();
        home->audioSource = music;
        homeEar = &world.CreateObject("HomeCamera", &root).AddComponent<AudioListener>();
        home->audioListener = homeEar;
    }

    void BuildFirstChoice() {
        GameObject& panel = world.CreateObject("SelectHero", canvas);
        choice = &panel.AddComponent<SelectHeroFirstTime>();
        // Frame i belongs to card i. The choice points at the shop's own cards, not copies, so a
        // change to a card is seen by both.
        for (size_t i = 0; i < cards.size(); ++i) {
            GameObject& frame = world.CreateObject("Frame" + std::to_string(i), &panel);
            choice->boderSelect.emplace_back(&frame);
            choice->heroShops.emplace_back(cards[i]);
        }
        choice->txtName = AddText("ChoiceName", &panel);
        choice->txtSpeed = AddText("ChoiceSpeed", &panel);
        choice->txtHealth = AddText("ChoiceHealth", &panel);
        choice->txtDamage = AddText("ChoiceDamage", &panel);
    }

    // As the home scene wires them: the game-wide object outlives the screen.
    void WireHooks() {
        // The hooks capture a handle by value instead of `this` or a raw pointer. Once the home
        // screen is destroyed get() gives null and the call does nothing. Assigning also replaces
        // hooks left on a reused game-wide object, so the newest screen receives them.
        Handle<HomeManager> h(home);
        gm->hooks.onShowCompletePanel = [h](const std::string& title, CompletePanelLook look) {
            if (HomeManager* m = h.get()) {
                m->ShowCompletePanel(title, static_cast<int>(look));
            }
        };
        gm->hooks.onCancelBattle = [h] {
            if (HomeManager* m = h.get()) {
                m->CancelBattleAfterFailure();
            }
        };
        gm->hooks.onShowHero = [h] {
            if (HomeManager* m = h.get()) {
                m->Show();
            }
        };
    }

    // The sign-in, only for its panels, fistTime and the daily reward: its probe never
    // answers, so it waits without signing in.
    LoginManager& MakeLogin(std::shared_ptr<backend::BackendClient> client, std::shared_ptr<Preferences> prefs) {
        // Call this before the frame that runs the component's first-frame hooks, so that they
        // find the client, the store and the silent probe in place. Its two panels start active,
        // unlike the home screen's.
        GameObject& o = world.CreateObject("Login", canvas);
        login = &o.AddComponent<LoginManager>();
        login->backendClient = client;
        login->preferences = std::move(prefs);
        login->topPanel = Panel("Top", &o, true);
        login->bottomPanel = Panel("Bottom", &o, true);
        login->probe = [](backend::OwnerToken, LoginManager::ProbeDone) {};
        return *login;
    }

    // Panels start hidden unless asked otherwise, so a panel found shown later was opened by the
    // code under test.
    Handle<GameObject> Panel(const std::string& name, GameObject* parent, bool active = false) {
        GameObject& o = world.CreateObject(name, parent);
        o.SetActive(active);
        return Handle<GameObject>(&o);
    }
    Handle<Text> AddText(const std::string& name, GameObject* parent, std::string text = "") {
        return Handle<Text>(&world.CreateObject(name, parent).AddComponent<Text>(std::move(text)));
    }

    static bool Shown(const Handle<GameObject>& o) { return o.get() != nullptr && o->activeSelf(); }
    // The marker keeps a missing text object apart from one whose text is empty.
    static std::string TextOf(const Handle<Text>& t) { return t.get() != nullptr ? t->text : "<none>"; }
    // The preview on the stand (its first child is the scene's light).
    GameObject* Preview() const { return stand->childCount() > 1 ? stand->child(1) : nullptr; }

    // The world owns the objects behind the raw pointers below. They hold while it keeps those
    // objects, so this struct must not be used after the world is gone.
    World& world;
    GameManagerAll* gm = nullptr;
    GameObject* canvas = nullptr;
    ShopManager* shop = nullptr;
    std::vector<HeroShop*> cards;
    AudioListener* shopEar = nullptr;
    HomeManager* home = nullptr;
    GameObject* stand = nullptr;
    GameObject* standDecor = nullptr;
    Slider* slider = nullptr;
    RotaObject* rota = nullptr;
    HeroShop* featured = nullptr;
    AudioSource* music = nullptr;
    AudioListener* homeEar = nullptr;
    SelectHeroFirstTime* choice = nullptr;
    // Stays null until MakeLogin is called.
    LoginManager* login = nullptr;
};

// Kept outside HomeBench because its default member values are needed by the `= {}` argument of
// the constructor. GCC and Clang reject that for a struct nested in the class still being defined.
struct HomeBenchOptions {
    bool holdAnswers = false;
    uint64_t seed = 1;
    int startQuality = 1;
    bool withLogin = false;
};

// A windowless world (null renderer starting at quality `startQuality`, animation) with
// the home screens on the fake back-end, signed in, after their first frame. With
// `holdAnswers` the back-end's answers wait until Deliver(), so a test can act while a
// write is in flight. The world's preference store is a fresh file; the arena scene only
// counts its loads.
struct HomeBench {
    static constexpr double kDt = 0.05;

    using Options = HomeBenchOptions;

    explicit HomeBench(Options o = {})
        : options(o), world(MakeWorldOptions(dir, o.seed)),
          fake(std::make_shared<backend::FakeBackendClient>(o.holdAnswers ? held : world.dispatcher())) {
        RendererOptions r;
        r.null = true;
        r.qualityLevel = o.startQuality;
        InstallRenderer(world, r);
        InstallAnimation(world);
        HomeManager::BindMessages(world.messages());
        SelectHeroFirstTime::BindMessages(world.messages());
        // The callback captures `this`, so a bench has to stay at the address where it was built.
        world.RegisterScene(GameManagerAll::kArenaScene, [this](World&) { ++arenaLoads; });
        // The sign-in is answered before the screen exists, so the first-frame hooks already find
        // a signed-in client. When answers are held, Deliver() must release this one too.
        fake->Login("home-device", true, {}, nullptr, nullptr);
        Deliver();
        screen = std::make_unique<HomeScreen>(world);
        // Set after the screen is built but before its first frame, so work started by the
        // first-frame hooks goes to the fake.
        screen->gm->backendClient = fake;
        if (o.withLogin) {
            screen->MakeLogin(fake, world.preferences());
        }
        Frame();
    }

    // Static because it runs while the members are still being initialised; it relies on its
    // arguments alone.
    static WorldOptions MakeWorldOptions(const TempDir& d, uint64_t seed) {
        WorldOptions w;
        w.seed = seed;
        w.preferencesPath = d.File("preferences");
        return w;
    }

    void Frame() { world.Frame(kDt); }
    void Run(double seconds) {
        // Adding 0.5 rounds to the nearest frame count. 0.15 / 0.05 comes out just below 3 in
        // floating point and would be cut to 2 frames; with the 0.5 it gives 3. Less than half a
        // step, such as 0.02, runs no frame.
        for (int i = 0, n = static_cast<int>(seconds / kDt + 0.5); i < n; ++i) {
            Frame();
        }
    }
    // The back-end's answers so far (held ones; the others come with the frames).
    void Deliver() {
        // Releasing held answers leaves the world's time where it is, while the other branch moves
        // it on by one step of 0.05 s. Tests that count time must allow for that.
        if (options.holdAnswers) {
            held.RunPending();
        } else {
            world.Frame(kDt);
        }
    }
    int CallsOf(backend::BackendOp op) const {
        // Counts over the fake's call log, which includes what the first frame caused. To check
        // one action, compare with a count taken before it.
        const auto& calls = fake->Calls();
        return static_cast<int>(std::count(calls.begin(), calls.end(), op));
    }
    int Writes() const { return CallsOf(backend::BackendOp::UpdatePlayerData); }
    std::string Stored(const std::string& key) const {
        const auto& data = fake->StoredData();
        auto it = data.find(key);
        // The marker tells a key that was not stored from one stored as an empty string.
        return it != data.end() ? it->second : "<missing>";
    }

    HomeScreen& s() { return *screen; }
    HomeManager& home() { return *screen->home; }
    GameManagerAll& gm() { return *screen->gm; }

    // Members are initialised in this order and destroyed in reverse. The folder must precede the
    // world, whose options take a path from it; the world and the held queue must precede the
    // fake, which is given one of their dispatchers. The screen goes before the world it refers
    // to.
    Options options;
    TempDir dir;
    World world;
    MainThreadDispatcher held;
    std::shared_ptr<backend::FakeBackendClient> fake;
    std::unique_ptr<HomeScreen> screen;
    int arenaLoads = 0;
};

} // namespace cagebreak::test
