/*
 * Gives every shop test a freshly built world that is driven by button names and read back through
 * texts, panel states and the back-end's call list. The constructor installs the engine parts and
 * message bindings, starts the sign-in, builds the game-wide object, the home screen and the shop,
 * and runs one frame so that the tests begin signed in. A test then edits the profile or price
 * lists, presses buttons, and calls Answer when it wants the pending write settled. Purchase
 * results travel from the back-end through the game-wide object's hooks to the shop, so anything
 * checked before Answer is the waiting state.
 */
#pragma once
// A minimal hero shop: the shop's panels and texts as plain objects, three hero cards
// with a tiny preview (level tables and an animator), a home screen with its stand,
// music and listener, and a game-wide object on the fake back-end whose hooks reach the
// shop the way the home scene wires them.
//
// Heroes: 0 "Alpha" (100 coins, 10 diamonds), 1 "Brute" (coin price "not", 20 diamonds),
// 2 "Comet" (300 coins, 30 diamonds). Level-ups cost 50 / 5 from level 1 and 80 / 8 from
// level 2. Every preview has speeds 3.5, 4, 4.5, health 1000, 1200, 1400 and damage 10,
// 12.5, 15 for levels 1-3.

#include "fighter/character_stat.h"
#include "home/home_manager.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/backend/fake_backend_client.h"
#include "platform/core/log.h"
#include "platform/core/preferences.h"
#include "platform/ui/widgets.h"
#include "profile/game_manager_all.h"
#include "profile/hero_shop.h"
#include "profile/hero_shop_controller.h"
#include "profile/rota_object.h"
#include "profile/shop_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace cagebreak::test {

// Test suites derive from this class. The framework builds a new instance per test, so profile,
// prices and open panels never carry over between tests, only between the cases looped over inside
// one.
class ShopFixture : public ::testing::Test {
protected:
    // A quarter of a second is exact in binary, so frame counts turn into times without drift: 13
    // frames are 3.25 s and 19 are 4.75 s.
    static constexpr double kDt = 0.25;

    // The order matters: installs and bindings precede the objects that use them, and
    // previewController must exist before MakeShop, whose card templates copy the pointer.
    ShopFixture() {
        InstallAnimation(world);
        InstallAudio(world, AudioOptions{.null = true, .masterVolume = 1, .backgroundSynthesis = false});
        ShopManager::BindMessages(world.messages());
        HeroShop::BindMessages(world.messages());
        HeroShopController::BindMessages(world.messages());

        AnimatorControllerDef def;
        def.name = "Preview";
        def.parameters = {{"Shoot", ParameterType::Trigger}};
        def.clips = {AnimationClip{.name = "Idle", .duration = 1, .loop = true}};
        def.states = {{.name = "Idle", .clip = "Idle"}};
        previewController = BuildAnimatorController(def, world.messages()).value();

        // Signs in before the objects exist; the answer is delivered by the frame at the end. This
        // call is not a player data write, so Writes() still starts at 0.
        fake->Login("device-shop", true, {}, nullptr, nullptr);
        MakeGameManager();
        MakeHome();
        MakeShop();
        Frame(); // the sign-in's answer, and every Start
    }
    ~ShopFixture() override { std::filesystem::remove(prefsPath); }

    void Frame(double dt = kDt) { world.Frame(dt); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            Frame();
        }
    }
    // Delivers the back-end's answers.
    void Answer() { Frame(1.0 / 60); }

    // Counts player data writes since the start of the test, at the moment they are sent and
    // whether or not they later fail. Tests with several cases therefore compare against a count
    // taken beforehand.
    int Writes() const {
        int n = 0;
        for (auto op : fake->Calls()) {
            n += op == backend::BackendOp::UpdatePlayerData ? 1 : 0;
        }
        return n;
    }

    // Sends a button's name to the shop, as its button would.
    void Press(const char* name) { EXPECT_EQ(shopObject->SendMessage(name), 1) << name << " is bound"; }
    // Selects a hero as a touch on its card would and expects exactly one receiver. The id indexes
    // the cards directly, so it must be 0, 1 or 2.
    void Tap(int heroId) { EXPECT_EQ(cards[static_cast<size_t>(heroId)]->gameObject().SendMessage("Select"), 1); }

    // An empty handle or a destroyed object counts as hidden. Only the object's own flag is read,
    // so a panel can be reported as shown while the shop panel around it is closed.
    static bool Shown(const Handle<GameObject>& o) { return o && o->activeSelf(); }
    static bool Shown(const Handle<Text>& t) { return t && t->gameObject().activeSelf(); }
    // The marker keeps a missing text apart from one that is present but empty, which some tests
    // expect.
    static std::string TextOf(const Handle<Text>& t) { return t ? t->text : "<none>"; }

    GameObject* Preview() const { return shop->heroPos->child(0); }

    // A preview hero: level tables and an animator with a "Shoot" trigger.
    Template PreviewTemplate(const std::string& name) {
        // A local copy lets the builder below hold the controller itself instead of reaching back
        // into the fixture through this.
        auto controller = previewController;
        return Template{name, true, [controller](GameObject& root) {
                            auto& stat = root.AddComponent<CharacterStat>();
                            // The tables are indexed by level minus one: level 2 reads entry 1,
                            // which is speed 4, health 1200 and damage 12.5.
                            stat.speeds = {3.5f, 4.0f, 4.5f};
                            stat.maxHealths = {1000, 1200, 1400};
                            stat.damages = {10.0f, 12.5f, 15.0f};
                            root.AddComponent<Animator>(controller);
                        }};
    }

    // Members are built in this order and destroyed in reverse. The log sink comes first so that
    // it covers the world's whole life, and the world precedes the back-end, which takes its
    // dispatcher.
    MemoryLogSink logs;
    World world;
    std::shared_ptr<backend::FakeBackendClient> fake = std::make_shared<backend::FakeBackendClient>(world.dispatcher());
    std::shared_ptr<const AnimatorController> previewController;
    std::string prefsPath;

    // Plain pointers into the world, which owns the objects. They dangle once their object is
    // destroyed, so a test that expects a destruction takes a Handle beforehand.
    GameManagerAll* gm = nullptr;
    HomeManager* home = nullptr;
    GameObject* homePreview = nullptr;
    ShopManager* shop = nullptr;
    GameObject* shopObject = nullptr;
    GameObject* turntable = nullptr;
    std::vector<HeroShop*> cards;
    // Given to the home screen in MakeHome and compared with the confirmation title's colour, so
    // both sides use the same value.
    const Color coinColor = Color::Hex(0xffc83d);
    const Color diamondColor = Color::Hex(0x5fdcff);

private:
    void MakeGameManager() {
        Template t{"GameManagerAll", true, [](GameObject& root) { root.AddComponent<GameManagerAll>(); }};
        gm = world.Instantiate(t, Vec3(0), IdentityQuat()).GetComponent<GameManagerAll>();
        gm->backendClient = fake;
        // Indexed by hero id and kept as text. A test that needs a hero without a coin price
        // writes "not" into its entry before opening the shop.
        gm->coin_prices = {"100", "200", "300"};
        gm->diamond_prices = {"10", "20", "30"};
        // Indexed by current level minus one. Two entries cover three levels: entry 0 pays for
        // level 1 to 2 and entry 1 for level 2 to 3.
        gm->uplevel_coin_prices = {"50", "80"};
        gm->uplevel_diamond_prices = {"5", "8"};
        // Only Comet is owned, at level 1, and it is also the hero in use, so a plain OpenShop
        // shows a hero that can be levelled up.
        gm->user.hero_list = {"0", "0", "1"};
        gm->user.character_use = 2;
        gm->user.coin = 1000;
        gm->user.diamond = 1000;
        // As the home scene wires them: through the singleton, which may be gone.
        gm->hooks.onBuyComplete = [] {
            if (ShopManager* s = ShopManager::Instance()) {
                s->BuyComplete();
            }
        };
        gm->hooks.onPurchaseFailed = [] {
            if (ShopManager* s = ShopManager::Instance()) {
                s->PurchaseFailed();
            }
        };
    }

    void MakeHome() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Suite and test name make the file unique, so tests running side by side do not share
        // preferences. A leftover from an aborted run is removed before use.
        prefsPath = ::testing::TempDir() + "shop_" + info->test_suite_name() + "_" + info->name();
        std::filesystem::remove(prefsPath);
        GameObject& o = world.CreateObject("Home");
        home = &o.AddComponent<HomeManager>();
        home->preferences = std::make_shared<Preferences>(prefsPath);
        home->coinColor = coinColor;
        home->diamondColor = diamondColor;
        GameObject& stand = world.CreateObject("HomeStand");
        // The floor shows the difference between removing the hero and emptying the stand: two
        // children with the preview, one without it.
        world.CreateObject("Floor", &stand);
        homePreview = &world.CreateObject("HomePreview", &stand);
        home->heroPos = &stand;
        home->audioListener = &world.CreateObject("HomeCamera").AddComponent<AudioListener>();
        // Already playing when the test starts, so that a stop by the shop can be observed.
        auto& music = world.CreateObject("Music").AddComponent<AudioSource>();
        music.SetClip(SoundId::Flame);
        music.loop = true;
        music.Play();
        home->audioSource = &music;
    }

    GameObject& Panel(const char* name, GameObject& parent, bool active = true) {
        GameObject& o = world.CreateObject(name, &parent);
        o.SetActive(active);
        return o;
    }
    Handle<Text> AddText(const char* name, GameObject& parent, bool active = true) {
        GameObject& o = world.CreateObject(name, &parent);
        auto& t = o.AddComponent<Text>();
        o.SetActive(active);
        return &t;
    }

    void MakeShop() {
        shopObject = &world.CreateObject("ShopManager");
        shop = &shopObject->AddComponent<ShopManager>();
        // The shop starts closed, and its listener starts disabled because the home screen's one
        // is active.
        GameObject& panel = Panel("ShopPanel", *shopObject, false);
        shop->ShopPanel = &panel;
        shop->audioListener = &world.CreateObject("ShopCamera").AddComponent<AudioListener>();
        shop->audioListener->SetEnabled(false);

        turntable = &world.CreateObject("Turntable");
        turntable->transform().SetPosition(Vec3(0, 0, 10));
        // Starts at 30 degrees, not at the identity, so that turning the stand back to its start
        // cannot be confused with resetting the rotation to zero.
        turntable->transform().SetRotation(AngleAxis(30, vec::Up));
        GameObject& heroPos = world.CreateObject("HeroPos", turntable);
        // One unit above the turntable, which puts the hero at (0, 1, 10); the confetti is
        // expected five units higher, at (0, 6, 10).
        heroPos.transform().SetLocalPosition(Vec3(0, 1, 0));
        shop->heroPos = &heroPos;
        auto& rota = world.CreateObject("Turn", &panel).AddComponent<RotaObject>();
        rota.baseHero = turntable;
        shop->rotaObject = &rota;

        shop->txtNameHeroSelected = AddText("HeroName", panel);
        GameObject& buy = Panel("BuyPanel", panel);
        shop->buyPanel = &buy;
        GameObject& coinBtn = Panel("BuyCoinButton", buy);
        shop->coinBtn = &coinBtn;
        shop->txtBuyCoin = AddText("BuyCoinPrice", coinBtn);
        shop->txtBuyDiamond = AddText("BuyDiamondPrice", buy);
        GameObject& select = Panel("SelectPanel", panel);
        shop->selectPanel = &select;
        GameObject& up = Panel("UpLevel", select);
        shop->upLevel = &up;
        shop->txtCoinUplevel = AddText("UpCoin", up);
        shop->txtDiamondUpLevel = AddText("UpDiamond", up);
        GameObject& target = Panel("TargetLevel", select);
        shop->targetLevel = &target;
        // The three rows are speed, health and damage, in the order in which the tests list the
        // expected texts.
        for (size_t i = 0; i < 3; ++i) {
            shop->txtCurrentLevel[i] = AddText("Current", panel);
            shop->txtTargetLevel[i] = AddText("Target", target);
        }
        shop->txtLevelC = AddText("LevelC", panel);
        shop->txtLevelT = AddText("LevelT", target);
        shop->txtLevelMax = AddText("LevelMax", panel);
        shop->txtNotice = AddText("Notice", panel, false);

        GameObject& confirm = Panel("ConfirmPanel", panel, false);
        shop->confirmPanel = &confirm;
        shop->txtConfirmTitle = AddText("ConfirmTitle", confirm);
        shop->imgConfirmAvt = &world.CreateObject("ConfirmAvt", &confirm).AddComponent<Image>();
        shop->notEnoughPanel = &Panel("NotEnoughPanel", panel, false);
        GameObject& upConfirm = Panel("UpLevelPanel", panel, false);
        shop->UpLevelPanel = &upConfirm;
        shop->txtCoinUpLevConfirm = AddText("UpCoinConfirm", upConfirm);
        shop->txtDiamondUpLevConfirm = AddText("UpDiamondConfirm", upConfirm);
        shop->hidePanel = &Panel("HidePanel", panel, false);
        // Builds nothing inside; the name alone lets a test find the burst in the world.
        shop->ConffetiEffect = Template{"Confetti", true, [](GameObject&) {}};

        const char* names[] = {"Alpha", "Brute", "Comet"};
        const Icon portraits[] = {Icon::Person, Icon::Star, Icon::Trophy};
        GameObject& list = Panel("Cards", panel);
        // The id is also the index into heroShops, cards and the price lists, so the cards have to
        // be added in this order.
        for (int id = 0; id < 3; ++id) {
            GameObject& c = world.CreateObject("ShopCard" + std::to_string(id), &list);
            auto& card = c.AddComponent<HeroShop>();
            card.id = id;
            card.nameHero = names[id];
            card.txtCoin = AddText("Coin", c);
            card.txtDiamond = AddText("Diamond", c);
            card.txtName = AddText("Name", c);
            card.lockPanel = &Panel("Lock", c);
            // Each card has a different icon, which lets a test tell whose portrait the
            // confirmation shows.
            card.avt = &world.CreateObject("Avt", &c).AddComponent<Image>(Sprite::MakeIcon(portraits[id]));
            card.heroPrefap = PreviewTemplate(std::string("Preview") + names[id]);
            shop->heroShops.emplace_back(&card);
            cards.push_back(&card);
        }
    }
};

} // namespace cagebreak::test
