#pragma once
// The plate above a fighter's head: name, team shape, level, ally marker and health bars.
//
// It stays a child of its fighter, so it goes, hides and is destroyed with it, but its
// pose is its own: after every frame's updates it stands straight above the fighter at
// the height it started at. So a roll (when the body is free to tip and lift) or a turn
// never carries it along. The world canvas faces the camera by itself.

#include "fighter/fighter_part.h"
#include "platform/core/handle.h"
#include "platform/ui/widgets.h"

namespace cagebreak {

class UIOnHealthController : public FighterPart {
public:
    Handle<Text> txtName;
    Handle<Text> txtLevel;
    Handle<Image> teamShape; // the team's shape beside the name, in the team's colour
    Handle<Image> local;     // the ally marker; its parent is hidden in the template
    Sprite mineLocal;        // the marker's look over the player's own hero
    Color mineLocalColor{0.3f, 1.0f, 0.4f, 1};
    // The plate's world height, taken on its first frame.
    float height = 0;

    void Start() override;
    // The name and level texts.
    void OnNamed(const std::string& name, const std::string& level) override;
    // The ally marker: the player's own look, or the team's colour over a team-mate.
    void OnTeamWithPlayer(bool isMine) override;
    // The team's shape beside the name; a team-mate's marker takes the team's colour.
    void OnMarked(const TeamMark& mark, bool mine) override;
    void LateUpdate() override;
};

} // namespace cagebreak
