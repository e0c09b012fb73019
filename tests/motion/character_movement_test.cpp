// Movement: running and turning, the rigid-body modes, shot cadence and alignment, the
// roll and footsteps.

#include "../combat/combat_fixture.h"
#include "platform/anim/animator.h"
#include "scenes/combat_templates.h"

#include <gtest/gtest.h>

namespace cagebreak {
namespace {

using test::CombatFixture;
using test::FighterOptions;
using test::FighterParts;

struct MoverFixture : CombatFixture {
    FighterParts p;
    Animator* anim = nullptr;

    MoverFixture() {
        BindCombatMessages(world.messages());
        p = Fighter("P", Vec3(0), FighterOptions{.team = 0});
        WeaponDef w;
        w.fireTimes = {0.1f};
        w.shotClip = 0.4f;
        anim = &p.root().AddComponent<Animator>(
            BuildAnimatorController(HeroAnimatorDef("Hero", w), world.messages()).value());
        p.mv->animator = Handle<Animator>(anim);
        p.mv->waitNextShoot = 0.5f;
        p.mv->shotClipLength = 0.4f;
        Frames(1);
    }
    Vec3 Pos() const { return p.root().transform().position(); }
    float Yaw() const { return YawOf(p.root().transform()); }
    void MoveFor(Vec3 input, int frames) {
        for (int i = 0; i < frames; ++i) {
            p.mv->Move(input);
            world.Frame(1.0 / 50);
        }
    }
};

TEST(Move, RunsAlongTheInputAndTurnsOnlyForLongInputs) {
    MoverFixture f;
    float yaw = f.Yaw();
    f.MoveFor(Vec3(0.2f, 0, 0), 25); // half a second, too short to turn
    EXPECT_NEAR(f.Pos().x, 0.2f * 4 * 0.5f, 0.02f);
    EXPECT_NEAR(f.Yaw(), yaw, 0.01f);
    EXPECT_GT(f.anim->GetFloat("V"), 0.5f);
    f.MoveFor(Vec3(1, 0, 0), 100);
    EXPECT_NEAR(f.Yaw(), 90, 1.0f);
    EXPECT_EQ(f.Pos().y, 0.0f);
    EXPECT_EQ(f.p.rb->constraints(), ConstraintsOf(RigidMode::Moving));
    f.MoveFor(Vec3(0), 1);
    EXPECT_TRUE(f.p.mv->rigidIsFree);
    EXPECT_EQ(f.p.rb->constraints(), ConstraintsOf(RigidMode::Frozen));
}

TEST(Move, APendingShotStopsTheRunTurnsTowardTheAimAndTriggersOnce) {
    MoverFixture f;
    f.p.mv->Aim(Vec3(0, 5, -10)); // behind; the aim keeps the fighter's own height
    EXPECT_EQ(f.p.mv->target, Vec3(0, 0, -10));
    f.p.mv->Shoot();
    ASSERT_TRUE(f.p.mv->shoting);
    Vec3 start = f.Pos();
    f.MoveFor(Vec3(1, 0, 0), 5);
    EXPECT_EQ(f.Pos(), start); // no translation while the shot is pending
    EXPECT_EQ(f.p.rb->constraints(), ConstraintsOf(RigidMode::Moving));
    EXPECT_FALSE(f.p.mv->trigerShoot); // not facing yet
    int frames = 0;
    while (!f.p.mv->trigerShoot && frames < 200) {
        f.MoveFor(Vec3(0), 1);
        ++frames;
    }
    EXPECT_TRUE(f.p.mv->trigerShoot);
    EXPECT_GT(frames, 3); // it had to turn first
    EXPECT_NEAR(std::abs(f.Yaw()), 180, 2.0f);
}

// The player's flame is one burst per press: once it fires, the pending shot is over (a
// bot keeps it until its brain clears it, see the bots' movement tests), while a gun's
// shot stays pending until its end event.
TEST(Shoot, APlayersFlameEndsThePendingShotAndAGunsDoesNot) {
    for (bool flame : {true, false}) {
        CombatFixture f;
        BindCombatMessages(f.world.messages());
        FighterParts p = f.Fighter("P", Vec3(0), FighterOptions{.team = 0, .flame = flame});
        WeaponDef w;
        w.flame = flame;
        w.fireTimes = {0.1f};
        w.shotClip = 0.4f;
        auto& anim = p.root().AddComponent<Animator>(
            BuildAnimatorController(HeroAnimatorDef("Hero", w), f.world.messages()).value());
        p.mv->animator = Handle<Animator>(&anim);
        f.Frames(1);
        p.mv->Aim(p.root().transform().position() + p.root().transform().forward() * 5.0f); // already facing
        p.mv->Shoot();
        p.mv->Move(Vec3(0));
        EXPECT_TRUE(p.mv->trigerShoot) << flame;
        EXPECT_EQ(p.mv->shoting, !flame) << flame;
    }
}

TEST(Shoot, CadenceTheEndEventAndTheSafetyTimer) {
    MoverFixture f;
    f.p.mv->Shoot(); // the first call after the start is accepted
    EXPECT_TRUE(f.p.mv->shoting);
    f.p.mv->shoting = false;
    f.Frames(10); // 0.2 s
    f.p.mv->Shoot();
    EXPECT_FALSE(f.p.mv->shoting);
    f.Frames(16);
    f.p.mv->Shoot();
    ASSERT_TRUE(f.p.mv->shoting);

    // Facing the aim: the trigger goes at once, and the clip's end event clears the shot.
    f.p.mv->Aim(f.Pos() + f.p.root().transform().forward() * 5.0f);
    f.p.mv->Move(Vec3(0));
    ASSERT_TRUE(f.p.mv->trigerShoot);
    f.MoveFor(Vec3(0), 25);
    EXPECT_FALSE(f.p.mv->trigerShoot);
    EXPECT_FALSE(f.p.mv->shoting);

    // Without an end event the flags clear 0.5 s after the clip's length.
    f.Frames(30);
    f.p.mv->animator.reset();
    f.p.mv->Shoot();
    f.p.mv->Move(Vec3(0));
    ASSERT_TRUE(f.p.mv->trigerShoot);
    f.MoveFor(Vec3(0), 43); // 0.86 s
    EXPECT_TRUE(f.p.mv->trigerShoot);
    f.MoveFor(Vec3(0), 4);
    EXPECT_FALSE(f.p.mv->trigerShoot);
}

TEST(Roll, RestoresTheFacingAndFreezesAndIgnoresRepeats) {
    MoverFixture f;
    Quat before = EulerToQuat(Vec3(0, 30, 0));
    f.p.root().transform().SetRotation(before);
    f.p.mv->Roll_2();
    EXPECT_TRUE(f.p.mv->rolling);
    EXPECT_EQ(f.p.rb->constraints(), ConstraintsOf(RigidMode::Rolling));
    f.p.root().transform().SetRotation(EulerToQuat(Vec3(0, 120, 0)));
    f.p.mv->Roll_2(); // ignored: the facing to give back stays the first one
    f.p.root().transform().SetPosition(Vec3(1, 0.4f, 1));
    f.p.mv->EndRoll();
    EXPECT_FALSE(f.p.mv->rolling);
    EXPECT_LT(Angle(f.p.root().transform().rotation(), before), 0.01f);
    EXPECT_EQ(f.Pos(), Vec3(1, 0, 1));
    EXPECT_TRUE(f.p.mv->rigidIsFree);
    EXPECT_EQ(f.p.rb->constraints(), ConstraintsOf(RigidMode::Frozen));
    // An end without a roll keeps the facing.
    Quat now = EulerToQuat(Vec3(0, 200, 0));
    f.p.root().transform().SetRotation(now);
    f.p.mv->EndRoll();
    EXPECT_LT(Angle(f.p.root().transform().rotation(), now), 0.01f);
}

TEST(Roll, ThePlayersRollMovesByTheClipsRootMotionAndEndsByItsEvent) {
    MoverFixture f;
    f.p.mv->Roll();
    EXPECT_TRUE(f.anim->applyRootMotion());
    f.MoveFor(Vec3(1, 0, 0), 25); // the move is ignored while rolling
    EXPECT_TRUE(f.p.mv->rolling);
    f.MoveFor(Vec3(0), 10);
    EXPECT_FALSE(f.p.mv->rolling);
    EXPECT_FALSE(f.anim->applyRootMotion());
    EXPECT_NEAR(f.Pos().z, 4.5f, 0.1f);
    EXPECT_NEAR(f.Pos().x, 0.0f, 0.01f);
}

TEST(Roll, ARollWhoseEndEventNeverComesEndsAfterItsClipAndHalfASecond) {
    MoverFixture f;
    f.p.mv->animator.reset(); // no clip: no end event
    f.p.mv->Roll_2();
    f.MoveFor(Vec3(0), 50); // 1.0 s of 1.1
    EXPECT_TRUE(f.p.mv->rolling);
    f.MoveFor(Vec3(0), 8);
    EXPECT_FALSE(f.p.mv->rolling);
    EXPECT_TRUE(f.p.mv->rigidIsFree);
}

TEST(FootStep, PlaysARateLimitedClipOnlyWhenThereIsOne) {
    for (size_t clips : {0u, 1u, 3u}) {
        MoverFixture f;
        for (size_t i = 0; i < clips; ++i) {
            f.p.mv->Footsteps.push_back(FootstepSound(static_cast<int>(i)));
        }
        f.p.mv->FootStepsRate = 0.3f;
        AudioSource& a = *f.p.mv->Audio.get();
        f.Frames(20);
        f.p.mv->FootStep();
        f.p.mv->FootStep(); // too soon
        EXPECT_EQ(a.voiceCount(), clips == 0 ? 0 : 1) << clips;
    }
}

} // namespace
} // namespace cagebreak
