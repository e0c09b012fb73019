#pragma once
// The match HUD: the widgets the match director fills (clock, live scores, banner,
// result panel with its 3 x 4 x 4 table, tutorial panel, home button). The player's
// controls live here too once they are built.

#include "match/match_rules.h"
#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/render/color.h"

#include <array>
#include <string>

namespace cagebreak {

class Text;
class Image;
class Character;
class EasyJoystick;
class GameObject;

class GUIController : public Component {
public:
    Handle<Character> character;         // the player's hero, given at the start of the match
    Handle<EasyJoystick> moveJoystick;   // left stick: movement
    Handle<EasyJoystick> rotateJoystick; // right stick: aim and fire

    Handle<Text> txtTime;
    std::array<Handle<Text>, kNumberTeam> txtScoreInMatch;
    Handle<GameObject> beginEndGame; // the end-of-match banner
    Handle<GameObject> endGamePanel; // the result panel
    Handle<GameObject> tutorialPanel;
    Handle<GameObject> goHomeButton;
    Handle<Text> txtTimeCage;   // whole seconds left in the player's cage; its parent is the timer panel
    Handle<Text> txtHealthItem; // held health items, "count/2"
    std::array<Handle<Text>, kNumberTeam> txtRank;
    std::array<Handle<Text>, kNumberTeam> txtScore;
    std::array<Handle<Image>, kNumberTeam> imgRank;
    // [team][member][column]: 0 name, 1 kills, 2 damage dealt, 3 times downed.
    std::array<std::array<std::array<Handle<Text>, 4>, kNumberMem>, kNumberTeam> txtResul;

    // Small, checked writes: a widget missing from the layout is skipped.
    static void SetText(const Handle<Text>& text, const std::string& value);
    static std::string GetText(const Handle<Text>& text);
    static void Show(const Handle<GameObject>& panel, bool shown);
};

} // namespace cagebreak
