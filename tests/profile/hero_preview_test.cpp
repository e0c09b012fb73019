// The preview on a turntable: dragging turns the stand, a tap fires the shown hero, and
// the hero's shot animation fires projectiles from its muzzles in turn or switches its
// flame.

#include "platform/anim/animator.h"
#include "platform/anim/stock_clips.h"
#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/ui/ui_fixture.h"
#include "profile/hero_shop_controller.h"
#include "profile/rota_object.h"

#include <gtest/gtest.h>

#include <vector>

namespace cagebreak {
namespace {

// Looks at root objects only, so a match parented under another object is not counted.
int CountNamed(const World& world, std::string_view name) {
    int n = 0;
    for (GameObject* o : world.Roots()) {
        n += o->name() == name ? 1 : 0;
    }
    return n;
}

// --- The turntable -----------------------------------------------------------------------------

class RotaObjectTest : public testing::UiFixture {
protected:
    RotaObjectTest() {
        InstallAnimation(world);
        HeroShopController::BindMessages(world.messages());
        stand = &world.CreateObject("Stand");
        // Away from the origin, so a turn about the world's centre would also move the stand and
        // fail the position check.
        stand->transform().SetPosition(Vec3(1, 2, 3));
        // Fully transparent but fills the canvas, so presses at (640, 360) land on it without
        // anything being drawn.
        Image& area =
            theme::CreateImage(*canvas, "TurnArea", Sprite::Solid(), theme::Layout::Fill(), Color(0, 0, 0, 0));
        rota = &area.gameObject().AddComponent<RotaObject>();
        rota->baseHero = stand;
        // Half a degree per unit dragged: 20 to the right gives a yaw of -10.
        rota->speedRota = 0.5f;
        Frame();
    }

    // One press that moves through `points` and is released at the last.
    void Drag(const std::vector<Vec2>& points) {
        // A frame follows each step so that the press, every move and the release are handled
        // separately. `points` must not be empty, as front() and back() need an element.
        Down(points.front());
        Frame();
        for (size_t i = 1; i < points.size(); ++i) {
            Move(points[i]);
            Frame();
        }
        Up(points.back());
        Frame();
    }

    // A hero on the stand whose "Shoot" trigger plays a shot firing "_Shoot" once.
    Animator& MakeShootingHero() {
        AnimatorControllerDef def;
        def.name = "Hero";
        def.parameters = {{"Shoot", ParameterType::Trigger}};
        // The last two names are messages the clip sends. The path is trigger, Shot state, clip
        // event, then the handler on HeroShopController.
        def.clips = {stock::IdleClip(), stock::ShotClip("Shot", 0.1f, 0.35f, "_Shoot", "_EndShoot")};
        def.states = {{.name = "Idle", .clip = "Idle"}, {.name = "Shot", .clip = "Shot"}};
        def.transitions = {{.from = "Idle", .to = "Shot", .conditions = {{"Shoot"}}}};
        GameObject& hero = world.CreateObject("Hero", stand);
        // The gun goes on the same object as the Animator, where the clip's messages arrive.
        auto& gun = hero.AddComponent<HeroShopController>();
        gun.shotPoint = {&world.CreateObject("Muzzle", &hero)};
        gun.bulletPrefap = Template{"Bullet", true, [](GameObject&) {}};
        // Uses the message table that the fixture's constructor filled through BindMessages, which
        // is where "_Shoot" gets its handler.
        return hero.AddComponent<Animator>(BuildAnimatorController(def, world.messages()).value());
    }

    GameObject* stand = nullptr;
    RotaObject* rota = nullptr;
};

TEST_F(RotaObjectTest, DraggingTurnsTheStandAboutUpThroughItself) {
    struct Case {
        const char* name;
        std::vector<Vec2> points;
        float yaw; // degrees
    };
    const Vec2 c(640, 360);
    // Yaw is -0.5 times the net horizontal travel. In the third case the pointer ends 10 left of
    // its start, so the 30 to the right cancels out and 5 degrees remain.
    const Case cases[] = {
        {"right: clockwise seen from above", {c, c + Vec2(20, 0)}, -10},
        {"left", {c, c + Vec2(-40, 0)}, 20},
        {"there and back in one press", {c, c + Vec2(30, 0), c + Vec2(-10, 0)}, 5},
        {"up and down does not turn", {c, c + Vec2(0, 60), c + Vec2(0, -60)}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each drag adds to the current rotation, so without this reset the second case would end
        // at 10 degrees instead of 20.
        stand->transform().SetRotation(IdentityQuat());
        Drag(k.points);
        Quat expected = AngleAxis(k.yaw, vec::Up);
        EXPECT_LT(Angle(stand->transform().rotation(), expected), 0.01f);
        EXPECT_LT(Distance(stand->transform().position(), Vec3(1, 2, 3)), 1e-5f) << "turns in place";
    }
}

TEST_F(RotaObjectTest, ATapFiresTheShownHeroAndADragDoesNot) {
    const Vec2 c(640, 360);
    Tap(c); // no hero shown yet: nothing to fire
    rota->animator = &MakeShootingHero();
    // The animator is already set here, so a count of zero comes from the drag not being taken as
    // a tap.
    Drag({c, c + Vec2(80, 0)});
    // Waits as long as the tap below does, so the zero is not just a look taken before the firing
    // frame.
    for (int i = 0; i < 30; ++i) {
        Frame();
    }
    EXPECT_EQ(CountNamed(world, "Bullet"), 0);

    Tap(c);
    for (int i = 0; i < 30; ++i) {
        Frame();
    }
    EXPECT_EQ(CountNamed(world, "Bullet"), 1) << "the shot's firing frame called _Shoot";
}

// --- The preview's weapon ----------------------------------------------------------------------

class HeroShopControllerTest : public ::testing::Test {
protected:
    HeroShopControllerTest() {
        // The null option is used, yet voices are still counted, which the tests rely on through
        // voiceCount().
        InstallAudio(world, AudioOptions{.null = true, .masterVolume = 1, .backgroundSynthesis = false});
        HeroShopController::BindMessages(world.messages());
        // The voice on the hero's root, the controller on its body, as a preview has them.
        hero = &world.CreateObject("Hero");
        voice = &hero->AddComponent<AudioSource>();
        body = &world.CreateObject("Body", hero);
        // Added after the voice exists on the parent, because the controller looks for its
        // AudioSource when it wakes.
        gun = &body->AddComponent<HeroShopController>();
        gun->bulletPrefap = Template{"Bullet", true, [](GameObject&) {}};
        gun->shootSound = SoundId::ShotRifle;
        // The muzzles differ in place and in angle (-10 and 10 degrees), so a bullet's pose shows
        // which one fired it.
        for (float x : {-0.5f, 0.5f}) {
            GameObject& m = world.CreateObject("Muzzle", body);
            m.transform().SetLocalPosition(Vec3(x, 1, 1));
            m.transform().SetLocalRotation(AngleAxis(x * 20, vec::Up));
            gun->shotPoint.emplace_back(&m);
        }
        // Moves and turns the hero so that local and world poses differ. The first muzzle's yaw of
        // -10 becomes 80 in the world, and a bullet given the local pose would fail.
        hero->transform().SetPosition(Vec3(0, 0, 10));
        hero->transform().SetRotation(AngleAxis(90, vec::Up));
    }

    // SendMessage returns how many handlers took the message; 1 rules out both an unbound name and
    // a double call.
    void Send(const char* name) { EXPECT_EQ(body->SendMessage(name), 1) << name << " is bound"; }

    std::vector<GameObject*> Bullets() const {
        std::vector<GameObject*> out;
        for (GameObject* o : world.Roots()) {
            if (o->name() == "Bullet") {
                out.push_back(o);
            }
        }
        return out;
    }

    // Declared before the world so that it is destroyed after it and can still take messages
    // logged during teardown.
    MemoryLogSink logs;
    World world;
    GameObject* hero = nullptr;
    GameObject* body = nullptr;
    AudioSource* voice = nullptr;
    HeroShopController* gun = nullptr;
};

TEST_F(HeroShopControllerTest, ShotsTakeTheMuzzlesInTurnAndEndShootStartsOver) {
    EXPECT_EQ(gun->audio.get(), voice) << "found on the hero when it woke";
    for (const char* e : {"_Shoot", "_Shoot", "_Shoot", "_EndShoot", "_Shoot"}) {
        Send(e);
    }
    // With two muzzles the third shot wraps to 0 and leaves the index at 1. "_EndShoot" sets it
    // back, so the fourth shot uses 0 again, not 1.
    const size_t expected[] = {0, 1, 0, 0};
    auto bullets = Bullets();
    // Stops the test here on a wrong count, since the loop below indexes four bullets.
    ASSERT_EQ(bullets.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Transform& m = gun->shotPoint[expected[i]]->transform();
        EXPECT_LT(Distance(bullets[i]->transform().position(), m.position()), 1e-5f);
        EXPECT_LT(Angle(bullets[i]->transform().rotation(), m.rotation()), 0.01f);
    }
    EXPECT_EQ(voice->voiceCount(), 4) << "one sound per shot";
}

TEST_F(HeroShopControllerTest, AGoneMuzzleOrABadIndexNeverStopsTheTurn) {
    // The slot stays in shotPoint though its object is gone, so the turn still counts two muzzles:
    // the first shot makes no bullet but moves the index to 1.
    world.Destroy(*gun->shotPoint[0].get());
    Send("_Shoot");
    EXPECT_TRUE(Bullets().empty());
    EXPECT_EQ(gun->shotIndex, 1);
    Send("_Shoot");
    EXPECT_EQ(Bullets().size(), 1u);
    EXPECT_EQ(gun->shotIndex, 0);

    // Past the end of a two-entry list. The shot logs the index, adds no bullet and leaves the
    // index at 1, back in range.
    gun->shotIndex = 5;
    Send("_Shoot");
    EXPECT_TRUE(logs.Contains("muzzle index 5"));
    EXPECT_EQ(gun->shotIndex, 1);

    gun->shotPoint.clear();
    Send("_Shoot");
    // Still the single bullet from the second shot, so neither the bad index nor the empty list
    // produced one.
    EXPECT_EQ(Bullets().size(), 1u);
}

TEST_F(HeroShopControllerTest, AFlameIsSwitchedOnWithItsSoundAndOffAgain) {
    GameObject& flame = world.CreateObject("Flame", body);
    // Starts switched off so that the check after "_Throw" sees a real change.
    flame.SetActive(false);
    gun->flame = &flame;
    // With no bullet template the hero has only its flame, and the muzzles left in shotPoint must
    // not fire.
    gun->bulletPrefap.reset();
    Send("_Throw");
    EXPECT_TRUE(flame.activeSelf());
    EXPECT_EQ(voice->voiceCount(), 1);
    Send("_EndThrow");
    EXPECT_FALSE(flame.activeSelf());
    EXPECT_TRUE(Bullets().empty());
}

} // namespace
} // namespace cagebreak
