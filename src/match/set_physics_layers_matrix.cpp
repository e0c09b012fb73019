/*
 * Turns off collisions between pairs of sensor-layer objects in the world's physics system, or
 * logs a warning when none is installed.
 */
#include "match/set_physics_layers_matrix.h"

#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/physics/physics.h"

namespace cagebreak {

void SetPhysicsLayersMatrix::Awake() {
    if (PhysicsWorld* physics = world().GetSystem<PhysicsWorld>()) {
        physics->SetLayerCollision(kLayerSensor, kLayerSensor, false);
    } else {
        log::Warning("SetPhysicsLayersMatrix: no physics installed");
    }
}

} // namespace cagebreak
