/*
 * Sets up a world in which a match can be stepped frame by frame and read back through its HUD.
 * The constructor makes the game manager, the clock, the HUD and the patrol path first, because
 * the director's template is wired to them; it then instantiates that template if asked to and
 * runs one frame. PlainHero supplies the hero and robot templates. Tests advance time with Run and
 * read the match clock's text with Clock.
 */
#pragma once
// A small arena built in code for the match director's tests: spawn groups, a patrol
// path, a bot controller template, two plain hero templates, a robot template and the
// HUD widgets the director fills. No window, physics or navigation is needed.

#include "combat/character_controller.h"
#include "combat/health_controller.h"
#include "fighter/character.h"
#include "fighter/character_stat.h"
#include "hud/gui_controller.h"
#include "match/arena_manager.h"
#include "match/time_counter.h"
#include "motion/ai_controller.h"
#include "motion/character_movement.h"
#include "platform/core/world.h"
#include "platform/ui/widgets.h"
#include "profile/game_manager_all.h"

namespace cagebreak::test {

inline Template PlainHero(const std::string& name, float damage) {
    // The damage is captured by value because the builder runs after PlainHero has returned.
    return Template{name, true, [damage](GameObject& root) {
                        auto& c = root.AddComponent<Character>();
                        auto& stat = root.AddComponent<CharacterStat>();
                        stat.speeds = {3, 3.5f, 4};
                        // Three values for each stat, the later ones scaled from the first: a
                        // damage of 10 gives 10, 12 and 14.
                        stat.damages = {damage, damage * 1.2f, damage * 1.4f};
                        stat.maxHealths = {1000, 1200, 1400};
                        auto& h = root.AddComponent<HealthController>();
                        auto& cc = root.AddComponent<CharacterController>();
                        auto& mv = root.AddComponent<CharacterMovement>();
                        // The character and its parts refer to each other, so the handles are set
                        // once all the components exist.
                        h.character = Handle<Character>(&c);
                        cc.character = Handle<Character>(&c);
                        c.characterStat = Handle<CharacterStat>(&stat);
                        c.healthController = Handle<HealthController>(&h);
                        c.characterController = Handle<CharacterController>(&cc);
                        c.characterMovement = Handle<CharacterMovement>(&mv);
                    }};
}

// Without the director the arena is the stage alone (HUD, managers, patrol path): the
// layers under the match then run on empty MatchEvents hooks, or on a test's own.
enum class Director { With, Without };

// The objects belong to world and the raw pointers only refer to them, so they are valid no longer
// than the fixture.
struct ArenaFixture {
    World world;
    // Stays null with Director::Without, so such tests must not use it.
    ArenaManager* arena = nullptr;
    GUIController* hud = nullptr;
    GameManagerAll* gm = nullptr;

    explicit ArenaFixture(int matchTime = 150, uint64_t seed = 1, Director director = Director::With)
        : world(Options(seed)) {
        GameObject& gmObject = world.CreateObject("GameManagerAll");
        gm = &gmObject.AddComponent<GameManagerAll>();
        // Match time and user are set before the director is created, so it finds them in place
        // from the start.
        gm->matchTime = matchTime;
        gm->user.username = "Tester";
        gm->user.hero_list = {"2", "0"};
        gm->user.character_use = 0;
        world.CreateObject("TimeCounter").AddComponent<TimeCounter>();
        hud = &BuildHud();
        GameObject& path = world.CreateObject("PatrolPath");
        path.SetTag("PatrolPath");
        for (int i = 0; i < 12; ++i) {
            // Twelve points from x = -18 to 15 in steps of 3, with z cycling through -6, 0 and 6.
            // Point 4, for example, is at (-6, 0, 0).
            world.CreateObject("point", &path).transform().SetPosition(Vec3(i * 3.0f - 18, 0, (i % 3) * 6.0f - 6));
        }
        // The builder holds path, a local of this constructor, by reference, so the template must
        // not be instantiated after the constructor returns.
        Template arenaTmpl{
            "ArenaManager", true, [this, &path](GameObject& root) {
                auto& am = root.AddComponent<ArenaManager>();
                am.AIPrefap = Template{"Brain", false, [](GameObject& b) { b.AddComponent<AIController>(); }};
                // The different damages, 10, 20 and 5, let a test tell from a hit which template a
                // character came from.
                am.HeroList = {PlainHero("HeroA", 10), PlainHero("HeroB", 20)};
                am.robots = {PlainHero("Robot", 5)};
                am.numberRobots = 2;
                am.skinTeams = {Material{}, Material{}, Material{}};
                am.gUIController = Handle<GUIController>(hud);
                am.pathPoint = Handle<GameObject>(&path);
                // Three groups at x = -20, 0 and 20, each with four spawn points 1.5 apart. The
                // last point of the last group is at x = 20 + 4.5 = 24.5.
                for (int g = 0; g < 3; ++g) {
                    GameObject& group = root.world().CreateObject("group");
                    group.transform().SetPosition(Vec3(g * 20.0f - 20, 0, 20));
                    for (int m = 0; m < 4; ++m) {
                        root.world().CreateObject("spawn", &group).transform().SetLocalPosition(Vec3(m * 1.5f, 0, 0));
                    }
                    // One entry per group, matching the three skins above.
                    am.tranformTeams.emplace_back(&group);
                }
            }};
        if (director == Director::With) {
            arena = world.Instantiate(arenaTmpl, Vec3(0), IdentityQuat()).GetComponent<ArenaManager>();
        }
        world.Frame(1.0 / 60); // first frame: the clock takes its epoch
    }

    // Static because the constructor calls it to initialise world, before the other members are
    // set.
    static WorldOptions Options(uint64_t seed) {
        WorldOptions o;
        o.seed = seed;
        return o;
    }

    GUIController& BuildHud() {
        GameObject& o = world.CreateObject("HUD");
        auto& g = o.AddComponent<GUIController>();
        auto text = [&](const char* name) {
            GameObject& t = world.CreateObject(name, &o);
            return Handle<Text>(&t.AddComponent<Text>());
        };
        auto panel = [&](const char* name) {
            GameObject& p = world.CreateObject(name, &o);
            // Panels start hidden, so a test can see when one is switched on.
            p.SetActive(false);
            return Handle<GameObject>(&p);
        };
        g.txtTime = text("time");
        for (int t = 0; t < 3; ++t) {
            g.txtScoreInMatch[t] = text("score");
            g.txtRank[t] = text("rank");
            g.txtScore[t] = text("resultScore");
            GameObject& icon = world.CreateObject("rankIcon", &o);
            g.imgRank[t] = Handle<Image>(&icon.AddComponent<Image>());
            // Four rows for each of three teams, with four cells a row, make 48 result texts.
            // Every slot gets a widget, so filling the table never meets an empty handle.
            for (int m = 0; m < 4; ++m) {
                GameObject& row = world.CreateObject("row", &o);
                row.AddComponent<Image>();
                for (int col = 0; col < 4; ++col) {
                    GameObject& cell = world.CreateObject("cell", &row);
                    g.txtResul[t][m][col] = Handle<Text>(&cell.AddComponent<Text>());
                }
            }
        }
        g.beginEndGame = panel("banner");
        g.endGamePanel = panel("results");
        g.tutorialPanel = panel("tutorial");
        g.goHomeButton = panel("home");
        // The component serves as a holder of widgets here. Disabled, it runs no frame updates of
        // its own, but its fields can still be read and filled.
        g.SetEnabled(false);
        return g;
    }

    // Runs frames of 1/64 s (exact in binary) for `seconds` of real time.
    void Run(double seconds) {
        // Rounds to the nearest whole frame: 1.5 seconds are 96 frames, and 0.1 seconds are 6.4,
        // so 6. Zero seconds run none.
        int frames = static_cast<int>(seconds * 64 + 0.5);
        for (int i = 0; i < frames; ++i) {
            world.Frame(1.0 / 64);
        }
    }
    std::string Clock() const { return GUIController::GetText(hud->txtTime); }
};

} // namespace cagebreak::test
