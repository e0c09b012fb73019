// The look gallery: every model on one small floor, for eyes and for the structure test.

#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/render/camera.h"
#include "scenes/hero_table.h"
#include "scenes/looks.h"
#include "scenes/looks/kit.h"

namespace cagebreak {

using namespace looks;

void BuildLookGallery(World& world) {
    std::optional<ContentTables> content = LoadContentTables(ContentDir());
    if (!content) {
        log::Warning("gallery: no content tables; showing the floor only");
        content = ContentTables{};
    }
    GameObject& gallery = world.CreateObject("Gallery");

    ArenaLayout layout;
    layout.size = Vec2(28, 20);
    // A little cover at the back so walls, pillars, crates and barriers are all on show.
    layout.obstacles = {
        {Vec3(-7, 1.1f, 8), Vec3(8, 2.2f, 0.8f)},     {Vec3(7, 1.1f, 8), Vec3(0.8f, 2.2f, 3.5f)},
        {Vec3(-12, 1.5f, 7), Vec3(1, 3, 1)},          {Vec3(12, 1.5f, 7), Vec3(1, 3, 1)},
        {Vec3(2, 0.6f, 8), Vec3(1.2f, 1.2f, 1.2f)},   {Vec3(3.4f, 0.45f, 8.2f), Vec3(0.9f, 0.9f, 0.9f)},
        {Vec3(-2, 0.35f, 8), Vec3(2.4f, 0.7f, 0.6f)},
    };
    BuildArenaLook(gallery, layout);

    // Heroes: one column per hero, one row per team, turned to face the camera.
    const float spacing = 2.2f;
    size_t heroes = content->heroes.size();
    for (int team = 0; team < 3; ++team) {
        for (size_t i = 0; i < heroes; ++i) {
            const HeroDef& def = content->heroes[i];
            float x = (static_cast<float>(i) - static_cast<float>(heroes - 1) * 0.5f) * spacing;
            float z = 4.0f - 2.6f * static_cast<float>(team);
            GameObject& root = world.CreateObject(def.name + " team " + std::to_string(team), &gallery);
            root.SetTag("GalleryHero");
            root.transform().SetPosition(Vec3(x, 0, z));
            root.transform().SetEulerAngles(Vec3(0, 180 + 18 * static_cast<float>(team - 1), 0));
            BuildHeroModel(root, def, TeamColor(team));
        }
    }

    // The front row: robots, a cage (empty and one holding a hero), a health item, a wreck.
    float x = -8;
    for (const RobotDef& def : content->robots) {
        GameObject& root = world.CreateObject(def.name, &gallery);
        root.SetTag("GalleryRobot");
        root.transform().SetPosition(Vec3(x, 0, -4.6f));
        root.transform().SetEulerAngles(Vec3(0, 160, 0));
        BuildRobotModel(root, def);
        x += 3.2f;
    }
    GameObject& cageSpot = Node(gallery, "CageSpot", Vec3(x, 0, -4.6f));
    BuildCageModel(cageSpot, TeamColor(1));
    if (!content->heroes.empty()) {
        GameObject& caged = Node(cageSpot, "Caged", Vec3(0), Vec3(0, 180, 0));
        BuildHeroModel(caged, content->heroes[0], TeamColor(1));
    }
    x += 2.6f;
    BuildCageModel(Node(gallery, "CageSpot2", Vec3(x, 0, -4.6f)), TeamColor(2));
    x += 2.4f;
    BuildHealthItemModel(Node(gallery, "ItemSpot", Vec3(x, 0, -4.6f)));
    x += 2.4f;
    BuildWreckModel(Node(gallery, "WreckSpot", Vec3(x, 0, -4.6f)), Color::Hex(0xd9d940));

    // The arena's view: about 18 units from the middle, 50 degrees down.
    GameObject& cam = world.CreateObject("Camera");
    cam.SetTag("MainCamera");
    cam.transform().SetPosition(Vec3(0, 18 * 0.766f, -18 * 0.643f - 1));
    cam.transform().SetEulerAngles(Vec3(50, 0, 0));
    Camera& c = cam.AddComponent<Camera>();
    c.fieldOfView = 60;
}

} // namespace cagebreak
