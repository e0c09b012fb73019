// The fighter's hub: body meshes gathered once, team paint, naming and levelling, the
// player's-side marker, the team's mark, and Damage staying readable after its shooter
// is gone.

#include "hud/aim_indicator.h"
#include "hud/ui_on_health_controller.h"
#include "match/arena_fixture.h"
#include "platform/render/effects.h"
#include "platform/render/mesh_renderer.h"

#include <gtest/gtest.h>

namespace cagebreak {
namespace {

// Builds one complete hero in its own World. The constructor's Template callback stores pointers
// to the pieces as it creates them, so a test can read them right after construction. They are raw
// pointers to objects the world holds, so c, plate, aim and the entries of parts may be used only
// while the hero exists.
struct Fighter {
    World world;
    Character* c = nullptr;
    std::vector<MeshRenderer*> parts;
    UIOnHealthController* plate = nullptr;
    AimIndicator* aim = nullptr;

    Fighter() {
        Template t{"Hero", true, [this](GameObject& root) {
                       // The plain hero's build puts the Character on the root, so it has to run
                       // before the GetComponent below; the lines after it then hang the extra
                       // objects on that Character.
                       Template plain = test::PlainHero("Hero", 10);
                       plain.build(root);
                       c = root.GetComponent<Character>();
                       GameObject& skin = root.world().CreateObject("Skin", &root);
                       // Each of the three Parts gets a renderer, and so does a Deeper object
                       // below it. Only the Parts go into parts, so its indices 0 to 2 match the
                       // skin's direct children.
                       for (int i = 0; i < 3; ++i) {
                           GameObject& part = root.world().CreateObject("Part", &skin);
                           parts.push_back(&part.AddComponent<MeshRenderer>());
                           GameObject& deeper = root.world().CreateObject("Deeper", &part);
                           deeper.AddComponent<MeshRenderer>();
                       }
                       // The skin's direct children are just the Parts, so child(1) is the object
                       // behind parts[1], the one the painting test expects to stay unpainted.
                       skin.child(1)->SetActive(false); // a body variant switched off
                       c->skin = Handle<GameObject>(&skin);
                       GameObject& plateObject = root.world().CreateObject("Plate", &root);
                       plate = &plateObject.AddComponent<UIOnHealthController>();
                       GameObject& name = root.world().CreateObject("Name", &plateObject);
                       plate->txtName = Handle<Text>(&name.AddComponent<Text>());
                       GameObject& level = root.world().CreateObject("Level", &plateObject);
                       plate->txtLevel = Handle<Text>(&level.AddComponent<Text>());
                       GameObject& markerParent = root.world().CreateObject("Marker", &plateObject);
                       GameObject& marker = root.world().CreateObject("Arrow", &markerParent);
                       plate->local = Handle<Image>(&marker.AddComponent<Image>());
                       // The parent is switched off, not the arrow itself. The marker tests
                       // therefore ask for activeInHierarchy: the arrow's own flag would not tell
                       // whether it can be seen.
                       markerParent.SetActive(false);
                       GameObject& shape = root.world().CreateObject("TeamShape", &plateObject);
                       plate->teamShape = Handle<Image>(&shape.AddComponent<Image>());
                       c->UIOnHead = Handle<UIOnHealthController>(plate);
                       auto sprite = [&](const char* name) {
                           GameObject& o = root.world().CreateObject(name, &root);
                           return Handle<SpriteRenderer>(&o.AddComponent<SpriteRenderer>());
                       };
                       c->teamRing = sprite("FootRing");
                       // The mark test expects the side ring to be this size times kSideRingScale,
                       // so the foot ring has to start from the same constant.
                       c->teamRing->size = Vec2(kFootRingSize);
                       c->cicleBottom = sprite("SideRing");
                       GameObject& indicator = root.world().CreateObject("AimIndicator", &root);
                       aim = &BuildAimIndicator(indicator);
                       c->indicator = Handle<GameObject>(&indicator);
                       c->minimapMarker = sprite("MinimapMarker");
                       c->minimapRim = sprite("Rim");
                       c->minimapEdge = sprite("Edge");
                   }};
        world.Instantiate(t, Vec3(0), IdentityQuat());
    }
};

TEST(Character, GathersOnlyActiveDirectSkinChildrenAndPaintsExactlyThose) {
    Fighter f;
    // Three Parts less the inactive one make 2. A search that also went into the Deeper objects
    // would find 4 active renderers, and one that ignored the active flag would count all three
    // Parts.
    ASSERT_EQ(f.c->skinMeshs.size(), 2u);
    Material team;
    team.baseColor = Color(0.1f, 0.2f, 0.9f, 1);
    f.c->SetTeam(1, team);
    EXPECT_EQ(f.c->info->team, 1);
    EXPECT_EQ(f.parts[0]->material.baseColor, team.baseColor);
    EXPECT_NE(f.parts[1]->material.baseColor, team.baseColor); // the inactive variant
    EXPECT_EQ(f.parts[2]->material.baseColor, team.baseColor);
}

// Checks that the level text sets the maximum health, that health starts full at that maximum, and
// that the plate shows the text it was given even when it is not a usable level.
TEST(Character, SetInforNamesLevelsAndStartsHealth) {
    struct Case {
        const char* level;
        int maxHealth;
    };
    // Level 1 gives 1000 and the next two add 200 each: 1200, then 1400. "0" and the unreadable
    // "x" end at the level 1 value rather than at zero or below it.
    const Case cases[] = {{"2", 1200}, {"1", 1000}, {"0", 1000}, {"3", 1400}, {"x", 1000}};
    for (const Case& k : cases) {
        // A new fighter for each row, so that a level which sets nothing cannot pass on the health
        // left by the row before.
        Fighter f;
        f.c->SetInfor("Zorvex", k.level);
        EXPECT_EQ(f.c->info->characterName, "Zorvex");
        EXPECT_EQ(f.plate->txtName->text, "Zorvex");
        EXPECT_EQ(f.plate->txtLevel->text, k.level); // shown unchanged
        EXPECT_EQ(f.c->characterStat->maxHealth, k.maxHealth) << k.level;
        EXPECT_EQ(f.c->healthController->currentHealth, static_cast<float>(k.maxHealth));
    }
}

TEST(Character, PlayersSideShowsTheMarkerOwnHeroTakesItsSprite) {
    const Color yellow(0.95f, 0.8f, 0.1f, 1);
    Fighter mate;
    // A copy taken before the calls, so the later comparison is with the sprite as laid out and
    // not with whatever the marker holds by then.
    Sprite laidOut = mate.plate->local->sprite;
    mate.c->SetMark(TeamMark{TeamShape::Triangle, yellow}, false);
    // False means a team-mate of the player, not an enemy: the call itself is what switches the
    // marker on, and the flag only chooses between the mate's and the player's own look.
    mate.c->SetTeamWithPlayer(false);
    EXPECT_TRUE(mate.plate->local->gameObject().activeInHierarchy());
    EXPECT_EQ(mate.plate->local->sprite.kind, laidOut.kind);
    EXPECT_EQ(mate.plate->local->color, yellow) << "the team's own colour";
    const Color magenta(0.9f, 0.1f, 0.5f, 1);
    // The marker is already showing here, so this covers a colour change reaching it without a
    // second SetTeamWithPlayer.
    mate.c->SetMark(TeamMark{TeamShape::Triangle, magenta}, false); // a palette repaint
    EXPECT_EQ(mate.plate->local->color, magenta);
    Fighter mine;
    // Set before the calls below, because the star is what the marker is expected to take over
    // when the hero is the player's own.
    mine.plate->mineLocal = Sprite::MakeIcon(Icon::Star);
    mine.c->SetMark(TeamMark{TeamShape::Triangle, yellow}, true);
    mine.c->SetTeamWithPlayer(true);
    EXPECT_EQ(mine.plate->local->sprite.kind, SpriteKind::Icon);
    EXPECT_EQ(mine.plate->local->sprite.icon, Icon::Star);
    mine.c->SetMark(TeamMark{TeamShape::Triangle, magenta}, true);
    EXPECT_EQ(mine.plate->local->color, mine.plate->mineLocalColor) << "the player's own keeps its look";
    Fighter enemy; // never called for enemies or robots
    EXPECT_FALSE(enemy.plate->local->gameObject().activeInHierarchy());
}

// One fighter goes through all the steps in order, so anything a step leaves behind shows in the
// next: a halo that stays on when step 2 (mine) gives way to step 3 (a bot), or a size that grows
// with each repaint.
TEST(Character, TheMarkShowsEverywhereAndRepaintingKeepsItsSize) {
    Fighter f;
    const Color red(0.8f, 0.2f, 0.1f, 1);
    const Color blue(0.1f, 0.3f, 0.9f, 1);
    struct Step {
        TeamMark mark;
        bool mine;
        SpriteShape ring, marker;
        Icon icon;
    };
    // A bot, the same fighter as the player's hero (twice: a palette repaint), then a bot again.
    const Step steps[] = {
        {{TeamShape::Triangle, red}, false, SpriteShape::TriangleRing, SpriteShape::Triangle, Icon::ShapeTriangle},
        {{TeamShape::Triangle, red}, true, SpriteShape::TriangleRing, SpriteShape::Triangle, Icon::ShapeTriangle},
        {{TeamShape::Triangle, blue}, true, SpriteShape::TriangleRing, SpriteShape::Triangle, Icon::ShapeTriangle},
        {{TeamShape::Square, blue}, false, SpriteShape::SquareRing, SpriteShape::FlatSquare, Icon::ShapeSquare},
        {{TeamShape::Circle, red}, false, SpriteShape::Ring, SpriteShape::Disc, Icon::ShapeCircle},
        {{TeamShape::Diamond, red}, false, SpriteShape::DiamondRing, SpriteShape::Diamond, Icon::ShapeDiamond},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& k = steps[i];
        SCOPED_TRACE(i);
        f.c->SetMark(k.mark, k.mine);
        EXPECT_EQ(f.c->teamRing->shape, k.ring);
        EXPECT_EQ(f.c->teamRing->color, k.mark.color) << "the foot ring in the team's own colour";
        const SpriteRenderer& side = *f.c->cicleBottom.get();
        EXPECT_EQ(side.gameObject().activeSelf(), k.mine) << "the halo only around the player's own";
        EXPECT_EQ(side.shape, k.ring);
        // Steps 1 and 2 are both the player's own. If a repaint multiplied the current size
        // instead of starting from the constant, the second would be too large by another factor
        // of kSideRingScale.
        EXPECT_FLOAT_EQ(side.size.x, kFootRingSize * kSideRingScale) << "outside the ring";
        EXPECT_EQ(side.offset.z > 0, k.mark.shape == TeamShape::Triangle);
        for (const auto& fill : f.aim->fills) {
            EXPECT_EQ(fill->color, k.mark.color) << "the aim indicator too";
        }
        EXPECT_EQ(f.plate->teamShape->sprite.kind, SpriteKind::Icon);
        EXPECT_EQ(f.plate->teamShape->sprite.icon, k.icon);
        EXPECT_EQ(f.plate->teamShape->color, k.mark.color);
        const SpriteRenderer& marker = *f.c->minimapMarker.get();
        const SpriteRenderer& rim = *f.c->minimapRim.get();
        EXPECT_EQ(marker.shape, k.marker);
        EXPECT_EQ(rim.shape, k.marker);
        EXPECT_EQ(marker.color, k.mark.color);
        // The player's own marker is larger, and rim and edge are scaled from this size, so the
        // three grow together and the borders keep their proportion.
        float size = k.mine ? kMarkerSize * kMineMarkerScale : kMarkerSize;
        EXPECT_FLOAT_EQ(marker.size.x, size);
        EXPECT_FLOAT_EQ(rim.size.x, size * kMarkerRimScale) << "the rim shows around the marker";
        // Compares two booleans, so it demands white for the player's own and also anything but
        // white for the others.
        EXPECT_EQ(rim.color == Color(1, 1, 1, 1), k.mine) << "white only behind the player's own";
        const SpriteRenderer& edge = *f.c->minimapEdge.get();
        EXPECT_EQ(edge.gameObject().activeSelf(), k.mine) << "a dark edge around the white rim";
        EXPECT_EQ(edge.shape, k.marker);
        EXPECT_FLOAT_EQ(edge.size.x, size * kMarkerEdgeScale);
        // White would sum to 3, so a sum below 0.5 requires a nearly black edge without fixing its
        // exact colour.
        EXPECT_LT(edge.color.r + edge.color.g + edge.color.b, 0.5f);
        // Only the triangle, whose middle is below its box's, moves its rim.
        EXPECT_EQ(rim.offset.z > 0, k.mark.shape == TeamShape::Triangle);
        EXPECT_EQ(rim.offset.x, 0.0f);
    }
}

// A shot can still be in flight when its shooter is destroyed, so Damage has two links: character,
// which goes empty with the fighter, and shooter, a record that must stay usable for the team and
// the score.
TEST(Damage, ShooterRecordOutlivesTheShooter) {
    Fighter f;
    f.c->SetTeam(5, Material{});
    GameObject& shot = f.world.CreateObject("Bullet");
    auto& d = shot.AddComponent<Damage>();
    d.SetShooter(*f.c);
    d.damage = 30;
    f.world.Destroy(f.c->gameObject());
    // A frame runs between the destruction and the checks, so they see the state a shot meets in a
    // later frame.
    f.world.Frame(1.0 / 60);
    EXPECT_FALSE(d.character);
    ASSERT_TRUE(d.shooter);
    // The fighter is gone by now, so team() has to get the 5 from what outlived it.
    EXPECT_EQ(d.team(), 5);
    d.shooter->damageGive += d.damage; // crediting a destroyed robot is harmless
    d.shooter->kill += 1;
    EXPECT_EQ(d.shooter->kill, 1);
}

} // namespace
} // namespace cagebreak
