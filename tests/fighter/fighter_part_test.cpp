// The hub tells its parts what it is told, without knowing their types: every part on
// its object or below it (also inactive ones, like a plate or indicator switched off),
// and an aim indicator kept elsewhere; nothing outside the fighter hears it.

#include "fighter/character.h"
#include "fighter/fighter_part.h"
#include "platform/core/game_object.h"
#include "platform/core/world.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cagebreak {
namespace {

struct Heard : FighterPart {
    std::vector<std::string> calls;
    void OnNamed(const std::string& name, const std::string& level) override {
        calls.push_back("named " + name + " " + level);
    }
    void OnTeamWithPlayer(bool isMine) override { calls.push_back(isMine ? "mine" : "team-mate"); }
    void OnMarked(const TeamMark& mark, bool mine) override {
        calls.push_back("marked " + std::to_string(static_cast<int>(mark.shape)) + (mine ? " mine" : ""));
    }
};

TEST(FighterPart, EveryPartOfTheFighterHearsEachCallOnceAndNoOtherObjectDoes) {
    World world;
    GameObject& root = world.CreateObject("Hero");
    auto& c = root.AddComponent<Character>();
    auto& own = root.AddComponent<Heard>();
    GameObject& plate = world.CreateObject("Plate", &root);
    plate.SetActive(false);
    auto& onPlate = world.CreateObject("Deep", &plate).AddComponent<Heard>();
    GameObject& indicator = world.CreateObject("Indicator"); // not under the hero
    auto& onIndicator = indicator.AddComponent<Heard>();
    c.indicator = Handle<GameObject>(&indicator);
    auto& stranger = world.CreateObject("Other").AddComponent<Heard>();

    c.SetInfor("Ada", "2");
    c.SetTeamWithPlayer(true);
    c.SetMark(TeamMark{TeamShape::Square, Color(1, 0, 0, 1)}, false);

    const std::vector<std::string> expected{"named Ada 2", "mine", "marked 2"};
    for (const Heard* part : {&own, &onPlate, &onIndicator}) {
        EXPECT_EQ(part->calls, expected) << part->gameObject().name();
    }
    EXPECT_TRUE(stranger.calls.empty());
    EXPECT_EQ(c.info->characterName, "Ada");

    // An indicator under the hero is reached once, not twice.
    indicator.SetParent(&root);
    onIndicator.calls.clear();
    c.SetTeamWithPlayer(false);
    EXPECT_EQ(onIndicator.calls, std::vector<std::string>{"team-mate"});
}

} // namespace
} // namespace cagebreak
