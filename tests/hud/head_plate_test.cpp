// The plate above every fighter's head: it holds its height and stays upright while its
// fighter rolls or is thrown about, and in the match's own view its name and level are
// big enough to read at 1280 x 720 while it stays clear of the fighter's head below it.

#include "fighter/character.h"
#include "hud/camera_controller.h"
#include "hud/gui_controller.h"
#include "hud/ui_on_health_controller.h"
#include "match/arena_manager.h"
#include "motion/character_movement.h"
#include "platform/core/world.h"
#include "platform/render/camera.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/renderer.h"
#include "platform/ui/ui.h"
#include "platform/ui/widgets.h"
#include "scenes/arena_session.h"
#include "scenes/fighter_templates.h"
#include "scenes/hero_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

namespace cagebreak {
namespace {

// A hero and a robot from the content tables, side by side, in the game's systems.
struct PlateRig {
    World world;
    Character* hero = nullptr;
    Character* robot = nullptr;

    PlateRig() {
        InstallGameSystems(world, true);
        auto content = LoadContentTables(ContentDir());
        EXPECT_TRUE(content.has_value());
        if (!content) {
            return;
        }
        hero = world.Instantiate(MakeHeroTemplate(content->heroes.at(0)), Vec3(2, 0, 3), IdentityQuat())
                   .GetComponent<Character>();
        robot = world.Instantiate(MakeRobotTemplate(content->robots.at(0)), Vec3(-4, 0, 1), IdentityQuat())
                    .GetComponent<Character>();
        hero->SetInfor("Zorvex", "2");
        robot->SetInfor("Robot", "1");
        Frames(2); // the plates' first frames
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            world.Frame(0.02);
        }
    }
    static Transform& Plate(Character& c) { return c.UIOnHead->transform(); }
};

// While a fighter rolls its body is free (a hit or a wall may tip and lift it): whatever
// pose the body takes, the plate stays level above it at the height it started at.
TEST(HeadPlate, KeepsItsHeightAndStaysUprightWhateverTheBodyDoesInARoll) {
    struct Pose {
        const char* name;
        Vec3 euler; // degrees
        float lift; // world units
    };
    const Pose poses[] = {
        {"tipped onto its back", Vec3(90, 0, 0), 0},
        {"rolled on its side and lifted", Vec3(0, 30, 60), 0.6f},
        {"upside down", Vec3(180, 0, 0), 0.3f},
        {"lifted only", Vec3(0, 0, 0), 0.8f},
    };
    for (const Pose& k : poses) {
        SCOPED_TRACE(k.name);
        PlateRig rig;
        ASSERT_NE(rig.hero, nullptr);
        for (Character* c : {rig.hero, rig.robot}) {
            SCOPED_TRACE(c == rig.hero ? "hero" : "robot");
            const float height = PlateRig::Plate(*c).position().y;
            ASSERT_GT(height, 2.0f) << "above the head";
            c->characterMovement->Roll();
            rig.Frames(3);
            ASSERT_TRUE(c->characterMovement->rolling);
            Transform& body = c->transform();
            Vec3 at = body.position();
            body.SetPositionAndRotation(Vec3(at.x, at.y + k.lift, at.z), EulerToQuat(k.euler));
            rig.Frames(1);
            Vec3 plate = PlateRig::Plate(*c).position();
            Vec3 now = body.position();
            EXPECT_NEAR(plate.y, height, 1e-3f);
            EXPECT_NEAR(plate.x, now.x, 1e-3f) << "straight above the body";
            EXPECT_NEAR(plate.z, now.z, 1e-3f);
            EXPECT_NEAR(Angle(PlateRig::Plate(*c).rotation(), IdentityQuat()), 0, 0.1f) << "never tilted";
            EXPECT_EQ(PlateRig::Plate(*c).gameObject().parent(), &c->gameObject())
                << "it still goes (and hides) with its fighter";
        }
    }
}

// --- In the match's own view ----------------------------------------------------------------

// The union of what a plate draws, on screen.
UiRect DrawnRect(const UiSystem& ui, const GameObject& plate) {
    UiRect r{Vec2(std::numeric_limits<float>::max()), Vec2(std::numeric_limits<float>::lowest())};
    for (const UiDrawItem& item : ui.drawItems()) {
        const GameObject& o = item.graphic->gameObject();
        if (&o == &plate || o.IsChildOf(plate)) {
            r.min = glm::min(r.min, item.screen.min);
            r.max = glm::max(r.max, item.screen.max);
        }
    }
    return r;
}

// The highest screen point of a fighter's head (without the guns some robots carry on it).
float HeadTop(const Camera& camera, const Character& fighter) {
    float top = std::numeric_limits<float>::lowest();
    const GameObject* head = nullptr;
    if (const GameObject* skin = fighter.skin.get()) {
        for (const GameObject* o : skin->children()) {
            head = o->name() == "Head" ? o : head;
        }
    }
    EXPECT_NE(head, nullptr) << "every model has a head";
    if (head == nullptr) {
        return top;
    }
    std::vector<MeshRenderer*> meshes;
    head->GetComponentsInChildren(meshes);
    for (const MeshRenderer* m : meshes) {
        if (m->gameObject().name().rfind("Gun", 0) == 0) {
            continue;
        }
        Bounds b = m->WorldBounds();
        for (int i = 0; i < 8; ++i) {
            Vec3 corner((i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y, (i & 4) ? b.max.z : b.min.z);
            top = std::max(top, camera.WorldToScreenPoint(corner).y);
        }
    }
    return top;
}

TEST(HeadPlate, InTheMatchViewTheNameAndLevelReadAt1280x720AboveTheFighter) {
    World world;
    ArenaRunSettings settings;
    settings.autoConfirm = true;
    ASSERT_TRUE(SetUpArenaTest(world, settings));
    ArenaManager* am = ArenaManager::Instance();
    for (int i = 0; i < 900 && !am->gameStarted(); ++i) {
        world.Frame(1.0 / 60);
    }
    ASSERT_TRUE(am->gameStarted());
    // Let the follow camera settle on the hero, and the robots come in.
    for (int i = 0; i < 240; ++i) {
        world.Frame(1.0 / 60);
    }
    Renderer* renderer = GetRenderer(world);
    UiSystem* ui = GetUi(world);
    ASSERT_TRUE(renderer != nullptr && ui != nullptr);
    ASSERT_EQ(renderer->mainCamera()->pixelRect(), Vec4(0, 0, 1280, 720));
    const Camera& camera = *am->camera.get();
    ui->Layout();

    // Every fighter seen as the match camera sees the player's hero: from the follow
    // camera's offset above it.
    if (CameraController* follow = am->cameraController.get()) {
        follow->SetEnabled(false);
    }
    GameObject* rig = camera.gameObject().parent();
    ASSERT_NE(rig, nullptr);
    bool robotSeen = false;
    for (Character* c : world.FindObjectsOfType<Character>()) {
        robotSeen = robotSeen || c->info->team == kRobotTeam;
        SCOPED_TRACE(c->info->characterName + " of team " + std::to_string(c->info->team));
        UIOnHealthController* plate = c->UIOnHead.get();
        ASSERT_NE(plate, nullptr);
        if (!plate->gameObject().activeInHierarchy()) {
            continue; // down: its plate is hidden
        }
        ASSERT_TRUE(c->targetLook);
        rig->transform().SetPosition(c->targetLook->transform().position() + CameraController::kDefaultOffset);
        ui->Layout();
        const Canvas* canvas = plate->GetComponent<Canvas>();
        ASSERT_NE(canvas, nullptr);
        ASSERT_TRUE(canvas->visible());
        const Text& name = *plate->txtName.get();
        const Text& level = *plate->txtLevel.get();
        float namePixels = name.fontSize * canvas->scaleFactor();
        float levelPixels = level.fontSize * canvas->scaleFactor();
        // A font of 18-24 pixels draws letters about 13-18 pixels tall.
        EXPECT_GE(namePixels, 18.0f);
        EXPECT_LE(namePixels, 24.0f);
        EXPECT_GE(levelPixels, 15.0f);
        EXPECT_LE(levelPixels, 24.0f);
        // The name's box holds a long bot name at that size (bold glyphs are about 0.6 of
        // the size wide on average), so best fit need not shrink it.
        EXPECT_GE(name.GetComponent<RectTransform>()->screenRect().width(), 10 * 0.6f * namePixels);

        UiRect drawn = DrawnRect(*ui, plate->gameObject());
        float head = HeadTop(camera, *c);
        EXPECT_GE(drawn.min.y, head - 1) << "the plate does not cover its fighter's head";
        // How far above depends on the way the fighter faces (a head seen from behind
        // shows its back above its top); a roll swings the head down and round.
        if (!c->characterMovement->rolling) {
            EXPECT_LE(drawn.min.y, head + 24) << "and still sits right above it";
        }
        EXPECT_LE(drawn.width(), 220.0f) << "no wider than it needs";
    }
    EXPECT_TRUE(robotSeen);
}

} // namespace
} // namespace cagebreak
