#pragma once
// The plate above a fighter's head: name, team shape, level, ally marker and health bars.

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/ui/widgets.h"

namespace cagebreak {

class UIOnHealthController : public Component {
public:
    Handle<Text> txtName;
    Handle<Text> txtLevel;
    Handle<Image> teamShape; // the team's shape beside the name, in the team's colour
    Handle<Image> local;     // the ally marker; its parent is hidden in the template
    Sprite mineLocal;        // the marker's look over the player's own hero
    Color mineLocalColor{0.3f, 1.0f, 0.4f, 1};
};

} // namespace cagebreak
