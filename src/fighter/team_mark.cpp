/*
 * Maps a team's shape to the matching foot ring, minimap marker and plate icon. The three switches
 * stay in step, so a new shape needs a case in each or it shows as a circle.
 */
#include "fighter/team_mark.h"

#include "platform/render/effects.h"
#include "platform/ui/widgets.h"

namespace cagebreak {

SpriteShape RingSprite(TeamShape shape) {
    switch (shape) {
    case TeamShape::Triangle:
        return SpriteShape::TriangleRing;
    case TeamShape::Square:
        return SpriteShape::SquareRing;
    case TeamShape::Diamond:
        return SpriteShape::DiamondRing;
    // Circle leaves the switch for the shared return, which also serves any value without a case.
    // With no default label, compilers can warn about an unhandled shape.
    case TeamShape::Circle:
        break;
    }
    return SpriteShape::Ring;
}

SpriteShape MarkerSprite(TeamShape shape) {
    switch (shape) {
    case TeamShape::Triangle:
        return SpriteShape::Triangle;
    case TeamShape::Square:
        return SpriteShape::FlatSquare;
    case TeamShape::Diamond:
        return SpriteShape::Diamond;
    case TeamShape::Circle:
        break;
    }
    return SpriteShape::Disc;
}

Icon PlateIcon(TeamShape shape) {
    switch (shape) {
    case TeamShape::Triangle:
        return Icon::ShapeTriangle;
    case TeamShape::Square:
        return Icon::ShapeSquare;
    case TeamShape::Diamond:
        return Icon::ShapeDiamond;
    case TeamShape::Circle:
        break;
    }
    return Icon::ShapeCircle;
}

} // namespace cagebreak
