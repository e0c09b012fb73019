// The fighter's hub: body meshes gathered once, team paint, naming and levelling, the
// player's-side marker, and Damage staying readable after its shooter is gone.

#include "arena_fixture.h"
#include "hud/ui_on_health_controller.h"
#include "platform/render/mesh_renderer.h"

#include <gtest/gtest.h>

namespace cagebreak {
namespace {

// One hero in a bare World, with a body and a name plate to inspect. The raw pointers are filled
// in while the template is built and hold only as long as the hero does, so a test that destroys
// it must not use them afterwards. parts lists just the three direct children of the skin.
struct Fighter {
    World world;
    Character* c = nullptr;
    std::vector<MeshRenderer*> parts;
    UIOnHealthController* plate = nullptr;

    Fighter() {
        // All wiring happens inside the builder because Character gathers its meshes during
        // Instantiate, before any frame runs. A skin assigned after that call would come too late.
        Template t{"Hero", true, [this](GameObject& root) {
                       Template plain = test::PlainHero("Hero", 10);
                       plain.build(root);
                       c = root.GetComponent<Character>();
                       GameObject& skin = root.world().CreateObject("Skin", &root);
                       for (int i = 0; i < 3; ++i) {
                           GameObject& part = root.world().CreateObject("Part", &skin);
                           parts.push_back(&part.AddComponent<MeshRenderer>());
                           GameObject& deeper = root.world().CreateObject("Deeper", &part);
                           // A renderer one level further down, which must not be gathered. Of six
                           // renderers in all, three are nested and one direct child is inactive,
                           // which leaves two.
                           deeper.AddComponent<MeshRenderer>();
                       }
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
                       // The marker is hidden through its parent while the image itself stays
                       // active. Showing it therefore means switching on the parent, and the tests
                       // have to ask activeInHierarchy instead of activeSelf.
                       markerParent.SetActive(false);
                       c->UIOnHead = Handle<UIOnHealthController>(plate);
                   }};
        world.Instantiate(t, Vec3(0), IdentityQuat());
    }
};

TEST(Character, GathersOnlyActiveDirectSkinChildrenAndPaintsExactlyThose) {
    Fighter f;
    // An ASSERT, as the colour checks below mean little if the wrong meshes were gathered.
    ASSERT_EQ(f.c->skinMeshs.size(), 2u);
    Material team;
    team.baseColor = Color(0.1f, 0.2f, 0.9f, 1);
    f.c->SetTeam(1, team);
    EXPECT_EQ(f.c->info->team, 1);
    EXPECT_EQ(f.parts[0]->material.baseColor, team.baseColor);
    EXPECT_NE(f.parts[1]->material.baseColor, team.baseColor); // the inactive variant
    EXPECT_EQ(f.parts[2]->material.baseColor, team.baseColor);
}

TEST(Character, SetInforNamesLevelsAndStartsHealth) {
    struct Case {
        const char* level;
        int maxHealth;
    };
    // Each level above 1 adds 200 to a base of 1000, so level 3 gives 1000 + 2 * 200 = 1400. Level
    // 0 and text that is not a number both count as level 1.
    const Case cases[] = {{"2", 1200}, {"1", 1000}, {"0", 1000}, {"3", 1400}, {"x", 1000}};
    for (const Case& k : cases) {
        Fighter f;
        f.c->SetInfor("Zorvex", k.level);
        EXPECT_EQ(f.c->info->characterName, "Zorvex");
        EXPECT_EQ(f.plate->txtName->text, "Zorvex");
        EXPECT_EQ(f.plate->txtLevel->text, k.level); // shown unchanged
        EXPECT_EQ(f.c->characterStat->maxHealth, k.maxHealth) << k.level;
        // Health starts full at the new maximum, so levelling has to set the current value along
        // with the limit.
        EXPECT_EQ(f.c->healthController->currentHealth, static_cast<float>(k.maxHealth));
    }
}

TEST(Character, PlayersSideShowsTheMarkerOwnHeroTakesItsSprite) {
    Fighter mate;
    // Copied before the call, to show that a team mate's marker keeps the sprite it was laid out
    // with.
    Sprite laidOut = mate.plate->local->sprite;
    mate.c->SetTeamWithPlayer(false);
    EXPECT_TRUE(mate.plate->local->gameObject().activeInHierarchy());
    EXPECT_EQ(mate.plate->local->sprite.kind, laidOut.kind);
    Fighter mine;
    mine.plate->mineLocal = Sprite::MakeIcon(Icon::Star);
    // Must be set before SetTeamWithPlayer(true), which puts this sprite on the marker.
    mine.c->SetTeamWithPlayer(true);
    EXPECT_EQ(mine.plate->local->sprite.kind, SpriteKind::Icon);
    EXPECT_EQ(mine.plate->local->sprite.icon, Icon::Star);
    Fighter enemy; // never called for enemies or robots
    EXPECT_FALSE(enemy.plate->local->gameObject().activeInHierarchy());
}

TEST(Damage, ShooterRecordOutlivesTheShooter) {
    Fighter f;
    f.c->SetTeam(5, Material{});
    GameObject& shot = f.world.CreateObject("Bullet");
    auto& d = shot.AddComponent<Damage>();
    // Keeps both a handle to the character and a hold on its info record. Only the record is still
    // there once the character has gone.
    d.SetShooter(*f.c);
    d.damage = 30;
    f.world.Destroy(f.c->gameObject());
    // A frame passes so that the destruction has fully taken effect before the handles are
    // checked.
    f.world.Frame(1.0 / 60);
    EXPECT_FALSE(d.character);
    ASSERT_TRUE(d.shooter);
    // The team has to come from the record, since the character handle is already empty. This lets
    // a bullet in flight still tell whose side it is on.
    EXPECT_EQ(d.team(), 5);
    d.shooter->damageGive += d.damage; // crediting a destroyed robot is harmless
    d.shooter->kill += 1;
    EXPECT_EQ(d.shooter->kill, 1);
}

} // namespace
} // namespace cagebreak
