/*
 * Answers the hit test from the hierarchy's active state, whatever the pointer's position.
 */
#include "hud/ignore_ui_raycast_when_inactive.h"

namespace cagebreak {

bool IgnoreUiRaycastWhenInactive::IsHitValid(Vec2 /*screen*/) const {
    return gameObject().activeInHierarchy();
}

} // namespace cagebreak
