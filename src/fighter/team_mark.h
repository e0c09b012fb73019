#pragma once
// A team's mark: one shape on every member's head plate, foot ring and minimap marker,
// so teams are told apart by outline as well as by colour.

#include "platform/render/color.h"

namespace cagebreak {

enum class SpriteShape : int; // platform/render/effects.h
enum class Icon;              // platform/ui/widgets.h

// The minimap markers' layer: only the minimap camera draws it. Markers have no collider,
// so the physics never sees the layer.
inline constexpr int kLayerMinimap = 12;

// Minimap marker sizes in world units: the map shows 64 units across about 240 pixels.
inline constexpr float kMarkerSize = 3.4f;
inline constexpr float kMineMarkerScale = 1.4f; // the player's own marker
inline constexpr float kMarkerRimScale = 1.35f; // the rim sprite behind each marker
inline constexpr float kMarkerEdgeScale = 1.7f; // the dark edge around the player's white rim

// The ring under a fighter's feet, in world units, and the dark halo around the player's
// own (as wide again as the ring's band, outside it).
inline constexpr float kFootRingSize = 1.5f;
inline constexpr float kSideRingScale = 1.3f;

enum class TeamShape { Circle, Triangle, Square, Diamond };

struct TeamMark {
    TeamShape shape = TeamShape::Circle;
    Color color{1, 1, 1, 1}; // the plate icon's, the foot ring's and the minimap marker's
};

SpriteShape RingSprite(TeamShape shape);   // the outline under the feet
SpriteShape MarkerSprite(TeamShape shape); // the filled minimap marker
Icon PlateIcon(TeamShape shape);           // beside the name on the head plate

} // namespace cagebreak
