// The aim indicator of the real fighter templates: a line on the floor from the hero
// toward the aim, in the team's colour, every part of it drawn at every quality level.

#include "fighter/character.h"
#include "match/arena_manager.h"
#include "motion/character_movement.h"
#include "platform/core/world.h"
#include "platform/render/effects.h"
#include "platform/render/renderer.h"
#include "scenes/arena_session.h"
#include "scenes/fighter_templates.h"
#include "scenes/hero_table.h"
#include "scenes/looks/team_palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace cagebreak {
namespace {

// The argument true takes in inactive children, so the list is the same whether or not the
// indicator is switched on. The pointers belong to the character's objects and last only as long
// as they do.
std::vector<SpriteRenderer*> Parts(const Character& c) {
    std::vector<SpriteRenderer*> parts;
    c.indicator->GetComponentsInChildren(parts, true);
    return parts;
}

// A sprite's own +Y (its length, and where a triangle points) on the floor.
Vec3 LengthAxis(const SpriteRenderer& s) {
    // The rotation is in degrees about the vertical. At 0 the axis is world +Z; at 90 it is (-1,
    // 0, 0), so positive angles turn toward -X.
    float r = glm::radians(s.rotation);
    return Vec3(-std::sin(r), 0, std::cos(r));
}

// Weighted sum with the Rec. 709 factors, which add up to 1: white gives 1 and pure yellow about
// 0.93. The components are used as stored, with no gamma conversion.
float Luminance(const Color& c) {
    return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
}

// A world with one real hero built from the content tables. A fatal assertion cannot be used in a
// constructor, so a failed load is recorded and leaves hero null; each test must check that
// pointer before using it.
struct HeroRig {
    World world;
    Character* hero = nullptr;

    HeroRig() {
        InstallGameSystems(world, true);
        auto content = LoadContentTables(ContentDir());
        EXPECT_TRUE(content.has_value());
        if (!content) {
            return;
        }
        // The hero stands away from the origin so that a part placed in world coordinates, and not
        // relative to the hero, would miss the line of the aim.
        hero = world.Instantiate(MakeHeroTemplate(content->heroes.at(0)), Vec3(2, 0, 3), IdentityQuat())
                   .GetComponent<Character>();
        hero->SetInfor("Zorvex", "1");
        world.Frame(0.02);
    }
};

TEST(AimIndicator, LiesOnTheFloorAlongTheAimFromTheHeroInEveryDirection) {
    struct Case {
        const char* name;
        Vec3 aim;
        bool tipped; // the body tipped over in a roll
    };
    // Aims must have length 1, hence the Normalize calls: the test projects onto them with a plain
    // dot product.
    const Case cases[] = {
        {"ahead", Vec3(0, 0, 1), false},
        {"right", Vec3(1, 0, 0), false},
        {"left", Vec3(-1, 0, 0), false},
        {"toward the camera, to the right", Normalize(Vec3(1, 0, -1)), false},
        {"a little left of ahead", Normalize(Vec3(-0.3f, 0, 0.95f)), false},
        {"right, while the body is tipped in a roll", Vec3(1, 0, 0), true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        HeroRig rig;
        ASSERT_NE(rig.hero, nullptr);
        Character& c = *rig.hero;
        // The body is tipped before the aim is set, so the aim is the last rotation given to the
        // indicator before the frame that is measured.
        if (k.tipped) {
            c.characterMovement->Roll();
            rig.world.Frame(0.02);
            c.transform().SetRotation(EulerToQuat(Vec3(70, 0, 20)));
        }
        c.indicator->SetActive(true);
        c.indicator->transform().SetRotation(LookRotation(k.aim));
        rig.world.Frame(0.02);
        std::vector<SpriteRenderer*> parts = Parts(c);
        ASSERT_FALSE(parts.empty());
        Vec3 feet = c.transform().position();
        float nearest = 1e9f;
        float farthest = 0;
        for (const SpriteRenderer* s : parts) {
            EXPECT_EQ(s->facing, Facing::Ground);
            Vec3 p = s->transform().position() + s->offset - feet;
            EXPECT_GE(p.y, -0.01f);
            EXPECT_LE(p.y, 0.2f) << "on the floor";
            Vec3 flat(p.x, 0, p.z);
            // Splits the part's place on the floor into a distance along the aim and a remainder
            // across it. With aim (1, 0, 0) and a part at (2, 0, 0.03), along is 2 and the
            // remainder 0.03, inside the 0.05 allowed.
            float along = glm::dot(flat, k.aim);
            EXPECT_NEAR(glm::length(flat - along * k.aim), 0, 0.05f) << "on the line of the aim";
            EXPECT_GT(along, 0.3f) << "ahead of the hero";
            nearest = std::min(nearest, along);
            farthest = std::max(farthest, along);
            // Only parts with a visible direction are checked for it: triangles, and shapes more
            // than a fifth longer than wide. A round dot may have any rotation.
            bool pointed = s->shape == SpriteShape::Triangle || s->size.y > s->size.x * 1.2f;
            if (pointed) {
                Vec3 axis = LengthAxis(*s);
                // A dot product of 0.999 between unit vectors allows about 2.6 degrees of error.
                EXPECT_GT(glm::dot(axis, k.aim), 0.999f) << "drawn along the aim, not across it";
            }
        }
        EXPECT_LT(nearest, 1.5f) << "from next to the hero";
        EXPECT_GT(farthest, 3.5f) << "well out toward the aim";
    }
}

TEST(AimIndicator, IsInTheTeamsColourOnADarkEdgeInBothPalettes) {
    for (TeamPalette palette : {TeamPalette::Standard, TeamPalette::ColorBlind}) {
        for (int team = 0; team < 3; ++team) {
            SCOPED_TRACE(std::to_string(static_cast<int>(palette)) + " team " + std::to_string(team));
            HeroRig rig;
            ASSERT_NE(rig.hero, nullptr);
            rig.hero->SetMark(TeamMarkOf(team, palette), team == 0);
            // The two flags gather over all parts, since one part of each kind is enough, while
            // the checks on opacity and blending apply to each part by itself.
            bool teamColoured = false;
            bool darkEdge = false;
            for (const SpriteRenderer* s : Parts(*rig.hero)) {
                EXPECT_GE(s->color.a, 0.6f) << "nothing faint";
                EXPECT_FALSE(s->additive) << "an additive sprite fades on the light floor";
                // Alpha is set to 1 for the comparison so that only the hue has to match exactly;
                // the sprite's own alpha is judged apart, from 0.9 up.
                Color opaque = s->color.WithAlpha(1);
                teamColoured = teamColoured || (opaque == TeamColor(team, palette) && s->color.a >= 0.9f);
                darkEdge = darkEdge || Luminance(s->color) < 0.2f;
            }
            EXPECT_TRUE(teamColoured) << "opaque, in the team's colour";
            EXPECT_TRUE(darkEdge) << "edged dark, so even yellow reads on the light floor";
        }
    }
}

TEST(AimIndicator, EveryPartIsDrawnAtEveryQualityLevel) {
    World world;
    ArenaRunSettings settings;
    settings.autoConfirm = true;
    ASSERT_TRUE(SetUpArenaTest(world, settings));
    ArenaManager* am = ArenaManager::Instance();
    // Waits up to 15 s of game time (900 frames at 1/60) and stops as soon as the match starts;
    // the assertion after the loop catches a match that did not.
    for (int i = 0; i < 900 && !am->gameStarted(); ++i) {
        world.Frame(1.0 / 60);
    }
    ASSERT_TRUE(am->gameStarted());
    for (int i = 0; i < 240; ++i) {
        world.Frame(1.0 / 60); // the robots are in: the view is as busy as it gets
    }
    world.SetTimeScale(0); // nothing moves or emits: frames differ only by what we change
    Character* hero = am->playerCharacter.get();
    ASSERT_NE(hero, nullptr);
    Renderer* renderer = GetRenderer(world);
    ASSERT_NE(renderer, nullptr);
    // The count belongs to a drawn frame, so one must be run after each change before reading it.
    auto sprites = [&] {
        world.Frame(1.0 / 60);
        return renderer->stats().sprites;
    };
    for (int level = 0; level < kQualityLevelCount; ++level) {
        SCOPED_TRACE(level);
        renderer->SetQualityLevel(level);
        hero->indicator->SetActive(false);
        // Hidden and shown are counted at the same quality level, so whatever else that level
        // drops cancels out. If it also dropped a part of the indicator, the difference would be
        // smaller than the number of parts.
        int hidden = sprites();
        hero->indicator->SetActive(true);
        int shown = sprites();
        EXPECT_EQ(shown - hidden, static_cast<int>(Parts(*hero).size()));
    }
}

} // namespace
} // namespace cagebreak
