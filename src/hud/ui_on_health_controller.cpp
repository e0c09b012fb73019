#include "hud/ui_on_health_controller.h"

#include "platform/core/game_object.h"
#include "platform/core/transform.h"

namespace cagebreak {

void UIOnHealthController::Start() {
    height = transform().position().y;
    LateUpdate();
}

void UIOnHealthController::LateUpdate() {
    GameObject* fighter = gameObject().parent();
    if (fighter == nullptr) {
        return;
    }
    Vec3 at = fighter->transform().position();
    transform().SetPositionAndRotation(Vec3(at.x, height, at.z), IdentityQuat());
}

} // namespace cagebreak
